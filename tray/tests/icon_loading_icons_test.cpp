/*
 * Tests for the tray's icon loaders. load_icon_bytes reads a file path, decode_base64_bytes takes
 * base64 text, decode_base64 is the bare decoder, and bytes_to_icon checks a decoded RgbaIcon.
 * File tests run in a fresh scratch folder that the IconFiles fixture makes the working directory,
 * so bare names such as "logo.png" land there. The path cases fix the order of refusals: existence
 * first, then the lowercased extension, then opening and decoding, each with its own message
 * prefix. The format cases push hand-built images through base64 and compare every output byte, so
 * they pin rounding, clamping and alpha rules as well as sizes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "norvale/test_support/scratch_folder.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "icon_loading.h"
#include "image_fixtures.h"

namespace norvale::tray {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A fresh folder per test, entered as the working directory so that relative
// paths resolve inside it.
class IconFiles : public testing::Test {
 protected:
  // The old working directory is saved before switching so TearDown can return to it; otherwise
  // later tests would keep resolving relative paths inside this test's folder.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }
  // Writes raw bytes in binary mode, relative to the scratch folder, truncating any earlier file
  // of the same name.
  static void write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Built before SetUp runs, so its path is ready to be entered there.
  norvale::test::ScratchFolder dir_{"tray-icons"};
  fs::path previous_;
};

// A 1x1 PNG whose only pixel is opaque red; tests compare decoded output against {255, 0, 0, 255}.
Bytes one_red_png() { return test::png_rgba8(1, 1, {255, 0, 0, 255}); }

TEST_F(IconFiles, ExtensionIsLowerCasedBeforeTheTest) {
  write("logo.PNG", one_red_png());
  write("logo.Jpeg", test::jpeg_grey(8, 8, 200));
  write("logo.ico", test::ico_with_png(one_red_png(), 1, 1));
  write("logo.jpg", test::jpeg_grey(8, 8, 200));
  // Each name must load whatever the case of its extension. The failure message reads error() only
  // when the result is empty.
  for (const char* name : {"logo.PNG", "logo.Jpeg", "logo.ico", "logo.jpg"}) {
    Result<RgbaIcon> icon = load_icon_bytes(name);
    EXPECT_TRUE(icon) << name << ": " << (icon ? "" : icon.error());
  }
  // Reloading the upper-case name shows it was really decoded as PNG: the one pixel comes back as
  // the exact red bytes.
  Result<RgbaIcon> icon = load_icon_bytes("logo.PNG");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rgba, (Bytes{255, 0, 0, 255}));
}

// One refused-path case. prepare builds files in the scratch folder or is null, path goes to
// load_icon_bytes, and message is the expected start of the error.
struct PathCase {
  const char* name;
  std::function<void()> prepare;  // runs inside the test folder
  std::string path;
  std::string message;
};
// Lets gtest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Joins the scratch-folder fixture with a PathCase parameter, so each case gets its own fresh
// working directory.
class IconPathRules : public IconFiles, public testing::WithParamInterface<PathCase> {};

TEST_P(IconPathRules, RefusesWithTheMessage) {
  const PathCase& c = GetParam();
  // A null prepare leaves the folder empty, which the does-not-exist cases rely on.
  if (c.prepare) c.prepare();
  Result<RgbaIcon> icon = load_icon_bytes(c.path);
  ASSERT_FALSE(icon);
  // Only a prefix is compared because the open messages end with text from the system or decoder;
  // the full error is printed on mismatch.
  EXPECT_EQ(icon.error().substr(0, c.message.size()), c.message) << icon.error();
}

// A free function rather than the fixture's write, because the prepare lambdas in the case table
// have no fixture to call. With no bytes it leaves an empty file.
void touch(const std::string& name, const Bytes& bytes = {}) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing path is reported before its extension is looked at (logo.gif). A NUL inside the path
// is echoed raw, so both strings carry explicit lengths: 7 for the path and 35 for the message. A
// dangling link counts as missing and "~" is taken literally. The extension is lowercased and
// taken after the last dot of the last component only: a lone leading dot or no dot gives None,
// and a trailing dot gives Some(""). Quotes, backslashes and control characters are escaped in the
// Some form, and lowercasing also changes non-ASCII bytes.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconPathRules,
    testing::Values(
        PathCase{"EmptyPathDoesNotExist", nullptr, "", "icon path does not exist: ''"},
        PathCase{"MissingFileCheckedBeforeExtension", nullptr, "logo.gif",
                 "icon path does not exist: 'logo.gif'"},
        PathCase{"TildeIsNotExpanded", [] { fs::create_directory("home"); }, "~/logo.png",
                 "icon path does not exist: '~/logo.png'"},
        PathCase{"NulCannotNameAFile", [] { touch("a.png", one_red_png()); }, std::string("a.png\0x", 7),
                 std::string("icon path does not exist: 'a.png\0x'", 35)},
        PathCase{"DanglingLinkDoesNotExist", [] { fs::create_symlink("nowhere.png", "dangling.png"); },
                 "dangling.png", "icon path does not exist: 'dangling.png'"},
        PathCase{"ExistingGifIsUnsupported", [] { touch("logo.gif"); }, "logo.gif",
                 "unsupported icon format: Some(\"gif\")"},
        PathCase{"UpperCaseGifLowerCasedInMessage", [] { touch("logo.GIF"); }, "logo.GIF",
                 "unsupported icon format: Some(\"gif\")"},
        PathCase{"NoExtensionIsNone", [] { touch("logo"); }, "logo", "unsupported icon format: None"},
        PathCase{"LeadingDotOnlyIsNone", [] { touch(".png"); }, ".png", "unsupported icon format: None"},
        PathCase{"TrailingDotIsEmptyExtension", [] { touch("logo."); }, "logo.",
                 "unsupported icon format: Some(\"\")"},
        PathCase{"ExtensionIsAfterTheLastDot", [] { touch("logo.png.bak"); }, "logo.png.bak",
                 "unsupported icon format: Some(\"bak\")"},
        PathCase{"DotInFolderNameDoesNotCount",
                 [] {
                   // A folder named a.png shows that a dot earlier in the path gives no extension
                   // to the file inside it.
                   fs::create_directory("a.png");
                   touch("a.png/logo");
                 },
                 "a.png/logo", "unsupported icon format: None"},
        PathCase{"FullUnicodeLowerCasing", [] { touch("logo.\xC3\x89\xCE\xA3"); }, "logo.\xC3\x89\xCE\xA3",
                 "unsupported icon format: Some(\"\xC3\xA9\xCF\x82\")"},
        PathCase{"QuoteAndBackslashEscapedInDebugForm", [] { touch("logo.a\"b\\c"); }, "logo.a\"b\\c",
                 "unsupported icon format: Some(\"a\\\"b\\\\c\")"},
        PathCase{"ControlCharacterEscapedInDebugForm", [] { touch("logo.a\tb\x01"); }, "logo.a\tb\x01",
                 "unsupported icon format: Some(\"a\\tb\\u{1}\")"},
        PathCase{"DirectoryNamedPngCannotBeRead", [] { fs::create_directory("pics.png"); }, "pics.png",
                 "could not open 'pics.png': "},
        PathCase{"PngNamedJpgGoesToJpegDecoder", [] { touch("logo.jpg", one_red_png()); }, "logo.jpg",
                 "could not open 'logo.jpg': "},
        PathCase{"EmptyPngFile", [] { touch("logo.png"); }, "logo.png", "could not open 'logo.png': "},
        PathCase{"JpegNamedIcoIsRefused", [] { touch("logo.ico", test::jpeg_grey(8, 8, 1)); }, "logo.ico",
                 "could not open 'logo.ico': "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IconFiles, UnreadableFileCannotBeOpened) {
  // Root ignores the cleared permission bits, so the open would succeed and the refusal could not
  // be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write("secret.png", one_red_png());
  // A valid PNG with every permission bit cleared fails at the open, so the system's reason
  // follows the colon.
  fs::permissions("secret.png", fs::perms::none);
  Result<RgbaIcon> icon = load_icon_bytes("secret.png");
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "could not open 'secret.png': Permission denied");
}

TEST_F(IconFiles, LinkIsFollowed) {
  write("real.png", one_red_png());
  fs::create_symlink("real.png", "link.png");
  EXPECT_TRUE(load_icon_bytes("link.png"));
  // real.png is a valid PNG, yet link.gif is refused with the gif message. The format check reads
  // the name passed in, while opening link.png follows the link to its target.
  fs::create_symlink("real.png", "link.gif");
  Result<RgbaIcon> icon = load_icon_bytes("link.gif");
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "unsupported icon format: Some(\"gif\")");  // the link's own name decides
}

// --- base64 -----------------------------------------------------------------

struct Base64Case {
  // ok says whether decoding must succeed; bytes is compared only in that case.
  const char* name;
  std::string text;
  bool ok;
  Bytes bytes;
};
void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }

class Base64Decoding : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, IsStrictAndCanonical) {
  const Base64Case& c = GetParam();
  Result<std::vector<std::uint8_t>> out = decode_base64(c.text);
  // Comparing ok() first keeps *out from being read after an unexpected failure, and prints the
  // decoder's error when it fails.
  ASSERT_EQ(out.ok(), c.ok) << (out ? "decoded" : out.error());
  if (c.ok) {
    EXPECT_EQ(*out, c.bytes);
  }
}

// Standard alphabet only, with padding required and no whitespace, prefixes or non-ASCII bytes.
// Pad bits must be zero. In "TQ==", T is 010011 and Q is 010000, so after the eight bits of 'M'
// the four leftover bits are 0000. R in "TR==" is 010001 and leaves 0001, which is refused. "+/+/"
// is 62, 63, 62, 63, giving bits 11111011 11111111 10111111, that is 0xFB 0xFF 0xBF.
INSTANTIATE_TEST_SUITE_P(
    Icons, Base64Decoding,
    testing::Values(
        Base64Case{"EmptyIsNoBytes", "", true, {}}, Base64Case{"WholeGroup", "TWFu", true, {'M', 'a', 'n'}},
        Base64Case{"TwoPads", "TQ==", true, {'M'}}, Base64Case{"OnePad", "TWE=", true, {'M', 'a'}},
        Base64Case{"PlusAndSlash", "+/+/", true, {0xFB, 0xFF, 0xBF}},
        Base64Case{"MissingPadding", "TQ", false, {}}, Base64Case{"MissingOnePad", "TWE", false, {}},
        Base64Case{"NonZeroPadBitsTwoPads", "TR==", false, {}},
        Base64Case{"NonZeroPadBitsOnePad", "TWF=", false, {}},
        Base64Case{"PadInTheMiddle", "TQ==TWFu", false, {}}, Base64Case{"ThreePads", "T===", false, {}},
        Base64Case{"FourPads", "====", false, {}}, Base64Case{"LineBreakInside", "TWFu\nTWFu", false, {}},
        Base64Case{"BlankInside", "TWFu TWFu", false, {}}, Base64Case{"UrlSafeAlphabet", "-_-_", false, {}},
        Base64Case{"DataUrlHeader", "data:image/png;base64,TWFu", false, {}},
        Base64Case{"NonAscii", "TWF\xC3\xA9", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconData, Base64FaultsCarryTheirPrefix) {
  const std::string png = test::base64(one_red_png());
  // Three faults: a text cut short by one character, a newline after the eighth character, and a
  // data URL header. rfind(prefix, 0) == 0 is a starts-with test.
  for (const std::string& text : {png.substr(0, png.size() - 1), png.substr(0, 8) + "\n" + png.substr(8),
                                  std::string("data:image/png;base64,") + png}) {
    Result<RgbaIcon> icon = decode_base64_bytes(text);
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error().rfind("base64 decode error: ", 0), 0u) << icon.error();
  }
}

TEST(IconData, EmptyTgaAndUnknownDataAreNoImage) {
  // Each input is valid base64, so failure moves past the decoder to the image stage and carries
  // the image decode prefix. The inputs are no bytes, TGA data, plain text, and an ftyp box header
  // naming avif.
  for (const Bytes& bytes : {Bytes{}, test::tga_2x2(), test::bytes_of("hello world"),
                             test::bytes_of("\x00\x00\x00\x0c"
                                            "ftypavif")}) {
    Result<RgbaIcon> icon = decode_base64_bytes(test::base64(bytes));
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error().rfind("image decode error: ", 0), 0u) << icon.error();
  }
}

// --- one decode per format, exact pixels ------------------------------------

struct FormatCase {
  // make builds the encoded file bytes. width, height and rgba are the exact expected result: four
  // bytes per pixel, top row first.
  const char* name;
  std::function<Bytes()> make;
  std::uint32_t width, height;
  Bytes rgba;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class IconFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(IconFormats, DecodesBase64DataToExactPixels) {
  const FormatCase& c = GetParam();
  Result<RgbaIcon> icon = decode_base64_bytes(test::base64(c.make()));
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, c.width);
  EXPECT_EQ(icon->height, c.height);
  EXPECT_EQ(icon->rgba, c.rgba);
  // Handing the decoded icon to bytes_to_icon checks, for every format, that its rgba length
  // matches its stated size.
  EXPECT_TRUE(bytes_to_icon(std::move(*icon)));
}

// Four pixels, red, green, blue and white, with the white one at alpha 128, so formats with alpha
// must carry it through unchanged.
const Bytes kSample = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
// The same pixels with every alpha at 255, for formats that carry no alpha.
const Bytes kSampleOpaque = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
// The same four colours as three-byte RGB input.
const Bytes kSampleRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

INSTANTIATE_TEST_SUITE_P(
    Icons, IconFormats,
    testing::Values(
        FormatCase{"PngRgba8", [] { return test::png_rgba8(2, 2, kSample); }, 2, 2, kSample},
        FormatCase{"PngGreyCopiedToRgbWithOpaqueAlpha", [] { return test::png_grey8(2, 1, {7, 200}); }, 2, 1,
                   {7, 7, 7, 255, 200, 200, 200, 255}},
        FormatCase{"PngOnePixelIsFourBytes", [] { return test::png_rgba8(1, 1, {1, 2, 3, 4}); }, 1, 1, {1, 2, 3, 4}},
        FormatCase{"Png16BitRoundsDividedBy257",
                   [] { return test::png_rgba16(2, 1, {65535, 0, 128, 65535, 257 * 100 + 128, 257 * 7 + 129, 256, 32896}); },
                   2, 1, {255, 0, 0, 255, 100, 8, 1, 128}},
        FormatCase{"JpegGrey", [] { return test::jpeg_grey(8, 8, 200); }, 8, 8,
                   [] {
                     Bytes b;
                     // Sixty-four identical pixels: a flat 8x8 grey JPEG must decode back to
                     // exactly 200 in each colour channel, with alpha 255.
                     for (int i = 0; i < 64; ++i) b.insert(b.end(), {200, 200, 200, 255});
                     return b;
                   }()},
        FormatCase{"GifFirstFrameWithTransparency", test::gif_2x2, 2, 2,
                   {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0}},
        FormatCase{"WebPLossless", [] { return test::webp_lossless(2, 2, kSample); }, 2, 2, kSample},
        FormatCase{"WebPAnimationFirstFrame",
                   [] { return test::webp_animation(2, 2, kSample, Bytes(16, 0x40)); }, 2, 2, kSample},
        FormatCase{"TiffUnassociatedAlphaStaysExact", [] { return test::tiff_rgba8_unassociated(2, 2, kSample); }, 2,
                   2, kSample},
        FormatCase{"TiffGrey16", [] { return test::tiff_grey16(2, 1, {65535, 257 * 9}); }, 2, 1,
                   {255, 255, 255, 255, 9, 9, 9, 255}},
        FormatCase{"TiffPalette",
                   [] {
                     // Palette index 1 is full red and index 2 is green at 257 * 10, so the two
                     // pixels come out as 255 red and 10 green.
                     std::vector<std::uint16_t> r(256, 0), g(256, 0), b(256, 0);
                     r[1] = 65535;
                     g[2] = 257 * 10;
                     return test::tiff_palette(2, 1, {1, 2}, r, g, b);
                   },
                   2, 1, {255, 0, 0, 255, 0, 10, 0, 255}},
        FormatCase{"TiffFloat32GreyClampedAndScaledLinearly",
                   [] { return test::tiff_float32(5, 1, 1, {0.5f, -1.0f, 2.0f, 0.25f, std::nanf("")}); }, 5, 1,
                   {128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 255, 255, 64, 64, 64, 255, 0, 0, 0, 255}},
        FormatCase{"TiffFloat32RgbaUnassociated", [] { return test::tiff_float32(1, 1, 4, {0.25f, 1.0f, 0.0f, 0.5f}); },
                   1, 1, {64, 255, 0, 128}},
        FormatCase{"TiffFloat32RgbInStrips",
                   [] { return test::tiff_float32(2, 1, 3, {1.0f, 0.0f, 0.125f, 0.0f, 0.5f, 1.5f}); }, 2, 1,
                   {255, 0, 32, 255, 0, 128, 255, 255}},
        FormatCase{"TiffFloat32GreyAlphaTiledWithPredictor",
                   [] { return test::tiff_float32(3, 2, 2, {0, 1, 0.5f, 1, 1, 0.5f, 0.25f, 0, 1, 1, 0.125f, 0.25f}, 16); },
                   3, 2,
                   {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 128,
                    64, 64, 64, 0, 255, 255, 255, 255, 32, 32, 32, 64}},
        FormatCase{"DdsUncompressedBgra", [] { return test::dds_bgra32(2, 2, kSample); }, 2, 2, kSample},
        FormatCase{"DdsDxt1",
                   // c0 pure red, c1 pure blue; indices 0,1,2,3 across the first row, 0 elsewhere.
                   [] { return test::dds_dxt1_one_block(0xF800, 0x001F, 0b11100100); }, 4, 4,
                   [] {
                     Bytes b;
                     // Two-bit indices are read from the low bits up, so 0b11100100 gives 0, 1, 2,
                     // 3 across the row. Indices 2 and 3 blend the end colours by thirds: (2*255 +
                     // 0)/3 = 170 red with 85 blue, and the mirror gives 85 red with 170 blue.
                     const Bytes first = {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255};
                     b.insert(b.end(), first.begin(), first.end());
                     for (int i = 0; i < 12; ++i) b.insert(b.end(), {255, 0, 0, 255});
                     return b;
                   }()},
        FormatCase{"DdsDxt5",
                   // alpha 255 / 0 with indices 0 and 1 on the first two pixels; colour c0 white.
                   [] { return test::dds_dxt5_one_block(255, 0, 0b001000, 0xFFFF, 0x0000, 0); }, 4, 4,
                   [] {
                     // The three-bit alpha indices 000 and 001 in 0b001000 pick alpha 255 and 0
                     // for the first two pixels. The other pixels use index 0 and stay opaque
                     // white.
                     Bytes b = {255, 255, 255, 255, 255, 255, 255, 0};
                     for (int i = 0; i < 14; ++i) b.insert(b.end(), {255, 255, 255, 255});
                     return b;
                   }()},
        FormatCase{"Bmp24", [] { return test::bmp_24(2, 2, kSampleRgb); }, 2, 2, kSampleOpaque},
        // Rows run bottom up. Palette: 0 black, 1 red, 2 green, 3 blue.
        FormatCase{"BmpRle8RunsAndAbsoluteRuns",
                   [] {
                     // Codes are read in pairs. 0,3 is an absolute run of indices 1,2,3, padded
                     // with one 0 to an even length. 1,0 is one black pixel, 0,0 ends the line,
                     // 4,2 is four green pixels, and 0,1 ends the bitmap. The first decoded row is
                     // the bottom one, so the expected output lists the four greens first.
                     return test::bmp_rle(8, 4, 2, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
                                          {0, 3, 1, 2, 3, 0, /* run */ 1, 0, /* end of line */ 0, 0,
                                           /* run */ 4, 2, /* end of bitmap */ 0, 1});
                   },
                   4, 2,
                   {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                    255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255}},
        FormatCase{"BmpRle4AlternatesTheTwoIndicesOfARun",
                   [] { return test::bmp_rle(4, 5, 1, {0, 0, 0, 255, 0, 0, 0, 255, 0}, {5, 0x12, 0, 1}); }, 5, 1,
                   {255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
        FormatCase{"IcoWithPngEntry", [] { return test::ico_with_png(test::png_rgba8(2, 2, kSample), 2, 2); }, 2, 2,
                   kSample},
        FormatCase{"IcoWithBmpEntryAndMask",
                   [] { return test::ico_with_bmp24_and_mask(2, 2, kSampleRgb, {false, true, false, false}); }, 2, 2,
                   {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}},
        FormatCase{"IcoWithBmp32Alpha", [] { return test::ico_with_bmp32(2, 2, kSample); }, 2, 2, kSample},
        FormatCase{"RadianceHdrLinearWithoutGamma",
                   [] { return test::hdr_flat(2, 1, {0.5f, 0.25f, 1.0f, 2.0f, 0.0f, 0.125f}); }, 2, 1,
                   {128, 64, 255, 255, 255, 0, 32, 255}},
        FormatCase{"RadianceHdrRunLengthScanlines",
                   [] {
                     std::vector<float> rgb;
                     // Rows of eight identical pixels; both rows must still decode to the same
                     // values a flat image gives.
                     for (int i = 0; i < 8; ++i) rgb.insert(rgb.end(), {0.5f, 0.25f, 1.0f});
                     for (int i = 0; i < 8; ++i) rgb.insert(rgb.end(), {0.0f, 0.125f, 2.0f});
                     return test::hdr_flat(8, 2, rgb);
                   },
                   8, 2,
                   [] {
                     Bytes b;
                     for (int i = 0; i < 8; ++i) b.insert(b.end(), {128, 64, 255, 255});
                     // Second row: 0.0 stays 0, 0.125 scales to 32 and 2.0 clamps to 255.
                     for (int i = 0; i < 8; ++i) b.insert(b.end(), {0, 32, 255, 255});
                     return b;
                   }()},
        FormatCase{"OpenExrHalfFloatsLinear",
                   [] { return test::exr_half(2, 1, {0.5f, 0.25f, 1.0f, 1.0f, 4.0f, -1.0f, 0.125f, 0.5f}); }, 2,
                   1, {128, 64, 255, 255, 255, 0, 32, 128}},
        FormatCase{"Qoi", [] { return test::qoi_rgba(2, 2, kSample); }, 2, 2, kSample},
        FormatCase{"Farbfeld", [] { return test::farbfeld(1, 1, {65535, 0, 257 * 3, 32896}); }, 1, 1, {255, 0, 3, 128}},
        FormatCase{"PbmPlainOneIsBlack", [] { return test::bytes_of("P1\n# c\n3 1\n1 0\n1"); }, 3, 1,
                   {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        FormatCase{"PgmPlainScaledByMaxval", [] { return test::bytes_of("P2 2 1 4 0 2"); }, 2, 1,
                   {0, 0, 0, 255, 128, 128, 128, 255}},
        FormatCase{"PpmPlain", [] { return test::bytes_of("P3\n1 1\n255\n1 2 3\n"); }, 1, 1, {1, 2, 3, 255}},
        FormatCase{"PbmRawPackedBits", [] { return test::bytes_of(std::string("P4\n3 1\n\xA0", 8)); }, 3, 1,
                   {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        FormatCase{"PgmRaw16Bit", [] { return test::bytes_of(std::string("P5 1 1 65535\n\x01\x01", 15)); }, 1, 1,
                   {1, 1, 1, 255}},
        FormatCase{"PpmRaw", [] { return test::bytes_of(std::string("P6 1 1 255\n\x0a\x0b\x0c", 14)); }, 1, 1,
                   {10, 11, 12, 255}},
        FormatCase{"PamGreyAlpha",
                   [] {
                     // A grey-alpha tuple copies its first sample into red, green and blue and
                     // uses the second as alpha.
                     return test::bytes_of(
                         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x05\x06");
                   },
                   1, 1, {5, 5, 5, 6}},
        FormatCase{"PamRgbAlpha",
                   [] {
                     return test::bytes_of(
                         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04");
                   },
                   1, 1, {1, 2, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconData, GifAndBmpAcceptedAsDataThoughRefusedAsFiles) {
  // The GIF and BMP content decodes from base64 data, where no file name or extension is involved.
  EXPECT_TRUE(decode_base64_bytes(test::base64(test::gif_2x2())));
  EXPECT_TRUE(decode_base64_bytes(test::base64(test::bmp_24(2, 2, kSampleRgb))));
}

TEST(IconData, ForgedHugeSizesAreRefusedBeforeAllocation) {
  // farbfeld and PNM claim 65536 x 65536 with no pixel data behind it.
  for (const Bytes& bytes : {test::bytes_of(std::string("farbfeld\x00\x01\x00\x00\x00\x01\x00\x00", 16)),
                             test::bytes_of("P6 65536 65536 255\n"), test::bytes_of("P5 60000 60000 255\n"),
                             test::bytes_of("P2 60000 60000 255\n")}) {
    Result<RgbaIcon> icon = decode_base64_bytes(test::base64(bytes));
    EXPECT_FALSE(icon);
  }
}

TEST(TrayImage, BytesToIconChecksLengthAgainstSize) {
  // bytes_to_icon requires rgba.size() == width * height * 4. 8 bytes fit 2x1, while 3 bytes at
  // 1x1, 4 at 2x1 and 8 at 1x1 fail, and an empty buffer at 0x0 passes.
  RgbaIcon good{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1};
  // The data pointer is taken before the move so the result can be checked to hold the same
  // buffer.
  const std::uint8_t* pixels = good.rgba.data();
  Result<RgbaIcon> image = bytes_to_icon(std::move(good));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba.data(), pixels) << "the buffer moves, it is not copied";
  EXPECT_FALSE(bytes_to_icon(RgbaIcon{{1, 2, 3}, 1, 1}));
  EXPECT_FALSE(bytes_to_icon(RgbaIcon{{1, 2, 3, 4}, 2, 1}));
  EXPECT_FALSE(bytes_to_icon(RgbaIcon{{1, 2, 3, 4, 5, 6, 7, 8}, 1, 1}));
  EXPECT_TRUE(bytes_to_icon(RgbaIcon{{}, 0, 0}));
}

}  // namespace
}  // namespace norvale::tray
