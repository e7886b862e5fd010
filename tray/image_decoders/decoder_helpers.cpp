// What several image decoders share: the size check, the blank icon and the
// conversions of samples to 8 bits.
#include <cmath>

#include "decoders.h"
#include "icon_loading.h"

namespace norvale::tray::decoders {

Status check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return Error{"image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")"};
  // The side checks run first, so the product is only formed when each side is at most
  // kMaxIconSide.
  if (width > kMaxIconSide || height > kMaxIconSide || width * height > kMaxIconPixels)
    return Error{"image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels exceeds the icon size limit"};
  return {};
}

RgbaIcon blank_icon(std::uint32_t width, std::uint32_t height) {
  RgbaIcon icon;
  icon.width = width;
  icon.height = height;
  // Widening to std::size_t before multiplying keeps width × height × 4 out of 32-bit arithmetic.
  icon.rgba.assign(std::size_t{width} * height * 4, 0);
  return icon;
}

std::uint8_t from_linear_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  if (v >= 1.0f) return 255;
  // Rounds to nearest: 0.5 gives 127.5, which lround makes 128.
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

void unpremultiply(RgbaIcon& icon) {
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    const std::uint32_t a = icon.rgba[i + 3];
    // Alpha 0 would divide by zero, and alpha 255 leaves the colour unchanged.
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding a/2 rounds to nearest: a=128, v=64 gives (16320+64)/128 = 128. A colour above its
      // alpha, like 200 with a=100, gives 510, which is clamped to 255.
      const std::uint32_t v = (icon.rgba[i + c] * 255u + a / 2) / a;
      icon.rgba[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace norvale::tray::decoders
