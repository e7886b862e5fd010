// WebP through libwebp (still images; an animation's container is refused).
#include <webp/decode.h>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

std::string_view status_text(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "corrupt image";
  }
}

}  // namespace

Result<RgbaIcon> decode_webp(Bytes data) {
  WebPBitstreamFeatures features{};
  if (VP8StatusCode code = WebPGetFeatures(data.data(), data.size(), &features); code != VP8_STATUS_OK)
    return Error{"WebP: " + std::string(status_text(code))};
  if (features.has_animation) return Error{"WebP: animated images are not supported"};
  if (Status size = check_dimensions(static_cast<std::uint64_t>(features.width),
                                     static_cast<std::uint64_t>(features.height));
      !size)
    return size.take_error();
  RgbaIcon icon = blank_icon(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
  const int stride = features.width * 4;
  if (!WebPDecodeRGBAInto(data.data(), data.size(), icon.rgba.data(), icon.rgba.size(), stride))
    return Error{"WebP: corrupt image"};
  return icon;
}

}  // namespace norvale::tray::decoders
