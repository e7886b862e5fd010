/*
 * Checks the built-in asset table and window icon. The table must hold a single entry, the index
 * page, stored compressed. get must expand that entry to exactly the bytes of the source file,
 * match paths only exactly, and return nothing for bytes that do not decompress. The icon must be
 * a 32 by 32 RGBA image with transparent corners and an opaque centre.
 */
#include "norvale/shell_config/embedded_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace norvale::shell_config {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(NORVALE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  // The file is read in binary mode so the comparison is byte for byte; a missing file gives an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssetTable, HoldsOnlyTheIndexPageCompressed) {
  EmbeddedAssetTable table = builtin_asset_table();
  ASSERT_EQ(table.assets.size(), 1u);
  EXPECT_EQ(table.assets.begin()->first, "/index.html");
  std::size_t compressed = table.assets.begin()->second.size();
  EXPECT_GT(compressed, 0u);
  // The stored form must be smaller than the source page, showing it really is compressed.
  EXPECT_LT(compressed, read_source("shell/config/index.html").size());
  EXPECT_TRUE(table.script_hashes.empty());
  EXPECT_TRUE(table.page_hashes.empty());
}

TEST(EmbeddedAssetTable, IndexPageExpandsToThePlaceholderPage) {
  auto page = builtin_asset_table().get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, read_source("shell/config/index.html"));
  for (const char* part :
       {"<!DOCTYPE html>", "<html lang=\"en\">", "<meta charset=\"UTF-8\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
        "<title>Norvale</title>", "margin: 0", "height: 100%", "background: #1a1a1a", "color: #ccc",
        "font-family: system-ui, sans-serif", "display: flex", "align-items: center",
        "justify-content: center", "<p>Connecting to Norvale Core\xE2\x80\xA6</p>"}) {
    EXPECT_NE(page->find(part), std::string::npos) << part;
  }
}

TEST(EmbeddedAssetTable, OtherPathsFindNothing) {
  EmbeddedAssetTable table = builtin_asset_table();
  // Lookups do no normalising: case, a missing leading slash, a trailing slash, a query and an
  // extra directory all miss.
  for (const char* path : {"/", "", "/index.htm", "index.html", "/index.html/", "/INDEX.HTML",
                           "/index.html?x", "/dist/index.html"}) {
    EXPECT_FALSE(table.get(path).has_value()) << path;
  }
}

TEST(EmbeddedAssetTable, CorruptOrTruncatedBytesFindNothing) {
  EmbeddedAssetTable table = builtin_asset_table();
  std::span<const std::uint8_t> good = table.assets.at("/index.html");
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  // The table maps paths to spans. garbage is static, so its span stays valid, and "/cut" is the
  // first half of the real data. get must return nothing for both rather than a partial page.
  table.assets["/garbage"] = garbage;
  table.assets["/cut"] = good.first(good.size() / 2);
  EXPECT_FALSE(table.get("/garbage").has_value());
  EXPECT_FALSE(table.get("/cut").has_value());
}

TEST(WindowIcon, IsThirtyTwoPixelsSquareOfTheLogo) {
  RgbaIcon icon = builtin_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
  // Pixels are stored row by row, 4 bytes each, with alpha at offset 3. For example, (16, 3) reads
  // index (3*32+16)*4+3 = 451.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  auto pixel = [&](int x, int y, int channel) { return icon.rgba[(y * 32 + x) * 4 + channel]; };
  // Rounded corners are transparent; the centre dot is opaque white; the
  // background between the rings is the opaque blue-violet gradient.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_GT(pixel(16, 16, 0), 240);
  EXPECT_GT(pixel(16, 16, 1), 240);
  EXPECT_EQ(alpha(16, 3), 255);
  EXPECT_GT(pixel(16, 3, 2), pixel(16, 3, 1));  // more blue than green
}

}  // namespace
}  // namespace norvale::shell_config
