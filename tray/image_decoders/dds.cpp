// DirectDraw Surface: the first image (top mip level, first face or slice)
// of uncompressed bit-mask formats and of BC1–BC3 (DXT1–DXT5), with or
// without the DX10 header. No maintained package decodes DDS.
#include <bit>
#include <cstring>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

// These are bits of the pixel-format flags word that decode_dds reads at byte 80.
constexpr std::uint32_t kPixelAlpha = 0x1;     // DDPF_ALPHAPIXELS
constexpr std::uint32_t kAlphaOnly = 0x2;      // DDPF_ALPHA
constexpr std::uint32_t kFourCC = 0x4;         // DDPF_FOURCC
constexpr std::uint32_t kRgb = 0x40;           // DDPF_RGB
constexpr std::uint32_t kLuminance = 0x20000;  // DDPF_LUMINANCE

// Packs the four characters little-endian, as they lie in the file, so fourcc("DXT1") equals le32
// of the bytes 'D','X','T','1'.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
         (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

enum class Block { BC1, BC2, BC3 };

// An uncompressed layout: each mask selects one channel's bits in the little-endian pixel value,
// and a zero mask means the channel is absent. With `luminance`, the r channel fills all three
// colours.
struct Masks {
  std::uint32_t bits = 0;  // bits per pixel
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
  bool luminance = false;
};

// Shifts the masked bits down and hands the value and the mask's own maximum to from_max_value.
// For example, mask 0xF800 gives shift 11 and maximum 31.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return from_max_value((pixel & mask) >> shift, max);
}

