// OpenEXR through the OpenEXR library, from memory. Channels are linear
// floats; they are clamped to 0–1 and scaled without any gamma.
#include <ImathBox.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "decoders.h"
#include "norvale/common/unicode.h"

namespace norvale::tray::decoders {

namespace {

class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes data) : Imf::IStream("icon"), data_(data) {}

  bool read(char c[], int n) override {
    if (n < 0 || position_ > data_.size() || data_.size() - position_ < static_cast<std::size_t>(n))
      throw std::runtime_error("unexpected end of file");
    std::memcpy(c, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += static_cast<std::size_t>(n);
    return position_ < data_.size();
  }
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t pos) override { position_ = pos; }

 private:
  Bytes data_;
  std::uint64_t position_ = 0;
};

// OpenEXR allocates an attribute's declared size before reading its value,
// so a forged size in a few bytes of header asks for up to 2 GiB. Walk the
// headers first and refuse any attribute that claims more bytes than follow.
Status check_attribute_sizes(Bytes data) {
  constexpr std::uint32_t kMultiPart = 0x1000;
  if (data.size() < 8) return Error{"OpenEXR: file too short"};
  const std::uint32_t flags =
      std::uint32_t{data[5]} | (std::uint32_t{data[6]} << 8) | (std::uint32_t{data[7]} << 16);
  std::size_t at = 8;
  auto read_name = [&](std::size_t& pos) -> bool {
    const std::size_t start = pos;
    while (pos < data.size() && data[pos] != 0) ++pos;
    if (pos >= data.size()) return false;
    ++pos;
    return pos - start <= 256;
  };
  for (;;) {  // one header, or each part's header and then an empty one
    if (at >= data.size()) return Error{"OpenEXR: header ends early"};
    if (data[at] == 0) {
      ++at;
      if (!(flags & kMultiPart) || (at < data.size() && data[at] == 0)) return {};
      continue;
    }
    while (at < data.size() && data[at] != 0) {
      if (!read_name(at) || !read_name(at)) return Error{"OpenEXR: bad attribute name"};
      if (data.size() - at < 4) return Error{"OpenEXR: header ends early"};
      const std::uint32_t size = std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) |
                                 (std::uint32_t{data[at + 2]} << 16) | (std::uint32_t{data[at + 3]} << 24);
      at += 4;
      if (size > data.size() - at) return Error{"OpenEXR: attribute larger than the file"};
      at += size;
    }
    if (at >= data.size()) return Error{"OpenEXR: header ends early"};
    ++at;  // the header's terminating null byte
    if (!(flags & kMultiPart)) return {};
    if (at < data.size() && data[at] == 0) return {};
  }
}

void limit_header_sizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library checks these while it reads a header, before it allocates
    // anything for the image or its tiles.
    Imf::Header::setMaxImageSize(static_cast<int>(kMaxIconSide), static_cast<int>(kMaxIconSide));
    Imf::Header::setMaxTileSize(static_cast<int>(kMaxIconSide), static_cast<int>(kMaxIconSide));
  });
}

}  // namespace

Result<RgbaIcon> decode_openexr(Bytes data) {
  limit_header_sizes();
  if (Status sizes = check_attribute_sizes(data); !sizes) return sizes.take_error();
  try {
    MemoryStream stream(data);
    Imf::RgbaInputFile file(stream, /*numThreads=*/0);
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return Error{"OpenEXR: empty data window"};
    // The frame buffers below are addressed from the window's origin; keep
    // that arithmetic far inside the address space.
    constexpr int kMaxOrigin = 1 << 20;
    if (window.min.x < -kMaxOrigin || window.min.x > kMaxOrigin || window.min.y < -kMaxOrigin ||
        window.min.y > kMaxOrigin)
      return Error{"OpenEXR: data window too far from the origin"};
    if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
        !size)
      return size.take_error();
    // Read in bands of rows and grow the icon as they arrive: a forged data
    // window over a few bytes of file then fails at its first band instead of
    // after allocating the whole image.
    constexpr std::int64_t kBandRows = 32;
    std::vector<Imf::Rgba> band(static_cast<std::size_t>(width * std::min(height, kBandRows)));
    RgbaIcon icon;
    icon.width = static_cast<std::uint32_t>(width);
    icon.height = static_cast<std::uint32_t>(height);
    for (std::int64_t top = window.min.y; top <= window.max.y; top += kBandRows) {
      const std::int64_t bottom = std::min<std::int64_t>(top + kBandRows - 1, window.max.y);
      // The frame buffer is addressed by data-window coordinates.
      Imf::Rgba* origin = band.data() - (std::int64_t{window.min.x} + top * width);
      file.setFrameBuffer(origin, 1, static_cast<std::size_t>(width));
      file.readPixels(static_cast<int>(top), static_cast<int>(bottom));
      const std::size_t count = static_cast<std::size_t>((bottom - top + 1) * width);
      for (std::size_t i = 0; i < count; ++i) {
        const Imf::Rgba& p = band[i];
        icon.rgba.insert(icon.rgba.end(), {from_linear_float(p.r), from_linear_float(p.g),
                                           from_linear_float(p.b), from_linear_float(p.a)});
      }
    }
    return icon;
  } catch (const std::exception& error) {
    // The library quotes channel and attribute names as the file has them.
    return Error{"OpenEXR: " + to_utf8_lossy(error.what())};
  } catch (...) {
    return Error{"OpenEXR: corrupt image"};
  }
}

}  // namespace norvale::tray::decoders
