// Base64 icon data as "set_icon_data" carries it: strict base64, then the
// image decoder its leading bytes pick. A decoded icon always holds exactly
// width x height RGBA pixels within the icon limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "icon_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto icon = norvale::tray::decode_base64_bytes(text);
  if (!icon) return 0;
  const std::uint64_t pixels = std::uint64_t{icon->width} * icon->height;
  if (pixels == 0 || pixels > norvale::tray::kMaxIconPixels || icon->rgba.size() != pixels * 4) std::abort();
  return 0;
}
