// The CJK font put in front of the toolkit's proportional fonts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norvale/gui/app.h"

namespace norvale::picker {

struct CjkFontCandidate {
  std::string path;
  int face_index = 0;  // the Simplified Chinese face of the collection
};

// The system's Simplified Chinese fonts, in order of preference: those that
// fontconfig names by family and by language, then the files where Debian
// installs them.
std::vector<CjkFontCandidate> cjk_font_candidates();

struct CjkFont {
  std::string path;
  gui::FontData data;
};

// The first candidate that is a regular file (symbolic links followed), reads
// completely and has a usable face at its index; none when no candidate serves.
std::optional<CjkFont> read_first_font(const std::vector<CjkFontCandidate>& candidates);

// Installs the first usable candidate as the font "cjk", first in the
// proportional family, or writes one warning line when there is none.
void install_cjk_font(gui::CreationContext& context,
                      const std::vector<CjkFontCandidate>& candidates = cjk_font_candidates());

}  // namespace norvale::picker
