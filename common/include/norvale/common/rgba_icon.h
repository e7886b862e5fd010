// An image as 8-bit RGBA bytes, 4 per pixel, rows from top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace norvale {

struct RgbaIcon {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace norvale
