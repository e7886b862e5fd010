// GIF (first frame), BMP and Radiance HDR through stb_image, compiled into
// libstb. HDR is read as floats: stb's 8-bit path would apply a gamma.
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

// Reads the header first so that a forged size is refused before stb
// allocates for it.
Status check_header(Bytes data, std::string_view format) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return Error{std::string(format) + ": data too large"};
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels))
    return stb_error(format);
  return check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

Result<RgbaIcon> decode_8_bit(Bytes data, std::string_view format) {
  if (Status header = check_header(data, format); !header) return header.take_error();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4));
  if (!pixels) return stb_error(format);
  if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)); !size)
    return size.take_error();
  RgbaIcon icon;
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.assign(pixels.get(), pixels.get() + std::size_t{icon.width} * icon.height * 4);
  return icon;
}

}  // namespace

Result<RgbaIcon> decode_gif(Bytes data) { return decode_8_bit(data, "GIF"); }

Result<RgbaIcon> decode_bmp(Bytes data) { return decode_8_bit(data, "BMP"); }

Result<RgbaIcon> decode_radiance_hdr(Bytes data) {
  if (Status header = check_header(data, "HDR"); !header) return header.take_error();
  // stb's float loader takes any format it knows; a 16-bit PNM read that way
  // runs past its own buffer.
  if (!stbi_is_hdr_from_memory(data.data(), static_cast<int>(data.size())))
    return Error{"HDR: not a Radiance HDR image"};
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<float, StbFree> pixels(
      stbi_loadf_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4));
  if (!pixels) return stb_error("HDR");
  if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)); !size)
    return size.take_error();
  RgbaIcon icon = blank_icon(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  for (std::size_t i = 0; i < icon.rgba.size(); ++i) icon.rgba[i] = from_linear_float(pixels.get()[i]);
  return icon;
}

}  // namespace norvale::tray::decoders
