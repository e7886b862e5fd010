/*
 * Tests face checking on real and malformed bytes, fontconfig lookups by family and language, and
 * baking sizes, glyphs, pixel scales and the bitmap fallback. The tests need the three font files
 * at the fixed paths below.
 */
#include "norvale/gui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <optional>
#include <iterator>

namespace norvale::gui {
namespace {

// The lookup cases expect fontconfig to resolve to exactly these paths and face indices.
constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives an empty vector when the file cannot be opened, without reporting an error.
std::vector<unsigned char> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FaceCase {
  const char* name;
  std::vector<unsigned char> bytes;
  int face_index;
  bool usable;
};

TEST(FontFaceUsable, AcceptsRealFacesAndRefusesEverythingElse) {
  auto noto = read_bytes(kNoto);
  auto dejavu = read_bytes(kDejaVu);
  ASSERT_FALSE(noto.empty());
  ASSERT_FALSE(dejavu.empty());
  // The refusal expected for face 2 rests on that face reaching beyond the first million bytes.
  std::vector<unsigned char> truncated(noto.begin(), noto.begin() + 1'000'000);
  // Thirteen bytes pass the 12-byte minimum and are not a collection; the table count read from "o
  // " is large, so the directory runs past the end.
  std::vector<unsigned char> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x'};
  const FaceCase cases[] = {
      {"empty file", {}, 0, false},
      {"plain text", text, 0, false},
      {"single font, face 0", dejavu, 0, true},
      {"single font, face 1 does not exist", dejavu, 1, false},
      {"collection, Simplified Chinese face", noto, 2, true},
      {"collection, face past the end", noto, 10, false},
      {"negative face index", noto, -1, false},
      {"collection cut short", truncated, 2, false},
      {"WenQuanYi face 0", read_bytes(kWqy), 0, true},
  };
  for (const FaceCase& c : cases) {
    EXPECT_EQ(font_face_usable(c.bytes, c.face_index), c.usable) << c.name;
  }
}

// fontconfig answers every question with its closest font; only a font of
// the family asked for, covering the language asked for, counts.
TEST(FindFont, NamesOnlyTheFamilyAndLanguageAskedFor) {
  struct Case {
    const char* family;
    const char* language;
    std::optional<FontFile> found;
  } cases[] = {
      {"DejaVu Sans", "", FontFile{kDejaVu, 0}},
      {"dejavu sans", "", FontFile{kDejaVu, 0}},
      {"Noto Sans CJK SC", "zh-cn", FontFile{kNoto, 2}},
      {"WenQuanYi Micro Hei", "zh-cn", FontFile{kWqy, 0}},
      {"DejaVu Sans", "zh-cn", std::nullopt},
      {"No Such Family Anywhere", "", std::nullopt},
  };
  // ASSERT_EQ ends the test at the first case whose presence differs; paths are compared exactly.
  for (const Case& c : cases) {
    std::optional<FontFile> font = find_font_family(c.family, c.language);
    ASSERT_EQ(font.has_value(), c.found.has_value()) << c.family << " " << c.language;
    if (!font) continue;
    EXPECT_EQ(font->path, c.found->path) << c.family;
    EXPECT_EQ(font->face_index, c.found->face_index) << c.family;
  }
  // Either CJK font is accepted, since which one fontconfig prefers depends on the system's
  // configuration.
  std::optional<FontFile> chinese = find_font_for_language("zh-cn");
  ASSERT_TRUE(chinese.has_value());
  EXPECT_TRUE(chinese->path == kNoto || chinese->path == kWqy) << chinese->path;
  // No font covers the unknown tag, so fontconfig's closest font is turned down.
  EXPECT_FALSE(find_font_for_language("xx-no-such-language").has_value());
}

// Each test gets a fresh context because bake_fonts and proportional_font work on the current
// context's atlas.
class BakeFonts : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(BakeFonts, FirstFontOfTheFamilyWinsAndEverySizeIsBaked) {
  FontDefinitions fonts = FontDefinitions::defaults();
  auto cjk = std::make_shared<FontData>();
  cjk->bytes = read_bytes(kWqy);
  fonts.font_data["cjk"] = cjk;
  auto& family = fonts.families[FontFamily::Proportional];
  // Put first, so the CJK face makes each font and the default faces are merged after it.
  family.insert(family.begin(), "cjk");

  FontBake bake{{22, 12, 14}, 13, "选择启动模式"};
  ASSERT_TRUE(bake_fonts(*ImGui::GetIO().Fonts, fonts, bake).ok());

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, 4);
  EXPECT_EQ(atlas.Fonts[0]->FontSize, 13.0f) << "the default size comes first";
  // 12.4 lies 0.4 from 12 and 0.6 from 13.
  EXPECT_EQ(proportional_font(22)->FontSize, 22.0f);
  EXPECT_EQ(proportional_font(12.4f)->FontSize, 12.0f);
  // Every size holds CJK and Latin glyphs through merging, but only the characters of glyph_text
  // beyond the default ranges.
  for (ImFont* font : atlas.Fonts) {
    EXPECT_NE(font->FindGlyphNoFallback(U'选'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(U'A'), nullptr);
    EXPECT_EQ(font->FindGlyphNoFallback(U'鬱'), nullptr) << "only the texts in use are baked";
  }
  EXPECT_TRUE(atlas.ConfigData.empty()) << "input data is released after the build";
}

// On a scaled display the glyphs are rasterised at the device size and the
// fonts still draw, and are found, at their logical sizes.
TEST_F(BakeFonts, APixelScaleBakesAtTheDeviceSizeAndDrawsAtTheLogicalOne) {
  // Bakes again into the same atlas each time, which relies on bake_fonts clearing it first.
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    ASSERT_TRUE(
        bake_fonts(*ImGui::GetIO().Fonts, FontDefinitions::defaults(), FontBake{{12, 22}, 13, ""}, scale)
            .ok());
    for (float size : {12.0f, 13.0f, 22.0f}) {
      ImFont* font = proportional_font(size);
      // At scale 1.5, size 22 is rasterised at 33 device pixels and still reports 22 as its
      // logical size.
      EXPECT_FLOAT_EQ(font->FontSize, size * scale) << scale;
      EXPECT_FLOAT_EQ(font->FontSize * font->Scale, size) << scale;
    }
  }
}

TEST_F(BakeFonts, UnusableFacesAreSkippedAndNothingUsableFallsBackToTheBitmapFont) {
  FontDefinitions fonts;
  auto broken = std::make_shared<FontData>();
  broken->bytes = {0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0};
  fonts.font_data["broken"] = broken;
  // "broken" fails font_face_usable and "missing" has no font_data entry, so no usable face is
  // left.
  fonts.families[FontFamily::Proportional] = {"broken", "missing"};
  ASSERT_TRUE(bake_fonts(*ImGui::GetIO().Fonts, fonts, FontBake{{13, 22}, 13, ""}).ok());
  // One built-in bitmap font per baked size.
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2);
  EXPECT_NE(proportional_font(13)->FindGlyphNoFallback(U'A'), nullptr);
}

}  // namespace
}  // namespace norvale::gui
