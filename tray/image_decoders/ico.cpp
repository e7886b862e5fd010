// Windows icon files: the directory is read here and its largest image is
// used. An entry holds either a whole PNG file or a BMP without its file
// header, twice as high as the image (colour rows, then the 1-bit AND mask).
#include <cstring>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Entry {
  std::uint32_t width;  // 0 in the directory means 256
  std::uint32_t height;
  std::uint32_t bits;
  std::uint32_t size;
  std::uint32_t offset;
};

// The image of a BMP entry: a BMP file is put together around it for the BMP
// decoder, and the AND mask, when the colour rows carry no alpha, makes the
// masked pixels transparent.
Result<RgbaIcon> decode_bmp_entry(Bytes dib) {
  if (dib.size() < 40) return Error{"ICO: bitmap header too short"};
  const std::uint32_t header_size = le32(dib.data());
  if (header_size < 40 || header_size > dib.size()) return Error{"ICO: bad bitmap header size"};
  const std::int32_t width = static_cast<std::int32_t>(le32(dib.data() + 4));
  const std::int32_t double_height = static_cast<std::int32_t>(le32(dib.data() + 8));
  const std::uint16_t bits = le16(dib.data() + 14);
  const std::uint32_t compression = le32(dib.data() + 16);
  const std::uint32_t colours_used = le32(dib.data() + 32);
  if (width <= 0 || double_height <= 0 || double_height % 2 != 0) return Error{"ICO: bad bitmap size"};
  const std::uint32_t height = static_cast<std::uint32_t>(double_height) / 2;
  if (Status size = check_dimensions(static_cast<std::uint32_t>(width), height); !size)
    return size.take_error();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Error{"ICO: unsupported bit count " + std::to_string(bits)};
  if (colours_used > 256) return Error{"ICO: bad palette size"};

  std::uint64_t palette = 0;
  if (bits <= 8) palette = std::uint64_t{colours_used ? colours_used : (1u << bits)} * 4;
  if (compression == 3 && header_size == 40) palette += 12;  // BI_BITFIELDS masks follow the header
  const std::uint64_t colour_stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
  const std::uint64_t mask_stride = (std::uint64_t{static_cast<std::uint32_t>(width)} + 31) / 32 * 4;
  const std::uint64_t pixels_at = header_size + palette;
  const std::uint64_t colour_size = colour_stride * height;
  if (pixels_at + colour_size > dib.size()) return Error{"ICO: bitmap data too short"};
  const bool has_mask = pixels_at + colour_size + mask_stride * height <= dib.size();

  // BMP file header (14 bytes), then the entry with its height halved.
  std::vector<std::uint8_t> file(14 + pixels_at + colour_size);
  file[0] = 'B';
  file[1] = 'M';
  put_le32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  put_le32(file.data() + 10, static_cast<std::uint32_t>(14 + pixels_at));
  std::memcpy(file.data() + 14, dib.data(), pixels_at + colour_size);
  put_le32(file.data() + 14 + 8, height);
  put_le32(file.data() + 14 + 20, 0);  // image size: let the decoder compute it
  Result<RgbaIcon> icon = decode_bmp(Bytes(file.data(), file.size()));
  if (!icon) return Error{"ICO: " + icon.error()};
  if (icon->width != static_cast<std::uint32_t>(width) || icon->height != height)
    return Error{"ICO: bitmap size does not match"};

  bool alpha_used = false;
  if (bits == 32)
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4) alpha_used = alpha_used || icon->rgba[i] != 255;
  if (has_mask && !alpha_used) {
    const std::uint8_t* mask = dib.data() + pixels_at + colour_size;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + (height - 1 - y) * mask_stride;  // bottom-up, like the colours
      for (std::uint32_t x = 0; x < icon->width; ++x)
        if ((row[x / 8] >> (7 - x % 8)) & 1) icon->rgba[(std::size_t{y} * icon->width + x) * 4 + 3] = 0;
    }
  }
  return icon;
}

}  // namespace

Result<RgbaIcon> decode_ico(Bytes data) {
  if (data.size() < 6) return Error{"ICO: directory too short"};
  const std::uint16_t count = le16(data.data() + 4);
  if (count == 0) return Error{"ICO: no images"};
  if (data.size() < 6 + std::size_t{count} * 16) return Error{"ICO: directory too short"};

  const Entry* best = nullptr;
  Entry chosen{};
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data.data() + 6 + std::size_t{i} * 16;
    Entry entry{e[0] ? e[0] : 256u, e[1] ? e[1] : 256u, le16(e + 6), le32(e + 8), le32(e + 12)};
    if (std::uint64_t{entry.offset} + entry.size > data.size() || entry.size == 0) continue;
    const std::uint64_t area = std::uint64_t{entry.width} * entry.height;
    const std::uint64_t best_area = best ? std::uint64_t{best->width} * best->height : 0;
    if (!best || area > best_area || (area == best_area && entry.bits > best->bits)) {
      chosen = entry;
      best = &chosen;
    }
  }
  if (!best) return Error{"ICO: no image lies inside the file"};
  const Bytes image = data.subspan(chosen.offset, chosen.size);
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (image.size() >= 8 && std::memcmp(image.data(), kPng, 8) == 0) {
    Result<RgbaIcon> icon = decode_png(image);
    if (!icon) return Error{"ICO: " + icon.error()};
    return icon;
  }
  return decode_bmp_entry(image);
}

}  // namespace norvale::tray::decoders
