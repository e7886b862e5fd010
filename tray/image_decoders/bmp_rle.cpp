// Run-length compressed BMP (8 and 4 bits per pixel), which stb_image does
// not read, through gdk-pixbuf's BMP loader. Pixels that the stream skips or
// never reaches are transparent.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

// BMP's header fields are signed: a negative height is a top-down image.
std::int32_t sle32(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

// Both compressions need an info header of at least 40 bytes after the
// 14-byte file header; its compression field is at byte 30.
constexpr std::size_t kInfoHeaderEnd = 14 + 40;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;

Error pixbuf_error(GError* error, std::string_view fallback) {
  return Error{"BMP: " + std::string(error ? error->message : fallback)};
}

}  // namespace

bool is_run_length_bmp(Bytes data) {
  if (data.size() < kInfoHeaderEnd || sle32(data.data() + 14) < 40) return false;
  const auto compression = le32(data.data() + 30);
  return compression == kRle8 || compression == kRle4;
}

Result<RgbaIcon> decode_run_length_bmp(Bytes data) {
  // The loader allocates for what the headers claim (the image, the header
  // and the palette) before it reads a byte of them: refuse claims that the
  // data cannot hold.
  const std::int64_t width = sle32(data.data() + 18);
  const std::int64_t height = sle32(data.data() + 22);
  if (Status size = check_dimensions(static_cast<std::uint64_t>(std::llabs(width)),
                                     static_cast<std::uint64_t>(std::llabs(height)));
      !size)
    return size.take_error();
  const auto info_size = le32(data.data() + 14);
  const auto pixels_at = le32(data.data() + 10);
  const auto bits = static_cast<std::uint32_t>(data[28] | (data[29] << 8));
  const auto colours = le32(data.data() + 46);
  if (info_size > data.size() - 14 || pixels_at > data.size())
    return Error{"BMP: headers larger than the file"};
  const auto compression = le32(data.data() + 30);
  if (bits != (compression == kRle8 ? 8u : 4u))
    return Error{"BMP: run-length compression " + std::to_string(compression) + " with " +
                 std::to_string(bits) + " bits per pixel"};
  if (colours > (1u << bits)) return Error{"BMP: palette of " + std::to_string(colours) + " colours"};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
  if (!loader) return pixbuf_error(error, "no BMP loader");
  const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
  // Closed in any case: a loader dropped while open complains on standard error.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) return pixbuf_error(error, "corrupt image");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return pixbuf_error(nullptr, "corrupt image");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const auto w = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto h = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  if (Status size = check_dimensions(w, h); !size) return size.take_error();
  if (channels != 3 && channels != 4) return pixbuf_error(nullptr, "corrupt image");
  RgbaIcon icon = blank_icon(w, h);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (std::uint32_t y = 0; y < h; ++y) {
    const guint8* row = pixels + std::size_t{y} * static_cast<std::size_t>(stride);
    std::uint8_t* out = icon.rgba.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, row += channels, out += 4) {
      std::memcpy(out, row, 3);
      out[3] = channels == 4 ? row[3] : 255;
    }
  }
  return icon;
}

}  // namespace norvale::tray::decoders
