// GIF (first frame), BMP (but for run-length compression) and Radiance HDR
// through stb_image, compiled into libstb. HDR is read as floats: stb's 8-bit path would apply a gamma.
#include <stb_image.h>

#include <memory>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

Error stb_error(std::string_view format) {
  const char* reason = stbi_failure_reason();
  return Error{std::string(format) + ": " + (reason ? reason : "corrupt image")};
}

struct Size {
  std::uint32_t width, height;
};

// Reads the header first so that a forged size is refused before stb
// allocates for it.
Result<Size> check_header(Bytes data, std::string_view format) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX))
    return Error{std::string(format) + ": data too large"};
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels))
    return stb_error(format);
  if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !size)
    return size.take_error();
  return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Result<RgbaIcon> decode_8_bit(Bytes data, std::string_view format) {
  if (Result<Size> header = check_header(data, format); !header) return header.take_error();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4));
  if (!pixels) return stb_error(format);
  if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !size)
    return size.take_error();
  RgbaIcon icon;
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.assign(pixels.get(), pixels.get() + std::size_t{icon.width} * icon.height * 4);
  return icon;
}

// stb reads past the end of the data as zeros, and in a run-length scanline
// a zero is a dump of no pixels: a scanline cut short loops for ever. Walk
// the pixel data the way stb reads it and refuse it unless every byte stb
// asks for is there; what stb refuses itself is left to stb.
Status check_hdr_pixel_data(Bytes data, std::uint32_t width, std::uint32_t height) {
  const Error ends_early{"HDR: scanline data ends early"};
  // The header's lines up to the first empty one, then the resolution line.
  std::size_t at = 0;
  for (bool resolution = false;;) {
    const std::size_t start = at;
    while (at < data.size() && data[at] != '\n') ++at;
    if (at == data.size()) return ends_early;
    ++at;
    if (resolution) break;
    resolution = at - start == 1;
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (width < 8 || width >= 32768) {
    if (data.size() - at < pixels * 4) return ends_early;
    return {};
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    if (data.size() - at < 4) return ends_early;
    if (data[at] != 2 || data[at + 1] != 2 || (data[at + 2] & 0x80)) {
      // Not run-length coded after all: stb starts over and reads the whole
      // image as flat pixels from here.
      if (data.size() - at < pixels * 4) return ends_early;
      return {};
    }
    if ((std::uint32_t{data[at + 2]} << 8 | data[at + 3]) != width) return {};
    at += 4;
    for (int channel = 0; channel < 4; ++channel) {
      for (std::uint32_t filled = 0; filled < width;) {
        if (at == data.size()) return ends_early;
        const std::uint32_t count = data[at++];
        const bool run = count > 128;
        const std::uint32_t length = run ? count - 128 : count;
        if (length > width - filled) return {};
        const std::size_t bytes = run ? 1 : length;
        if (data.size() - at < bytes) return ends_early;
        at += bytes;
        filled += length;
      }
    }
  }
  return {};
}

}  // namespace

Result<RgbaIcon> decode_gif(Bytes data) { return decode_8_bit(data, "GIF"); }

Result<RgbaIcon> decode_bmp(Bytes data) {
  if (is_run_length_bmp(data)) return decode_run_length_bmp(data);
  return decode_8_bit(data, "BMP");
}

Result<RgbaIcon> decode_radiance_hdr(Bytes data) {
  Result<Size> header = check_header(data, "HDR");
  if (!header) return header.take_error();
  // stb's float loader takes any format it knows; a 16-bit PNM read that way
  // runs past its own buffer.
  if (!stbi_is_hdr_from_memory(data.data(), static_cast<int>(data.size())))
    return Error{"HDR: not a Radiance HDR image"};
  if (Status scanlines = check_hdr_pixel_data(data, header->width, header->height); !scanlines)
    return scanlines.take_error();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<float, StbFree> pixels(
      stbi_loadf_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4));
  if (!pixels) return stb_error("HDR");
  if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !size)
    return size.take_error();
  RgbaIcon icon = blank_icon(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  for (std::size_t i = 0; i < icon.rgba.size(); ++i) icon.rgba[i] = from_linear_float(pixels.get()[i]);
  return icon;
}

}  // namespace norvale::tray::decoders
