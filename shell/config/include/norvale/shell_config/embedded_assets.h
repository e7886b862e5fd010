// The built-in pages that the framework serves at the shell's own origin.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/rgba_icon.h"

namespace norvale::shell_config {

struct EmbeddedAssetTable {
  // Path -> the page's bytes, Brotli-compressed (RFC 7932), in static storage.
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
  // Content-policy hashes of scripts and, per page, of its contents.
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;

  // The page's decompressed bytes, or nothing for a path not in the table (or
  // bytes that do not decompress, which a test rules out).
  std::optional<std::string> get(std::string_view path) const;
};

// The table built into the program: the one page "/index.html".
EmbeddedAssetTable builtin_asset_table();

// The default window icon built into the program: the product's logo, 32 x 32.
RgbaIcon builtin_window_icon();

}  // namespace norvale::shell_config
