// The format of base64 image data is told by its leading bytes alone; the
// first matching row wins.
#include <cmath>
#include <cstring>

#include "decoders.h"
#include "icon_loading.h"

namespace norvale::tray {

namespace decoders {

Status check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return Error{"image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")"};
  if (width > kMaxIconSide || height > kMaxIconSide || width * height > kMaxIconPixels)
    return Error{"image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels exceeds the icon size limit"};
  return {};
}

RgbaIcon blank_icon(std::uint32_t width, std::uint32_t height) {
  RgbaIcon icon;
  icon.width = width;
  icon.height = height;
  icon.rgba.assign(std::size_t{width} * height * 4, 0);
  return icon;
}

std::uint8_t from_linear_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

void unpremultiply(RgbaIcon& icon) {
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    const std::uint32_t a = icon.rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t v = (icon.rgba[i + c] * 255u + a / 2) / a;
      icon.rgba[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace decoders

namespace {

bool starts_with(const std::uint8_t* data, std::size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

}  // namespace

Result<RgbaIcon> decode_image_by_signature(const std::uint8_t* data, std::size_t size) {
  using namespace decoders;
  const Bytes bytes(data, size);
  if (size == 0) return Error{"no image data"};
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (starts_with(data, size, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
  if (starts_with(data, size, "GIF89a") || starts_with(data, size, "GIF87a")) return decode_gif(bytes);
  if (size >= 12 && starts_with(data, size, "RIFF") && std::memcmp(data + 8, "WEBP", 4) == 0)
    return decode_webp(bytes);
  if (starts_with(data, size, std::string_view("MM\0\x2A", 4)) ||
      starts_with(data, size, std::string_view("II\x2A\0", 4)))
    return decode_tiff(bytes);
  if (starts_with(data, size, "DDS ")) return decode_dds(bytes);
  if (starts_with(data, size, "BM")) return decode_bmp(bytes);
  if (starts_with(data, size, std::string_view("\0\0\x01\0", 4))) return decode_ico(bytes);
  if (starts_with(data, size, "#?RADIANCE")) return decode_radiance_hdr(bytes);
  if (starts_with(data, size, "\x76\x2F\x31\x01")) return decode_openexr(bytes);
  if (starts_with(data, size, "qoif")) return decode_qoi(bytes);
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return decode_pnm(bytes);
  if (starts_with(data, size, "farbfeld")) return decode_farbfeld(bytes);
  return Error{"the image format could not be determined"};
}

}  // namespace norvale::tray
