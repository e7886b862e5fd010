// Internal to the protocol library: one decoder per image format, each from
// whole bytes in memory to 8-bit RGBA. Every decoder refuses dimensions above
// the icon limits before it allocates pixels, and never exits or aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "norvale/common/result.h"
#include "icon_loading.h"
#include "norvale/common/rgba_icon.h"

namespace norvale::tray::decoders {

using Bytes = std::span<const std::uint8_t>;

Result<RgbaIcon> decode_png(Bytes data);
Result<RgbaIcon> decode_jpeg(Bytes data);
Result<RgbaIcon> decode_gif(Bytes data);
Result<RgbaIcon> decode_bmp(Bytes data);
Result<RgbaIcon> decode_radiance_hdr(Bytes data);
Result<RgbaIcon> decode_webp(Bytes data);
Result<RgbaIcon> decode_tiff(Bytes data);
Result<RgbaIcon> decode_openexr(Bytes data);
Result<RgbaIcon> decode_qoi(Bytes data);
Result<RgbaIcon> decode_pnm(Bytes data);
Result<RgbaIcon> decode_farbfeld(Bytes data);
Result<RgbaIcon> decode_dds(Bytes data);
Result<RgbaIcon> decode_ico(Bytes data);

// BMP with run-length compressed pixels, which stb cannot read; decode_bmp
// hands them on.
bool is_run_length_bmp(Bytes data);
Result<RgbaIcon> decode_run_length_bmp(Bytes data);

// Little-endian fields of the binary formats (BMP, ICO, DDS).
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The helpers below live in decoder_helpers.cpp.

// Refuses an empty image and one above kMaxIconSide or kMaxIconPixels.
Status check_dimensions(std::uint64_t width, std::uint64_t height);

// An icon of the given (checked) size with every byte zero.
RgbaIcon blank_icon(std::uint32_t width, std::uint32_t height);

// The standard conversions to 8 bits.
inline std::uint8_t from_16_bit(std::uint32_t v) { return static_cast<std::uint8_t>((v + 128) / 257); }
inline std::uint8_t from_max_value(std::uint32_t v, std::uint32_t max) {
  if (v >= max) return 255;
  return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
}
std::uint8_t from_linear_float(float v);

// Undoes premultiplied alpha in place, rounding to the nearest value.
void unpremultiply(RgbaIcon& icon);

}  // namespace norvale::tray::decoders
