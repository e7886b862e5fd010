// Each image decoder behind norvale-tray's icons, on raw bytes. The first byte
// picks the decoder (0: by signature, as base64 icon data goes); the rest is
// the image. A decoded icon always holds exactly width x height RGBA pixels
// within the icon limits; a refusal always says why, in UTF-8, since it goes
// to the core inside a JSON event. A decoder that never returns is a finding
// of the run's per-input time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "icon_loading.h"
#include "image_decoders/decoders.h"
#include "norvale/common/unicode.h"

namespace decoders = norvale::tray::decoders;

namespace {

using Decoder = norvale::Result<norvale::RgbaIcon> (*)(decoders::Bytes);

constexpr Decoder kDecoders[] = {
    decoders::decode_png,          decoders::decode_jpeg, decoders::decode_gif,      decoders::decode_bmp,
    decoders::decode_radiance_hdr, decoders::decode_webp, decoders::decode_tiff,     decoders::decode_openexr,
    decoders::decode_qoi,          decoders::decode_pnm,  decoders::decode_farbfeld, decoders::decode_dds,
    decoders::decode_ico,
};
constexpr std::size_t kDecoderCount = sizeof kDecoders / sizeof kDecoders[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (kDecoderCount + 1);
  const decoders::Bytes image(data + 1, size - 1);
  auto icon = choice == 0 ? norvale::tray::decode_image_by_signature(image.data(), image.size())
                          : kDecoders[choice - 1](image);
  if (!icon) {
    if (icon.error().empty() || !norvale::is_valid_utf8(icon.error())) std::abort();
    return 0;
  }
  const std::uint64_t pixels = std::uint64_t{icon->width} * icon->height;
  if (pixels == 0 || pixels > norvale::tray::kMaxIconPixels || icon->rgba.size() != pixels * 4) std::abort();
  return 0;
}
