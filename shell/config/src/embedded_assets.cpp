#include "norvale/shell_config/embedded_assets.h"

#include <brotli/decode.h>

extern "C" const unsigned char norvale_shell_index_html_br[];
extern "C" const unsigned long norvale_shell_index_html_br_size;
extern "C" const unsigned char norvale_shell_window_icon_rgba[];
extern "C" const unsigned long norvale_shell_window_icon_rgba_size;

namespace norvale::shell_config {
namespace {

constexpr std::uint32_t kWindowIconSize = 32;

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means the stream was cut short.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> EmbeddedAssetTable::get(std::string_view path) const {
  auto it = assets.find(path);
  if (it == assets.end()) return std::nullopt;
  return brotli_decompress(it->second);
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
