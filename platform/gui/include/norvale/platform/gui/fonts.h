// Font sets for the GUI toolkit: named font files, ordered families, and baking
// them into Dear ImGui's atlas at the sizes an application draws with.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "norvale/common/result.h"

struct ImFont;
struct ImFontAtlas;

namespace norvale::gui {

enum class FontFamily { Proportional, Monospace };

// One font face from an owned font file (a .ttf, .otf or a collection).
struct FontData {
  std::vector<unsigned char> bytes;
  int face_index = 0;      // face within a collection
  float scale = 1.0f;      // multiplies the requested size
  float y_offset = 0.0f;   // moves the glyphs down, in pixels
};

struct FontDefinitions {
  std::map<std::string, std::shared_ptr<const FontData>> font_data;
  // For each family, font names in order of preference: a character is drawn
  // with the first font of the list that has a glyph for it.
  std::map<FontFamily, std::vector<std::string>> families;

  // The toolkit's own set: DejaVu Sans (proportional) and DejaVu Sans Mono
  // (monospace) from the system, where installed.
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
// size of `bake`, and builds the atlas (no GPU needed). Faces that cannot be
// opened are skipped; with none left, ImGui's built-in bitmap font stands in.
// The font bytes are not copied: `fonts` must outlive the build, which this
// call finishes before it returns.
Status bake_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, const FontBake& bake);

// The proportional font baked at `size` in the current ImGui context, or the
// nearest size baked.
ImFont* proportional_font(float size);

}  // namespace norvale::gui
