/*
 * Finds system fonts through fontconfig, reads them into memory, checks each face before
 * stb_truetype sees it, and bakes the usable faces into Dear ImGui's atlas.
 * FontDefinitions::defaults goes through find_font_family and best_match, then read_font_file,
 * falling back to a fixed path. bake_fonts filters the proportional list through font_face_usable
 * and sfnt_tables_in_bounds, adds one ImGui font per size with the later faces merged into the
 * first, and builds the atlas. proportional_font reads the atlas of the current ImGui context, so
 * it only gives baked sizes after bake_fonts has run against that same atlas.
 */
#include "norvale/gui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace norvale::gui {

namespace {

// Where Debian puts them, for a system whose fontconfig knows no fonts.
const FontFile kDejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0};
const FontFile kDejaVuSansMono{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0};

// Gives null when the file cannot be opened, a read fails, or the file is empty; scale and
// y_offset keep their defaults.
std::shared_ptr<const FontData> read_font_file(const FontFile& file) {
  std::ifstream in(file.path, std::ios::binary);
  if (!in) return nullptr;
  auto data = std::make_shared<FontData>();
  data->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || data->bytes.empty()) return nullptr;
  data->face_index = file.face_index;
  return data;
}

// Lets unique_ptr destroy fontconfig patterns on every early return of best_match.
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// fontconfig always answers with its closest font, so the answer is checked
// against what was asked: the family by one of its names, the language by the
// font's coverage.
bool has_family(FcPattern* font, std::string_view family) {
  // Copied because a string_view need not end in a NUL, and fontconfig reads C strings.
  const std::string wanted(family);
  FcChar8* name = nullptr;
  // A font may carry several family names, numbered from 0 until the lookup stops matching; the
  // comparison ignores case, so "dejavu sans" finds "DejaVu Sans".
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(wanted.c_str())) == 0) return true;
  }
  return false;
}

bool covers_language(FcPattern* font, std::string_view language) {
  const std::string wanted(language);
  FcLangSet* languages = nullptr;
  // A font with no language set counts as covering nothing.
  if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch) return false;
  // FcLangDifferentTerritory is accepted, so a font for the same language in another territory
  // still counts.
  return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(wanted.c_str())) != FcLangDifferentLang;
}

// Asks fontconfig for the family at regular weight and roman slant, and for the language when one
// is given. family_must_match is false for the generic "sans-serif" request, whose answer never
// carries that name as its family.
std::optional<FontFile> best_match(std::string_view family, std::string_view language,
                                   bool family_must_match) {
  if (!FcInit()) return std::nullopt;
  Pattern pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  const std::string family_text(family);
  const std::string language_text(language);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family_text.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  if (!language.empty()) {
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language_text.c_str()));
  }
  // The substitutions must run before FcFontMatch: they resolve aliases such as "sans-serif" and
  // fill in the defaults the match relies on.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
  if (!font || result != FcResultMatch) return std::nullopt;
  if (family_must_match && !has_family(font.get(), family)) return std::nullopt;
  if (!language.empty() && !covers_language(font.get(), language)) return std::nullopt;
  FcChar8* path = nullptr;
  if (FcPatternGetString(font.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return std::nullopt;
  int index = 0;
  // When the font has no index, index stays 0.
  FcPatternGetInteger(font.get(), FC_INDEX, 0, &index);
  // The upper half numbers a named instance of a variable font; the face is the lower.
  return FontFile{reinterpret_cast<const char*>(path), index & 0xFFFF};
}

// Big-endian, as every sfnt field is; the caller must keep at + 3 inside the span, which is not
// bounds-checked. Bytes 0x12 0x34 0x56 0x78 give 0x12345678.
std::uint32_t read_u32(std::span<const unsigned char> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}
std::uint16_t read_u16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// The rasteriser trusts every offset in the file. Check that the face's table
// directory and every table it names lie inside the bytes before handing it over.
bool sfnt_tables_in_bounds(std::span<const unsigned char> bytes, std::size_t face_offset) {
  // Written so the subtraction cannot wrap: face_offset is first checked against the size.
  if (face_offset > bytes.size() || bytes.size() - face_offset < 12) return false;
  std::size_t tables = read_u16(bytes, face_offset + 4);
  // With at most 65535 tables of 16 bytes each and face_offset within the bytes, this sum cannot
  // overflow.
  std::size_t directory_end = face_offset + 12 + 16 * tables;
  if (tables == 0 || directory_end > bytes.size()) return false;
  for (std::size_t i = 0; i < tables; ++i) {
    std::size_t record = face_offset + 12 + 16 * i;
    // Widened to 64 bits so offset + length cannot wrap: offset 0xFFFFFFF0 with length 0x20 would
    // wrap to 0x10 in 32 bits and pass.
    std::uint64_t offset = read_u32(bytes, record + 8);
    std::uint64_t length = read_u32(bytes, record + 12);
    if (offset + length > bytes.size()) return false;
  }
  return true;
}

}  // namespace

std::optional<FontFile> find_font_family(std::string_view family, std::string_view language) {
  return best_match(family, language, true);
}

std::optional<FontFile> find_font_for_language(std::string_view language) {
  return best_match("sans-serif", language, false);
}

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions fonts;
  // operator[] creates both family entries even when neither font is found, leaving an empty list.
  auto& proportional = fonts.families[FontFamily::Proportional];
  auto& monospace = fonts.families[FontFamily::Monospace];
  // The family name is both the font_data key and the list entry; a family readable from neither
  // fontconfig nor the fallback path is left out.
  const auto add = [&fonts](const char* family, const FontFile& fallback, std::vector<std::string>& list) {
    std::shared_ptr<const FontData> data;
    if (std::optional<FontFile> found = find_font_family(family)) data = read_font_file(*found);
    if (!data) data = read_font_file(fallback);
    if (!data) return;
    fonts.font_data[family] = std::move(data);
    list.push_back(family);
  };
  add("DejaVu Sans", kDejaVuSans, proportional);
  add("DejaVu Sans Mono", kDejaVuSansMono, monospace);
  return fonts;
}

