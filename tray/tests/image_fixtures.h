// Small images made by the tests themselves, each in one file format, with
// pixels chosen so the expected decoding is exact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::tray::test {

using Bytes = std::vector<std::uint8_t>;

std::string base64(const Bytes& bytes);
Bytes bytes_of(std::string_view text);

// The 2 x 2 RGBA image most fixtures carry: red, green / blue, half-transparent white.
const Bytes& sample_rgba();

Bytes png_rgba8(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
Bytes png_grey8(std::uint32_t w, std::uint32_t h, const Bytes& grey);
Bytes png_rgba16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& rgba);
Bytes jpeg_grey(std::uint32_t w, std::uint32_t h, std::uint8_t value);
Bytes gif_2x2();  // red, blue / green, transparent
Bytes webp_lossless(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
// Two lossless frames of 100 ms each.
Bytes webp_animation(std::uint32_t w, std::uint32_t h, const Bytes& first, const Bytes& second);
Bytes tiff_rgba8_unassociated(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
Bytes tiff_grey16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& grey);
Bytes tiff_palette(std::uint32_t w, std::uint32_t h, const Bytes& indices,
                   const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                   const std::vector<std::uint16_t>& blue);
// 32-bit IEEE floating-point samples: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
// (alpha unassociated); `tile` > 0 writes tiles of that side instead of
// strips, with the floating-point predictor.
Bytes tiff_float32(std::uint32_t w, std::uint32_t h, std::uint16_t samples, const std::vector<float>& values,
                   std::uint32_t tile = 0);
Bytes dds_bgra32(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
Bytes dds_dxt1_one_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices);
Bytes dds_dxt5_one_block(std::uint8_t a0, std::uint8_t a1, std::uint64_t alpha_indices, std::uint16_t c0,
                         std::uint16_t c1, std::uint32_t indices);
Bytes bmp_24(std::uint32_t w, std::uint32_t h, const Bytes& rgb);
// A bottom-up palette BMP whose pixels are the run-length stream `rle`
// (compression 1 for 8 bits, 2 for 4 bits); `palette` holds RGB triples.
Bytes bmp_rle(std::uint16_t bits, std::uint32_t w, std::uint32_t h, const Bytes& palette, const Bytes& rle);
Bytes ico_with_png(const Bytes& png, std::uint8_t w, std::uint8_t h);
Bytes ico_with_bmp24_and_mask(std::uint32_t w, std::uint32_t h, const Bytes& rgb,
                              const std::vector<bool>& masked);
Bytes ico_with_bmp32(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
// Radiance HDR as stb writes it: flat pixels below 8 columns, run-length
// scanlines from 8 on.
Bytes hdr_flat(std::uint32_t w, std::uint32_t h, const std::vector<float>& rgb);
Bytes exr_half(std::uint32_t w, std::uint32_t h, const std::vector<float>& rgba);
Bytes qoi_rgba(std::uint32_t w, std::uint32_t h, const Bytes& rgba);
Bytes farbfeld(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& rgba);
Bytes tga_2x2();

}  // namespace norvale::tray::test
