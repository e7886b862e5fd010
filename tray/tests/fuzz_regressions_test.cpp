// Inputs the fuzzers found, kept as cases of the behaviour they broke.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// stb's float loader once read a 16-bit PNM handed to the HDR decoder past
// the end of its buffer.
TEST(ImageDecoderFuzzRegressions, HdrDecoderRefusesOtherFormats) {
  const std::string pnm16 = "P6\n605\n96\n605\n9\xfb\xa9\xfb\xa9\xff\x08v/";
  const std::string pnm8 = "P6\n1 1\n255\n\x01\x02\x03";
  for (const std::string& input : {pnm16, pnm8}) {
    auto icon = decode_radiance_hdr(Bytes(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), "HDR: not a Radiance HDR image");
  }
}

}  // namespace
}  // namespace norvale::tray::decoders
