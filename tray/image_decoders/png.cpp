// PNG through libspng. No gamma is applied; tRNS becomes alpha; 16-bit
// samples are decoded as such and rounded to 8 bits here.
#include <spng.h>

#include <memory>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Ancillary chunks (text, ICC profiles) are read but never used: a forged
// length must not become a huge allocation.
constexpr std::size_t kChunkLimit = std::size_t{16} << 20;

Error spng_error(int code) { return Error{std::string("PNG: ") + spng_strerror(code)}; }

}  // namespace

Result<RgbaIcon> decode_png(Bytes data) {
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return Error{"PNG: out of memory"};
  spng_set_image_limits(ctx.get(), kMaxIconSide, kMaxIconSide);
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit);
  if (int rc = spng_set_png_buffer(ctx.get(), data.data(), data.size()); rc != 0) return spng_error(rc);

  spng_ihdr header{};
  if (int rc = spng_get_ihdr(ctx.get(), &header); rc != 0) return spng_error(rc);
  if (Status size = check_dimensions(header.width, header.height); !size) return size.take_error();

  const bool wide = header.bit_depth == 16;
  const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  std::size_t length = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), format, &length); rc != 0) return spng_error(rc);

  RgbaIcon icon = blank_icon(header.width, header.height);
  if (!wide) {
    if (length != icon.rgba.size()) return Error{"PNG: unexpected decoded size"};
    if (int rc = spng_decode_image(ctx.get(), icon.rgba.data(), length, format, SPNG_DECODE_TRNS); rc != 0)
      return spng_error(rc);
    return icon;
  }
  if (length != icon.rgba.size() * 2) return Error{"PNG: unexpected decoded size"};
  std::vector<std::uint16_t> samples(icon.rgba.size());
  if (int rc = spng_decode_image(ctx.get(), samples.data(), length, format, SPNG_DECODE_TRNS); rc != 0)
    return spng_error(rc);
  for (std::size_t i = 0; i < samples.size(); ++i) icon.rgba[i] = from_16_bit(samples[i]);
  return icon;
}

}  // namespace norvale::tray::decoders