// Widens each field to 8 bits by repeating its top bits in the low ones: red 31 gives 248|7 = 255,
// and green 32 gives 128|2 = 130.
void expand_565(std::uint16_t c, std::uint32_t out[3]) {
  const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

// Colours of one BC1-style block into 16 RGBA pixels. `four_colours` is
// forced for BC2/BC3, whose colour blocks never carry the transparent mode.
void decode_colour_block(const std::uint8_t* block, bool four_colours, std::uint8_t out[16][4]) {
  const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
  std::uint32_t palette[4][4];
  expand_565(c0, palette[0]);
  expand_565(c1, palette[1]);
  palette[0][3] = palette[1][3] = 255;
  // c0 > c1, compared as 16-bit numbers, gives four opaque colours, two of them at the thirds. For
  // example, red 255 and 0 give (510+1)/3 = 170 and (255+1)/3 = 85. Otherwise the third colour is
  // the midpoint and the fourth is transparent black.
  if (four_colours || c0 > c1) {
    for (int i = 0; i < 3; ++i) {
      palette[2][i] = (2 * palette[0][i] + palette[1][i] + 1) / 3;
      palette[3][i] = (palette[0][i] + 2 * palette[1][i] + 1) / 3;
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) {
      palette[2][i] = (palette[0][i] + palette[1][i]) / 2;
      palette[3][i] = 0;
    }
    palette[2][3] = 255;
    palette[3][3] = 0;
  }
  // Sixteen 2-bit indices, pixel 0 in the lowest bits, row by row.
  const std::uint32_t indices = le32(block + 4);
  for (int p = 0; p < 16; ++p) {
    const std::uint32_t index = (indices >> (2 * p)) & 3;
    for (int i = 0; i < 4; ++i) out[p][i] = static_cast<std::uint8_t>(palette[index][i]);
  }
}

void decode_interpolated_alpha(const std::uint8_t* block, std::uint8_t out[16][4]) {
  const std::uint32_t a0 = block[0], a1 = block[1];
  std::uint32_t alpha[8] = {a0, a1};
  // Eight levels with six interpolated, or six levels followed by 0 and 255. With a0 = 255 and a1
  // = 0, alpha[2] = (6*255+3)/7 = 219.
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  std::uint64_t bits = 0;
  // 48 bits of 3-bit indices, read little-endian from bytes 2 to 7.
  for (int i = 0; i < 6; ++i) bits |= std::uint64_t{block[2 + i]} << (8 * i);
  for (int p = 0; p < 16; ++p) out[p][3] = static_cast<std::uint8_t>(alpha[(bits >> (3 * p)) & 7]);
}

Result<RgbaIcon> decode_blocks(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                               std::uint32_t height, Block kind) {
  const std::size_t block_bytes = kind == Block::BC1 ? 8 : 16;
  // Partial edge blocks still take a whole block: width 5 needs 2 block columns.
  const std::size_t blocks_x = (std::size_t{width} + 3) / 4, blocks_y = (std::size_t{height} + 3) / 4;
  // Compared by dividing the size, so the product of block count and block size is never formed. A
  // 5x5 BC1 image needs 4 blocks, 32 bytes.
  if (size / block_bytes < blocks_x * blocks_y) return Error{"DDS: pixel data too short"};
  RgbaIcon icon = blank_icon(width, height);
  std::uint8_t pixels[16][4];
  for (std::size_t by = 0; by < blocks_y; ++by) {
    for (std::size_t bx = 0; bx < blocks_x; ++bx) {
      const std::uint8_t* block = data + (by * blocks_x + bx) * block_bytes;
      if (kind == Block::BC1) {
        decode_colour_block(block, false, pixels);
      } else {
        // In BC2 and BC3, the 8 alpha bytes come first and the colour block fills the second half.
        decode_colour_block(block + 8, true, pixels);
        if (kind == Block::BC2) {
          for (int p = 0; p < 16; ++p)
            pixels[p][3] = static_cast<std::uint8_t>(((block[p / 2] >> (4 * (p % 2))) & 15) * 17);
        } else {
          decode_interpolated_alpha(block, pixels);
        }
      }
      for (int p = 0; p < 16; ++p) {
        const std::size_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
        // Pixels of edge blocks that fall outside the image are dropped.
        if (x < width && y < height) std::memcpy(icon.rgba.data() + (y * width + x) * 4, pixels[p], 4);
      }
    }
  }
  return icon;
}

Result<RgbaIcon> decode_masked(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                               std::uint32_t height, std::uint32_t pitch, const Masks& m) {
  if (m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32)
    return Error{"DDS: unsupported bit count " + std::to_string(m.bits)};
  const std::size_t bytes_per_pixel = m.bits / 8;
  const std::size_t row = std::size_t{width} * bytes_per_pixel;
  // Writers disagree on the pitch; rows are packed to whole bytes either way.
  const std::size_t stride = pitch >= row ? pitch : row;
  // The last row needs only `row` bytes, not a full stride.
  if (size < stride * (height - 1) + row) return Error{"DDS: pixel data too short"};
  RgbaIcon icon = blank_icon(width, height);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = data + y * stride + x * bytes_per_pixel;
      std::uint32_t v = 0;
      // Assembles the pixel little-endian from 1 to 4 bytes.
      for (std::size_t i = 0; i < bytes_per_pixel; ++i) v |= std::uint32_t{p[i]} << (8 * i);
      std::uint8_t* out = icon.rgba.data() + (y * width + x) * 4;
      if (m.luminance) {
        out[0] = out[1] = out[2] = channel(v, m.r);
      } else {
        out[0] = channel(v, m.r);
        out[1] = channel(v, m.g);
        out[2] = channel(v, m.b);
      }
      // Without an alpha mask, every pixel is opaque.
      out[3] = m.a ? channel(v, m.a) : 255;
    }
  }
  return icon;
}

}  // namespace

