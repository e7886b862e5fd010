// Font sets for the GUI toolkit: named font files, ordered families, and baking
// them into Dear ImGui's atlas at the sizes an application draws with.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"

struct ImFont;
struct ImFontAtlas;

namespace norvale::gui {

enum class FontFamily { Proportional, Monospace };

// One font face from an owned font file (a .ttf, .otf or a collection).
struct FontData {
  std::vector<unsigned char> bytes;
  int face_index = 0;     // face within a collection
  float scale = 1.0f;     // multiplies the requested size
  float y_offset = 0.0f;  // moves the glyphs down, in pixels
};

// A face of a font file installed on this system.
struct FontFile {
  std::string path;
  int face_index = 0;  // face within a collection
};

// The regular face of `family` among the fonts fontconfig knows, and when
// `language` is given (an RFC 3066 tag as fontconfig writes it: "zh-cn") only
// one that covers that language; none when this system has no such font.
std::optional<FontFile> find_font_family(std::string_view family, std::string_view language = {});

// The regular sans-serif face that fontconfig prefers for `language`, of
// whatever family, provided it covers the language.
std::optional<FontFile> find_font_for_language(std::string_view language);

struct FontDefinitions {
  std::map<std::string, std::shared_ptr<const FontData>> font_data;
  // For each family, font names in order of preference: a character is drawn
  // with the first font of the list that has a glyph for it.
  std::map<FontFamily, std::vector<std::string>> families;

  // The toolkit's own set: DejaVu Sans (proportional) and DejaVu Sans Mono
  // (monospace), found through fontconfig or in Debian's folder.
  static FontDefinitions defaults();
};

// Which glyphs to bake, and at which sizes.
struct FontBake {
  std::vector<float> sizes{13.0f};
  float default_size = 13.0f;  // the font ImGui uses when none is pushed
  // Characters beyond Basic Latin and Latin-1 that must have glyphs. Baking
  // whole scripts (all of CJK) costs seconds and hundreds of megabytes.
  std::string glyph_text;
};

// True when `bytes` holds a face at `face_index` that the rasteriser can open.
// ImGui asserts on a face it cannot open, so every face is checked first.
bool font_face_usable(std::span<const unsigned char> bytes, int face_index);

// Replaces the atlas's fonts with the proportional family of `fonts` at every
// size of `bake`, and builds the atlas (no GPU needed). The glyphs are
// rasterised at `pixel_scale` device pixels per logical pixel and the fonts
// draw at their logical sizes, so text stays sharp on a scaled display. Faces that cannot be
// opened are skipped; with none left, ImGui's built-in bitmap font stands in.
// The font bytes are not copied: `fonts` must outlive the build, which this
// call finishes before it returns.
Status bake_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, const FontBake& bake,
                  float pixel_scale = 1.0f);

// The proportional font baked at the logical `size` in the current ImGui
// context, or the nearest size baked.
ImFont* proportional_font(float size);

}  // namespace norvale::gui
