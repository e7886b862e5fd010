// The format of base64 image data is told by its leading bytes alone; the
// first matching row wins.
#include <cstring>

#include "decoders.h"
#include "icon_loading.h"

namespace norvale::tray {

namespace {

// The size test runs first, so memcmp never reads past the data, and data shorter than the prefix
// simply does not match.
bool starts_with(const std::uint8_t* data, std::size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

}  // namespace

Result<RgbaIcon> decode_image_by_signature(const std::uint8_t* data, std::size_t size) {
  using namespace decoders;
  const Bytes bytes(data, size);
  // Empty data is refused before any signature test.
  if (size == 0) return Error{"no image data"};
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (starts_with(data, size, "\xFF\xD8\xFF")) return decode_jpeg(bytes);
  if (starts_with(data, size, "GIF89a") || starts_with(data, size, "GIF87a")) return decode_gif(bytes);
  // size >= 12 guarantees that bytes 8 to 11 exist for the "WEBP" comparison; "RIFF" alone would
  // match any RIFF container.
  if (size >= 12 && starts_with(data, size, "RIFF") && std::memcmp(data + 8, "WEBP", 4) == 0)
    return decode_webp(bytes);
  // These signatures contain zero bytes, so their string_views are built with an explicit length
  // of 4; a plain literal would stop at the first zero.
  if (starts_with(data, size, std::string_view("MM\0\x2A", 4)) ||
      starts_with(data, size, std::string_view("II\x2A\0", 4)))
    return decode_tiff(bytes);
  if (starts_with(data, size, "DDS ")) return decode_dds(bytes);
  if (starts_with(data, size, "BM")) return decode_bmp(bytes);
  if (starts_with(data, size, std::string_view("\0\0\x01\0", 4))) return decode_ico(bytes);
  if (starts_with(data, size, "#?RADIANCE")) return decode_radiance_hdr(bytes);
  if (starts_with(data, size, "\x76\x2F\x31\x01")) return decode_openexr(bytes);
  if (starts_with(data, size, "qoif")) return decode_qoi(bytes);
  // Only two bytes decide this: any 'P' followed by a digit from '1' to '7' goes to decode_pnm,
  // once every signature above has failed to match.
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return decode_pnm(bytes);
  if (starts_with(data, size, "farbfeld")) return decode_farbfeld(bytes);
  return Error{"the image format could not be determined"};
}

}  // namespace norvale::tray
