// QOI through the reference decoder (qoi.h, compiled here).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdlib>
#include <memory>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

// Combines four bytes, most significant first; the caller must make sure four bytes are readable
// at p.
std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Free {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

Result<RgbaIcon> decode_qoi(Bytes data) {
  // Header: "qoif", width, height (big-endian), channels, colour space.
  constexpr std::size_t kHeader = 14;
  constexpr std::size_t kEndMarker = 8;
  // Anything under 22 bytes cannot hold a header and an end marker; this also keeps the reads at
  // offsets 4 and 8 inside the data.
  if (data.size() < kHeader + kEndMarker) return Error{"QOI: file too short"};
  const std::uint32_t width = read_be32(data.data() + 4);
  const std::uint32_t height = read_be32(data.data() + 8);
  if (Status size = check_dimensions(width, height); !size) return size.take_error();
  // qoi_decode takes the length as an int, so this keeps the cast below from wrapping.
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return Error{"QOI: data too large"};
  qoi_desc desc{};
  // Asking for 4 channels gives RGBA whatever the file stores; Free hands the buffer back with
  // std::free.
  std::unique_ptr<std::uint8_t, Free> pixels(
      static_cast<std::uint8_t*>(qoi_decode(data.data(), static_cast<int>(data.size()), &desc, 4)));
  if (!pixels) return Error{"QOI: corrupt image"};
  RgbaIcon icon;
  icon.width = desc.width;
  icon.height = desc.height;
  // Four bytes per pixel: a 16 by 16 image copies 1024 bytes.
  icon.rgba.assign(pixels.get(), pixels.get() + std::size_t{desc.width} * desc.height * 4);
  return icon;
}

}  // namespace norvale::tray::decoders
