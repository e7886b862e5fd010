// OpenEXR through the OpenEXR library, from memory. Channels are linear
// floats; they are clamped to 0–1 and scaled without any gamma.
#include <ImathBox.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "decoders.h"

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
  try {
    MemoryStream stream(data);
    Imf::RgbaInputFile file(stream, /*numThreads=*/0);
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return Error{"OpenEXR: empty data window"};
    // The frame buffer below is addressed from the window's origin; keep that
    // arithmetic far inside the address space.
    constexpr int kMaxOrigin = 1 << 20;
    if (window.min.x < -kMaxOrigin || window.min.x > kMaxOrigin || window.min.y < -kMaxOrigin ||
        window.min.y > kMaxOrigin)
      return Error{"OpenEXR: data window too far from the origin"};
    if (Status size = check_dimensions(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)); !size)
      return size.take_error();
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width * height));
    // The frame buffer is addressed by data-window coordinates.
    Imf::Rgba* origin = pixels.data() - (std::int64_t{window.min.x} + std::int64_t{window.min.y} * width);
    file.setFrameBuffer(origin, 1, static_cast<std::size_t>(width));
    file.readPixels(window.min.y, window.max.y);
    RgbaIcon icon = blank_icon(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      icon.rgba[i * 4] = from_linear_float(pixels[i].r);
      icon.rgba[i * 4 + 1] = from_linear_float(pixels[i].g);
      icon.rgba[i * 4 + 2] = from_linear_float(pixels[i].b);
      icon.rgba[i * 4 + 3] = from_linear_float(pixels[i].a);
    }
    return icon;
  } catch (const std::exception& error) {
    return Error{std::string("OpenEXR: ") + error.what()};
  } catch (...) {
    return Error{"OpenEXR: corrupt image"};
  }
}

}  // namespace norvale::tray::decoders
