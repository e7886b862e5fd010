#include "norvale/platform/gui/fonts.h"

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

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::shared_ptr<const FontData> read_font_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto data = std::make_shared<FontData>();
  data->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || data->bytes.empty()) return nullptr;
  return data;
}

std::uint32_t read_u32(std::span<const unsigned char> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
std::uint16_t read_u16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// The rasteriser trusts every offset in the file. Check that the face's table
// directory and every table it names lie inside the bytes before handing it over.
bool sfnt_tables_in_bounds(std::span<const unsigned char> bytes, std::size_t face_offset) {
  if (face_offset > bytes.size() || bytes.size() - face_offset < 12) return false;
  std::size_t tables = read_u16(bytes, face_offset + 4);
  std::size_t directory_end = face_offset + 12 + 16 * tables;
  if (tables == 0 || directory_end > bytes.size()) return false;
  for (std::size_t i = 0; i < tables; ++i) {
    std::size_t record = face_offset + 12 + 16 * i;
    std::uint64_t offset = read_u32(bytes, record + 8);
    std::uint64_t length = read_u32(bytes, record + 12);
    if (offset + length > bytes.size()) return false;
  }
  return true;
}

}  // namespace

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions fonts;
  auto& proportional = fonts.families[FontFamily::Proportional];
  auto& monospace = fonts.families[FontFamily::Monospace];
  if (auto sans = read_font_file(kDejaVuSans)) {
    fonts.font_data["DejaVu Sans"] = std::move(sans);
    proportional.push_back("DejaVu Sans");
  }
  if (auto mono = read_font_file(kDejaVuSansMono)) {
    fonts.font_data["DejaVu Sans Mono"] = std::move(mono);
    monospace.push_back("DejaVu Sans Mono");
  }
  return fonts;
}

bool font_face_usable(std::span<const unsigned char> bytes, int face_index) {
  if (face_index < 0 || bytes.size() < 12) return false;
  std::size_t face_offset = 0;
  if (read_u32(bytes, 0) == 0x74746366u) {  // "ttcf": a collection
    std::uint64_t faces = read_u32(bytes, 8);
    if (static_cast<std::uint64_t>(face_index) >= faces) return false;
    std::size_t entry = 12 + 4 * static_cast<std::size_t>(face_index);
    if (entry + 4 > bytes.size()) return false;
    face_offset = read_u32(bytes, entry);
  } else if (face_index != 0) {
    return false;
  }
  if (!sfnt_tables_in_bounds(bytes, face_offset)) return false;
  if (stbtt_GetFontOffsetForIndex(bytes.data(), face_index) != static_cast<int>(face_offset)) {
    return false;
  }
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), static_cast<int>(face_offset)) != 0;
}

Status bake_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, const FontBake& bake) {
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

  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas.GetGlyphRangesDefault());
  builder.AddText(bake.glyph_text.data(), bake.glyph_text.data() + bake.glyph_text.size());
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);

  // The default size goes first: ImGui draws with Fonts[0] unless told otherwise.
  std::vector<float> sizes{bake.default_size};
  for (float size : bake.sizes) {
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }

  for (float size : sizes) {
    if (faces.empty()) {
      ImFontConfig config;
      config.SizePixels = size;
      atlas.AddFontDefault(&config);
      continue;
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
      const FontData& face = *faces[i];
      ImFontConfig config;
      // Marked as owned so that AddFont takes the bytes as they are instead of
      // copying the whole file once per size; ownership is handed back below.
      config.FontData = const_cast<unsigned char*>(face.bytes.data());
      config.FontDataSize = static_cast<int>(face.bytes.size());
      config.FontDataOwnedByAtlas = true;
      config.FontNo = face.face_index;
      config.SizePixels = size * face.scale;
      config.GlyphOffset.y = face.y_offset;
      config.MergeMode = i > 0;
      config.GlyphRanges = ranges.Data;
      std::snprintf(config.Name, sizeof config.Name, "%.1f px #%d", static_cast<double>(size),
                    static_cast<int>(i));
      atlas.AddFont(&config);
    }
  }

  bool built = atlas.Build();
  for (ImFontConfig& config : atlas.ConfigData) {
    for (const FontData* face : faces) {
      if (config.FontData == face->bytes.data()) config.FontDataOwnedByAtlas = false;
    }
  }
  atlas.ClearInputData();
  if (!built) return Error{"font atlas could not be built"};
  return {};
}

ImFont* proportional_font(float size) {
  ImFont* best = nullptr;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    if (!best || std::fabs(font->FontSize - size) < std::fabs(best->FontSize - size)) best = font;
  }
  return best;
}

}  // namespace norvale::gui
