// Inputs the fuzzers found, kept as cases of the behaviour they broke.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icon_loading.h"
#include "image_decoders/decoders.h"
#include "image_fixtures.h"
#include "norvale/common/unicode.h"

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
      {"png", decode_png},   {"jpeg", decode_jpeg},         {"gif", decode_gif},
      {"bmp", decode_bmp},   {"hdr", decode_radiance_hdr},  {"webp", decode_webp},
      {"tiff", decode_tiff}, {"exr", decode_openexr},       {"qoi", decode_qoi},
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

// stb's float loader reads past the end of run-length scanlines as zeros and
// then loops on a run of length zero for ever; every cut of such a scanline
// must be refused.
TEST(ImageDecoderFuzzRegressions, RunLengthHdrScanlinesCutShortAreRefused) {
  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1+X 16\n";
  const std::vector<std::uint8_t> found = test::bytes_of(header + std::string("\x02\x02\x00\x10", 4));
  Result<RgbaIcon> icon = decode_radiance_hdr(Bytes(found.data(), found.size()));
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "HDR: scanline data ends early");
  const std::vector<std::uint8_t> whole = test::hdr_flat(8, 2, std::vector<float>(48, 0.5f));
  ASSERT_TRUE(decode_radiance_hdr(Bytes(whole.data(), whole.size())));
  for (std::size_t n = 0; n < whole.size(); ++n) {
    icon = decode_radiance_hdr(Bytes(whole.data(), n));
    EXPECT_FALSE(icon) << n << " of " << whole.size() << " bytes";
  }
}

// gdk-pixbuf's BMP loader allocates the palette, the header and the image that
// the headers claim before it reads them; the fuzzer made it ask for 16 GiB.
TEST(ImageDecoderFuzzRegressions, RunLengthBmpClaimsBeyondTheDataAreRefused) {
  const std::vector<std::uint8_t> good = test::bmp_rle(8, 2, 1, {0, 0, 0, 255, 0, 0}, {2, 1, 0, 1});
  ASSERT_TRUE(decode_bmp(Bytes(good.data(), good.size())));
  const auto with = [&](std::size_t at, std::uint32_t value, std::size_t bytes = 4) {
    std::vector<std::uint8_t> b = good;
    for (std::size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string text;
  };
  const Case cases[] = {
      {"palette", with(46, 0xFFFFFFFF), "BMP: palette of 4294967295 colours"},
      {"info header", with(14, 0x7FFFFFF0), "BMP: headers larger than the file"},
      {"pixel offset", with(10, 0x10000), "BMP: headers larger than the file"},
      {"image", with(18, 0x10001), "image of 65537 x 1 pixels exceeds the icon size limit"},
      {"bits", with(28, 4, 2), "BMP: run-length compression 1 with 4 bits per pixel"},
  };
  for (const Case& c : cases) {
    Result<RgbaIcon> icon = decode_bmp(Bytes(c.image.data(), c.image.size()));
    ASSERT_FALSE(icon) << c.name;
    EXPECT_EQ(icon.error(), c.text) << c.name;
  }
}

// Error texts travel in JSON events, which hold UTF-8 only: bytes of the
// image that a text quotes come out as U+FFFD.
TEST(ImageDecoderFuzzRegressions, ErrorTextsThatQuoteTheImageAreUtf8) {
  std::vector<std::uint8_t> exr = test::exr_half(1, 1, {0, 0, 0, 0});
  // The first channel of the list: its name "A", then its x sampling.
  ASSERT_EQ(exr[28], 'A');
  exr[28] = 0xFF;
  for (std::size_t i = 0; i < 4; ++i) exr[38 + i] = 0;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string text;  // empty: only U+FFFD in place of the bad byte is checked
  };
  const Case cases[] = {
      {"pam unknown line", test::bytes_of("P7\nWIDTH 1\n\xFF\xFE 1\n"),
       "PNM: unknown PAM header line \uFFFD\uFFFD"},
      {"pam missing value", test::bytes_of("P7\n\xC3\n"), "PNM: missing value for \uFFFD"},
      {"pam bad value", test::bytes_of("P7\nWIDTH\xE2\x82 x\n"), "PNM: bad value for WIDTH\uFFFD"},
      {"exr channel name", exr, ""},
  };
  for (const Case& c : cases) {
    Result<RgbaIcon> icon = decode_image_by_signature(c.image.data(), c.image.size());
    ASSERT_FALSE(icon) << c.name;
    EXPECT_TRUE(is_valid_utf8(icon.error())) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(icon.error(), c.text) << c.name;
    } else {
      EXPECT_NE(icon.error().find("\"\uFFFD\""), std::string::npos) << c.name << ": " << icon.error();
    }
  }
}

}  // namespace
}  // namespace norvale::tray::decoders