bool font_face_usable(std::span<const unsigned char> bytes, int face_index) {
  // Twelve bytes cover both the collection header and a single font's header read below.
  if (face_index < 0 || bytes.size() < 12) return false;
  std::size_t face_offset = 0;
  if (read_u32(bytes, 0) == 0x74746366u) {  // "ttcf": a collection
    // The face count sits at byte 8 and the 4-byte face offsets start at byte 12; face 2 reads
    // bytes 20 to 23.
    std::uint64_t faces = read_u32(bytes, 8);
    if (static_cast<std::uint64_t>(face_index) >= faces) return false;
    std::size_t entry = 12 + 4 * static_cast<std::size_t>(face_index);
    if (entry + 4 > bytes.size()) return false;
    face_offset = read_u32(bytes, entry);
  } else if (face_index != 0) {
    return false;
  }
  if (!sfnt_tables_in_bounds(bytes, face_offset)) return false;
  // stb_truetype computes the offset on its own; if it differs from the one checked, it would open
  // a face that was never checked.
  if (stbtt_GetFontOffsetForIndex(bytes.data(), face_index) != static_cast<int>(face_offset)) {
    return false;
  }
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), static_cast<int>(face_offset)) != 0;
}

Status bake_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, const FontBake& bake, float pixel_scale) {
  // Written as !(x > 0) so that zero, negative scales and NaN all fall back to 1.
  if (!(pixel_scale > 0)) pixel_scale = 1.0f;
  // Drops fonts from any earlier bake, so baking again into the same atlas does not pile up fonts.
  atlas.Clear();

  std::vector<const FontData*> faces;
  if (auto family = fonts.families.find(FontFamily::Proportional); family != fonts.families.end()) {
    for (const std::string& name : family->second) {
      auto entry = fonts.font_data.find(name);
      if (entry == fonts.font_data.end() || !entry->second) continue;
      if (!font_face_usable(entry->second->bytes, entry->second->face_index)) continue;
      faces.push_back(entry->second.get());
    }
  }

  // The ranges hold the default ranges plus every code point of glyph_text; config.GlyphRanges
  // points into this vector, which lives until Build has finished.
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas.GetGlyphRangesDefault());
  builder.AddText(bake.glyph_text.data(), bake.glyph_text.data() + bake.glyph_text.size());
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);

  // The default size goes first: ImGui draws with Fonts[0] unless told otherwise.
  std::vector<float> sizes{bake.default_size};
  // Duplicates are dropped: default 13 with sizes {22, 12, 14} gives 13, 22, 12, 14, four fonts in
  // all.
  for (float size : bake.sizes) {
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }

  for (float size : sizes) {
    if (faces.empty()) {
      ImFontConfig config;
      config.SizePixels = size * pixel_scale;
      atlas.AddFontDefault(&config);
      continue;
    }
    // One ImGui font per size: the first usable face makes it, and each later face is merged in,
    // so a glyph is taken from the earliest face that has it.
    for (std::size_t i = 0; i < faces.size(); ++i) {
      const FontData& face = *faces[i];
      ImFontConfig config;
      // Marked as owned so that AddFont takes the bytes as they are instead of
      // copying the whole file once per size; ownership is handed back below.
      config.FontData = const_cast<unsigned char*>(face.bytes.data());
      config.FontDataSize = static_cast<int>(face.bytes.size());
      config.FontDataOwnedByAtlas = true;
      config.FontNo = face.face_index;
      // Size 13, face scale 1.0 and pixel_scale 1.5 rasterise at 19.5 device pixels.
      config.SizePixels = size * face.scale * pixel_scale;
      config.GlyphOffset.y = face.y_offset * pixel_scale;
      config.MergeMode = i > 0;
      config.GlyphRanges = ranges.Data;
      std::snprintf(config.Name, sizeof config.Name, "%.1f px #%d", static_cast<double>(size),
                    static_cast<int>(i));
      atlas.AddFont(&config);
    }
  }

  bool built = atlas.Build();
  // Must run before ClearInputData, which would otherwise free bytes that the FontData vectors
  // own.
  for (ImFontConfig& config : atlas.ConfigData) {
    for (const FontData* face : faces) {
      if (config.FontData == face->bytes.data()) config.FontDataOwnedByAtlas = false;
    }
  }
  // Runs on failure too, so no config keeps pointers into fonts after the return.
  atlas.ClearInputData();
  if (!built) return Error{"font atlas could not be built"};
  // A font baked at 19.5 pixels with Scale 1 / 1.5 reports 13 as FontSize * Scale, its logical
  // size.
  for (ImFont* font : atlas.Fonts) font->Scale = 1.0f / pixel_scale;
  return {};
}

// Scans every font of the current context's atlas for the smallest gap between logical size and
// size; a tie keeps the earlier font, and an empty atlas gives null. For 12.4 among 13, 22, 12 and
// 14, 12 wins by 0.4 against 0.6.
ImFont* proportional_font(float size) {
  ImFont* best = nullptr;
  const auto distance = [size](const ImFont* font) { return std::fabs(font->FontSize * font->Scale - size); };
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    if (!best || distance(font) < distance(best)) best = font;
  }
  return best;
}

}  // namespace norvale::gui
