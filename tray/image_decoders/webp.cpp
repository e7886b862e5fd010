// WebP through libwebp; of an animation, the first frame, like GIF.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

// Text appended after "WebP: "; any code not listed reads as a corrupt image.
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

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Decodes the first frame composited onto the canvas; width and height are the canvas size that
// decode_webp has already checked.
Result<RgbaIcon> first_frame(Bytes data, std::uint32_t width, std::uint32_t height) {
  WebPAnimDecoderOptions options;
  // Init fails when the library's ABI differs from the one the headers describe.
  if (!WebPAnimDecoderOptionsInit(&options)) return Error{"WebP: library version mismatch"};
  options.color_mode = MODE_RGBA;  // straight alpha, not premultiplied
  // Decoding stays on the calling thread.
  options.use_threads = 0;
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(WebPAnimDecoderNew(&whole, &options));
  if (!decoder) return Error{"WebP: corrupt animation"};
  WebPAnimInfo info{};
  // The canvas must match the checked size, because the icon is sized from it and the frame is
  // copied in one block.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height)
    return Error{"WebP: corrupt animation"};
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The frame buffer belongs to the decoder, so it is copied out before the decoder is deleted on
  // return.
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || !frame)
    return Error{"WebP: corrupt animation frame"};
  RgbaIcon icon = blank_icon(width, height);
  std::memcpy(icon.rgba.data(), frame, icon.rgba.size());
  return icon;
}

}  // namespace

Result<RgbaIcon> decode_webp(Bytes data) {
  WebPBitstreamFeatures features{};
  // Reads only the headers, filling in width, height and has_animation.
  if (VP8StatusCode code = WebPGetFeatures(data.data(), data.size(), &features); code != VP8_STATUS_OK)
    return Error{"WebP: " + std::string(status_text(code))};
  if (Status size = check_dimensions(static_cast<std::uint64_t>(features.width),
                                     static_cast<std::uint64_t>(features.height));
      !size)
    return size.take_error();
  // For an animation these are the canvas's, checked before the decoder
  // allocates its canvas.
  if (features.has_animation)
    return first_frame(data, static_cast<std::uint32_t>(features.width),
                       static_cast<std::uint32_t>(features.height));
  RgbaIcon icon =
      blank_icon(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
  // Rows are packed: a 32-pixel-wide image has a 128-byte stride, and rgba.size() covers exactly
  // height such rows.
  const int stride = features.width * 4;
  // Decodes straight into the icon's buffer; it fails on corrupt data or on a buffer too small for
  // the image.
  if (!WebPDecodeRGBAInto(data.data(), data.size(), icon.rgba.data(), icon.rgba.size(), stride))
    return Error{"WebP: corrupt image"};
  return icon;
}

}  // namespace norvale::tray::decoders