Result<RgbaIcon> decode_dds(Bytes bytes) {
  constexpr std::size_t kHeaderEnd = 128;
  if (bytes.size() < kHeaderEnd) return Error{"DDS: header too short"};
  const std::uint8_t* d = bytes.data();
  // 124 is the header-size field and 32 the pixel-format-size field; the leading magic is not
  // compared here.
  if (le32(d + 4) != 124 || le32(d + 76) != 32) return Error{"DDS: bad header size"};
  // The header stores height before width.
  const std::uint32_t height = le32(d + 12), width = le32(d + 16), pitch = le32(d + 20);
  // Dimensions are judged before any allocation.
  if (Status size = check_dimensions(width, height); !size) return size.take_error();
  const std::uint32_t flags = le32(d + 80), code = le32(d + 84);
  std::size_t offset = kHeaderEnd;

  if (flags & kFourCC) {
    // format stays 0 without a DX10 header, so only the FourCC codes can match then.
    std::uint32_t format = 0;  // DXGI_FORMAT of a DX10 header
    if (code == fourcc("DX10")) {
      if (bytes.size() < kHeaderEnd + 20) return Error{"DDS: DX10 header too short"};
      format = le32(d + kHeaderEnd);
      offset += 20;
    }
    const std::uint8_t* data = d + offset;
    const std::size_t size = bytes.size() - offset;
    if (code == fourcc("DXT1") || format == 71 || format == 72)
      return decode_blocks(data, size, width, height, Block::BC1);
    if (code == fourcc("DXT2") || code == fourcc("DXT3") || format == 74 || format == 75) {
      Result<RgbaIcon> icon = decode_blocks(data, size, width, height, Block::BC2);
      // Only the DXT2 code is unpremultiplied; the DX10 formats on this path are left as decoded.
      if (icon && code == fourcc("DXT2")) unpremultiply(*icon);
      return icon;
    }
    if (code == fourcc("DXT4") || code == fourcc("DXT5") || format == 77 || format == 78) {
      Result<RgbaIcon> icon = decode_blocks(data, size, width, height, Block::BC3);
      if (icon && code == fourcc("DXT4")) unpremultiply(*icon);
      return icon;
    }
    // Masks{32} sets only the bits per pixel; the switch fills the masks for the three 32-bit
    // layouts accepted here.
    Masks m{32};
    switch (format) {
      case 28:
      case 29:
        m.r = 0xFF;
        m.g = 0xFF00;
        m.b = 0xFF0000;
        m.a = 0xFF000000;
        break;  // R8G8B8A8
      case 87:
      case 91:
        m.r = 0xFF0000;
        m.g = 0xFF00;
        m.b = 0xFF;
        m.a = 0xFF000000;
        break;  // B8G8R8A8
      case 88:
      case 93:
        m.r = 0xFF0000;
        m.g = 0xFF00;
        m.b = 0xFF;
        break;  // B8G8R8X8
      default: {
        // A printable form of the code for the error text, with non-printable bytes replaced by
        // '?'. A DX10 header naming format 0 reports "unsupported compression DX10".
        char text[5] = {static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
                        static_cast<char>(code >> 24), 0};
        for (char& c : text)
          if (c != 0 && (c < 0x20 || c > 0x7E)) c = '?';
        return Error{format ? "DDS: unsupported DXGI format " + std::to_string(format)
                            : std::string("DDS: unsupported compression ") + text};
      }
    }
    return decode_masked(data, size, width, height, pitch, m);
  }

  Masks m;
  // Without FourCC, the bit count and masks come from the legacy header at bytes 88 to 104.
  m.bits = le32(d + 88);
  m.r = le32(d + 92);
  m.g = le32(d + 96);
  m.b = le32(d + 100);
  // The alpha mask is read only when an alpha flag is set; otherwise it is ignored.
  m.a = (flags & (kPixelAlpha | kAlphaOnly)) ? le32(d + 104) : 0;
  // Luminance takes precedence over RGB. An alpha-only layout with zero colour masks gives black
  // pixels that carry the alpha channel.
  if (flags & kLuminance) {
    m.luminance = true;
  } else if (!(flags & kRgb) && !(flags & kAlphaOnly)) {
    return Error{"DDS: unsupported pixel format"};
  }
  return decode_masked(d + offset, bytes.size() - offset, width, height, pitch, m);
}

}  // namespace norvale::tray::decoders
