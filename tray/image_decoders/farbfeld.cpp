// farbfeld: "farbfeld", width and height as big-endian 32-bit numbers, then
// 16-bit big-endian RGBA per pixel, rows top to bottom. No package reads it.
#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

Result<RgbaIcon> decode_farbfeld(Bytes data) {
  constexpr std::size_t kHeader = 16;
  if (data.size() < kHeader) return Error{"farbfeld: header too short"};
  const std::uint32_t width = read_be32(data.data() + 8);
  const std::uint32_t height = read_be32(data.data() + 12);
  if (Status size = check_dimensions(width, height); !size) return size.take_error();
  const std::size_t samples = std::size_t{width} * height * 4;
  if (data.size() - kHeader < samples * 2)
    return Error{"farbfeld: pixel data too short for " + std::to_string(width) + " x " +
                 std::to_string(height)};
  RgbaIcon icon = blank_icon(width, height);
  const std::uint8_t* p = data.data() + kHeader;
  for (std::size_t i = 0; i < samples; ++i)
    icon.rgba[i] = from_16_bit((std::uint32_t{p[i * 2]} << 8) | p[i * 2 + 1]);
  return icon;
}

}  // namespace norvale::tray::decoders
