// Inputs the fuzzers found, kept as cases of the behaviour they broke.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image_decoders/decoders.h"

namespace norvale::tray::decoders {
namespace {

// Each decoder stands on its own: one given fewer bytes than its magic number
// once read past them.
TEST(ImageDecoderFuzzRegressions, TruncatedMagicNumbersAreRefused) {
  using Decoder = Result<RgbaIcon> (*)(Bytes);
  struct Case {
    const char* name;
    Decoder decode;
  };
  const Case cases[] = {
      {"png", decode_png},   {"jpeg", decode_jpeg}, {"gif", decode_gif},
      {"bmp", decode_bmp},   {"hdr", decode_radiance_hdr}, {"webp", decode_webp},
      {"tiff", decode_tiff}, {"exr", decode_openexr}, {"qoi", decode_qoi},
      {"pnm", decode_pnm},   {"farbfeld", decode_farbfeld}, {"dds", decode_dds},
      {"ico", decode_ico},
  };
  const std::vector<std::vector<std::uint8_t>> inputs = {{}, {'7'}, {'P'}};
  for (const auto& c : cases) {
    for (const auto& input : inputs) {
      EXPECT_FALSE(c.decode(Bytes(input.data(), input.size()))) << c.name << ", " << input.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace norvale::tray::decoders
