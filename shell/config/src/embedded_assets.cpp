#include "norvale/shell_config/embedded_assets.h"

#include "norvale/common/embedded_file.h"
#include "norvale/webview/assets.h"

NORVALE_EMBEDDED_FILE(norvale_shell_index_html_br);
NORVALE_EMBEDDED_FILE(norvale_shell_window_icon_rgba);

namespace norvale::shell_config {
namespace {

constexpr std::uint32_t kWindowIconSize = 32;

}  // namespace

std::optional<std::string> EmbeddedAssetTable::get(std::string_view path) const {
  auto it = assets.find(path);
  if (it == assets.end()) return std::nullopt;
  auto page = webview::brotli_expand(it->second);
  if (!page) return std::nullopt;
  return std::move(*page);
}

EmbeddedAssetTable builtin_asset_table() {
  EmbeddedAssetTable table;
  table.assets.emplace("/index.html", std::span<const std::uint8_t>(norvale_shell_index_html_br,
                                                                    norvale_shell_index_html_br_size));
  return table;
}

RgbaIcon builtin_window_icon() {
  RgbaIcon icon;
  icon.width = kWindowIconSize;
  icon.height = kWindowIconSize;
  icon.rgba.assign(norvale_shell_window_icon_rgba,
                   norvale_shell_window_icon_rgba + norvale_shell_window_icon_rgba_size);
  return icon;
}

}  // namespace norvale::shell_config
