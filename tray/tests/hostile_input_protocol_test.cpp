// No input line and no icon data may crash, hang or exhaust the reader: a
// table of hostile shapes plus deterministic mutations of valid input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "command_validation.h"
#include "icon_loading.h"
#include "image_fixtures.h"

namespace norvale::tray {
namespace {

using test::Bytes;

// Deterministic, so a failure reproduces.
struct Random {
  // A fixed seed, so every run produces the same sequence of edits.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Three xorshift steps on 64 bits. The state never becomes zero from a nonzero seed, so the
  // sequence does not get stuck.
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Reduces a draw modulo n, so the result is in [0, n). Callers must pass n greater than zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Reads and validates the line the way the reader thread does; only the
// absence of a crash or hang is under test, and the outcome is a value.
void read_and_validate(const std::string& line) {
  // Lines that fail to parse stop here; only parsed commands go on to preprocess, and its result
  // is thrown away.
  Result<BunCommand> command = BunCommand::deserialize(line);
  if (command) (void)preprocess(std::move(command).value());
}

// make builds the line only when its case runs, so the multi-megabyte inputs are never all held at
// once.
struct LineCase {
  const char* name;
  std::function<std::string()> make;
};
// Lets gtest print a failing parameter by its name instead of dumping the generated bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class HostileLines : public testing::TestWithParam<LineCase> {};

// Unlike read_and_validate, this also requires that a refused line carries a non-empty error text.
TEST_P(HostileLines, AreRefusedOrReadWithoutCrashing) {
  const std::string line = GetParam().make();
  Result<BunCommand> command = BunCommand::deserialize(line);
  if (command) {
    (void)preprocess(std::move(command).value());
  } else {
    EXPECT_FALSE(command.error().empty());
  }
}

// Reserving up front avoids repeated reallocation; "{\"a\":" times 1,000,000, for example,
// reserves 5,000,000 bytes once.
std::string repeated(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Cases cover deep nesting, very long strings and numbers, many keys or items, malformed text
// encodings and paths that cannot be read as images.
INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileLines,
    testing::Values(
        LineCase{"MillionOpenBrackets", [] { return std::string(1000000, '['); }},
        LineCase{"MillionOpenBraces", [] { return repeated("{\"a\":", 1000000); }},
        LineCase{"DeepArraysInItems",
                 [] { return "{\"action\":\"set_menu\",\"items\":" + std::string(1000000, '['); }},
        LineCase{"DeepEntriesInItems",
                 [] {
                   // Each repetition opens two arrays and leaves a submenu tuple unfinished, so
                   // nesting grows by two per unit: 200,000 levels in all.
                   return "{\"action\":\"set_menu\",\"items\":" +
                          repeated("[[\"submenu\",\"x\",null,null,null,null,", 100000);
                 }},
        LineCase{"DeepIgnoredValueClosed",
                 [] {
                   // Deep but balanced nesting under a key that quit does not use, so the parser
                   // must get through it even when the value is ignored.
                   return "{\"action\":\"quit\",\"z\":" + std::string(1000000, '[') +
                          std::string(1000000, ']') + "}";
                 }},
        LineCase{"HugeStringValue",
                 [] {
                   // A title of 10,000,000 bytes inside an otherwise valid rename.
                   return "{\"action\":\"rename\",\"id\":\"a\",\"title\":\"" + std::string(10000000, 'x') +
                          "\"}";
                 }},
        LineCase{"ManyIgnoredKeys",
                 [] { return "{" + repeated("\"k\":[],", 200000) + "\"action\":\"quit\"}"; }},
        LineCase{"ManyStates",
                 [] {
                   // The same key "s" 200,000 times, then "t", in one states object.
                   return "{\"action\":\"set_state\",\"states\":{" + repeated("\"s\":\"p\",", 200000) +
                          "\"t\":\"p\"}}";
                 }},
        LineCase{"ManyMenuItems",
                 [] {
                   // 100,000 items sharing the id "a", followed by one with the id "b".
                   return "{\"action\":\"set_menu\",\"items\":[" +
                          repeated("{\"type\":\"item\",\"id\":\"a\"},", 100000) +
                          "{\"type\":\"item\",\"id\":\"b\"}]}";
                 }},
        LineCase{"HugeNumber",
                 [] { return "{\"action\":\"quit\",\"n\":1" + std::string(100000, '0') + "}"; }},
        LineCase{"HugeExponent", [] { return "{\"action\":\"quit\",\"n\":1e999999999999}"; }},
        LineCase{"LoneSurrogateEscape", [] { return "{\"action\":\"\\ud800\"}"; }},
        LineCase{"RawControlInString", [] { return std::string("{\"action\":\"a\x01\"}"); }},
        LineCase{"NulInsideLine", [] { return std::string("{\"action\":\"quit\"}\0", 18); }},
        LineCase{"InvalidUtf8InString", [] { return std::string("{\"action\":\"\xff\xfe\"}"); }},
        LineCase{"OverlongUtf8", [] { return std::string("{\"action\":\"\xc0\xaf\"}"); }},
        LineCase{
            "BadBase64Data",
            [] { return "{\"action\":\"set_icon_data\",\"data\":\"" + std::string(100001, 'A') + "\"}"; }},
        LineCase{
            "BadIconPaths",
            [] {
              // Icon paths that cannot be read as ordinary image files.
              return R"({"action":"set_menu","items":[{"type":"item","id":"a","icon":"/dev/null/x.png"},)"
                     R"({"type":"item","id":"b","icon":"/proc/self/mem.png"}]})";
            }},
        LineCase{"DevicePathAsIcon", [] { return R"({"action":"set_icon","path":"/dev/zero"})"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// For each valid line, every prefix is tried first, then 2000 rounds of one to four random edits
// each.
TEST(HostileLinesMutated, EveryPrefixAndByteFlipOfValidLinesIsHandled) {
  const std::string valid[] = {
      R"({"cmd_id":"1","action":"add","id":"a","title":"T","enabled":true,"parent_id":"p"})",
      R"(["1","set_menu",null,null,null,null,null,null,null,null,[{"type":"submenu","id":"s","items":[["item","i","I",true,false,null,null]]}],null,null,null,null])",
      R"({"action":"define_states","states":{"a":"x.png","b":"y.ico"}})",
      R"({"action":"set_icon_data","data":"iVBORw0KGgo="})",
  };
  Random random;
  // JSON punctuation, literal letters and number characters, plus a control byte and two bytes
  // that are not valid alone in UTF-8.
  static constexpr char kAlphabet[] = "{}[]\":,\\ nulltruefalse0123456789-.eE\x01\xff\xc3";
  for (const std::string& line : valid) {
    // n runs up to line.size() itself, so both the empty string and the whole line are tried.
    for (std::size_t n = 0; n <= line.size(); ++n) read_and_validate(line.substr(0, n));
    for (int round = 0; round < 2000; ++round) {
      std::string mutated = line;
      const int edits = 1 + static_cast<int>(random.below(4));
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = random.below(mutated.size());
        // The three edits are: replace a byte, delete it, or insert one, with replacement and
        // insertion drawn from kAlphabet.
        switch (random.below(3)) {
          // sizeof counts the terminating NUL, so subtracting one keeps it out of the draw.
          case 0: mutated[at] = kAlphabet[random.below(sizeof kAlphabet - 1)]; break;
          case 1: mutated.erase(at, 1); break;
          default: mutated.insert(at, 1, kAlphabet[random.below(sizeof kAlphabet - 1)]);
        }
        // Keeps the string non-empty, so the next below(mutated.size()) never gets zero.
        if (mutated.empty()) mutated = "{";
      }
      read_and_validate(mutated);
    }
  }
}

// --- images -------------------------------------------------------------------

std::vector<std::pair<std::string, Bytes>> every_format() {
  // One small valid file per format and variant, so damaged copies start from input each decoder
  // accepts.
  const Bytes& sample = test::sample_rgba();
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  return {
      {"png", test::png_rgba8(2, 2, sample)},
      {"png16", test::png_rgba16(1, 1, {1, 2, 3, 4})},
      {"jpeg", test::jpeg_grey(16, 16, 77)},
      {"gif", test::gif_2x2()},
      {"webp", test::webp_lossless(2, 2, sample)},
      {"webp-animation", test::webp_animation(2, 2, sample, Bytes(16, 9))},
      {"tiff", test::tiff_rgba8_unassociated(2, 2, sample)},
      {"tiff16", test::tiff_grey16(2, 1, {1, 2})},
      {"dds", test::dds_bgra32(2, 2, sample)},
      {"dxt5", test::dds_dxt5_one_block(1, 2, 3, 4, 5, 6)},
      {"bmp", test::bmp_24(2, 2, rgb)},
      {"ico-png", test::ico_with_png(test::png_rgba8(2, 2, sample), 2, 2)},
      {"ico-bmp", test::ico_with_bmp24_and_mask(2, 2, rgb, {true, false, true, false})},
      {"hdr", test::hdr_flat(2, 1, {0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f})},
      {"hdr-rle", test::hdr_flat(8, 1, std::vector<float>(24, 0.5f))},
      {"bmp-rle8", test::bmp_rle(8, 4, 2, {0, 0, 0, 255, 0, 0}, {0, 3, 1, 0, 1, 0, 1, 1, 0, 0, 4, 1, 0, 1})},
      {"bmp-rle4", test::bmp_rle(4, 5, 1, {0, 0, 0, 255, 0, 0}, {5, 0x10, 0, 1})},
      {"tiff-float", test::tiff_float32(2, 2, 4, std::vector<float>(16, 0.5f))},
      {"tiff-float-tiled", test::tiff_float32(3, 2, 1, std::vector<float>(6, 0.5f), 16)},
      {"exr", test::exr_half(2, 1, {0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f})},
      {"qoi", test::qoi_rgba(2, 2, sample)},
      {"pnm", test::bytes_of("P3 1 1 255 1 2 3")},
      {"pam", test::bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nENDHDR\n\x05")},
      {"farbfeld", test::farbfeld(1, 1, {1, 2, 3, 4})},
  };
}

// A decoded icon must hold exactly width * height * 4 bytes; a 2x2 image, for example, needs 16. A
// refusal must carry a text.
void decode(const Bytes& bytes) {
  Result<RgbaIcon> icon = decode_image_by_signature(bytes.data(), bytes.size());
  if (icon) {
    EXPECT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
  } else {
    EXPECT_FALSE(icon.error().empty());
  }
}

// Lengths from 0 up to size minus 1, so every proper prefix is tried and the complete file is not.
TEST(HostileImages, EveryTruncationOfEveryFormatIsRefusedOrDecoded) {
  for (const auto& [name, bytes] : every_format()) {
    SCOPED_TRACE(name);
    for (std::size_t n = 0; n < bytes.size(); ++n)
      decode(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
  }
}

// 1500 rounds per format, each with one to six edits drawn from the one shared generator.
TEST(HostileImages, ByteMutationsOfEveryFormatAreRefusedOrDecoded) {
  Random random;
  for (const auto& [name, bytes] : every_format()) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 1500; ++round) {
      Bytes mutated = bytes;
      const int edits = 1 + static_cast<int>(random.below(6));
      for (int e = 0; e < edits; ++e) {
        // Leave the signature alone most of the time so the format's own decoder is reached.
        const std::size_t start = mutated.size() > 8 && random.below(8) != 0 ? 4 : 0;
        const std::size_t at = start + random.below(mutated.size() - start);
        // The edits are: a random byte, a single flipped bit, an extreme value 0xFF or 0x00, or an
        // inserted random byte.
        switch (random.below(4)) {
          case 0: mutated[at] = static_cast<std::uint8_t>(random.next()); break;
          case 1: mutated[at] ^= static_cast<std::uint8_t>(1u << random.below(8)); break;
          case 2: mutated[at] = random.below(2) ? 0xFF : 0x00; break;
          default:
            mutated.insert(mutated.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random.next()));
        }
      }
      decode(mutated);
    }
  }
}

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_le16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct ForgedCase {
  const char* name;
  std::function<Bytes()> make;
};
void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

class HostileForgedSizes : public testing::TestWithParam<ForgedCase> {};

// Only the refusal is checked here, not its text.
TEST_P(HostileForgedSizes, AreRefusedBeforeAllocating) {
  const Bytes bytes = GetParam().make();
  Result<RgbaIcon> icon = decode_image_by_signature(bytes.data(), bytes.size());
  EXPECT_FALSE(icon);
}

// The offset is 8 + 8 + 1 + 6 + 1 = 24: the name "channels", one byte, the type name "chlist", one
// byte. The assertion on bytes 8 to 16 confirms the layout before the size is overwritten.
TEST(HostileForgedSizesExr, AttributeSizeIsCheckedAgainstTheFile) {
  Bytes b = test::exr_half(1, 1, {0, 0, 0, 0});
  const std::size_t at = 8 + std::string_view("channels").size() + 1 + std::string_view("chlist").size() + 1;
  ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 16), "channels");
  put_le32(b, at, 0x7FFFFFF0);
  Result<RgbaIcon> icon = decode_image_by_signature(b.data(), b.size());
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "OpenEXR: attribute larger than the file");
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileForgedSizes,
    testing::Values(
        ForgedCase{"PngHeaderWithValidChecksum",
                   [] {
                     // Width and height are set to 0x7FFFFFFF each, and the CRC over the chunk
                     // type and its 13 data bytes (17 bytes from offset 12) is recomputed and
                     // stored. The checksum still matches, so only the size can be what gets
                     // refused.
                     Bytes b = test::png_rgba8(1, 1, {1, 2, 3, 4});
                     put_be32(b, 16, 0x7FFFFFFF);
                     put_be32(b, 20, 0x7FFFFFFF);
                     put_be32(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
                     return b;
                   }},
        ForgedCase{"PngJustBelowSideLimit",
                   [] {
                     // 65000 by 65000 is 4,225,000,000 pixels, and it is expected to be refused
                     // even with a matching checksum.
                     Bytes b = test::png_rgba8(1, 1, {1, 2, 3, 4});
                     put_be32(b, 16, 65000);
                     put_be32(b, 20, 65000);
                     put_be32(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
                     return b;
                   }},
        ForgedCase{"GifScreenAndFrame",
                   [] {
                     // Both the screen size and the first frame's size are set to 0xFFFF by
                     // 0xFFFF.
                     Bytes b = test::gif_2x2();
                     put_le16(b, 6, 0xFFFF);
                     put_le16(b, 8, 0xFFFF);
                     put_le16(b, 38, 0xFFFF);
                     put_le16(b, 40, 0xFFFF);
                     return b;
                   }},
        ForgedCase{"BmpHeader",
                   [] {
                     // Width and height are both set to 0x7FFFFFFF while the pixel data stays at
                     // 12 bytes.
                     Bytes b = test::bmp_24(2, 2, Bytes(12, 0));
                     put_le32(b, 18, 0x7FFFFFFF);
                     put_le32(b, 22, 0x7FFFFFFF);
                     return b;
                   }},
        ForgedCase{"QoiHeader",
                   [] {
                     // 60000 by 60000 in the header, with the data of a 2x2 image behind it.
                     Bytes b = test::qoi_rgba(2, 2, test::sample_rgba());
                     put_be32(b, 4, 60000);
                     put_be32(b, 8, 60000);
                     return b;
                   }},
        ForgedCase{"DdsHeader",
                   [] {
                     // All-ones width and height.
                     Bytes b = test::dds_dxt5_one_block(1, 2, 3, 4, 5, 6);
                     put_le32(b, 12, 0xFFFFFFFF);
                     put_le32(b, 16, 0xFFFFFFFF);
                     return b;
                   }},
        ForgedCase{"DdsWithinLimitButNoData",
                   [] {
                     // 4096 by 4096 while the file carries only one block, so the refusal must
                     // come from the missing data.
                     Bytes b = test::dds_dxt5_one_block(1, 2, 3, 4, 5, 6);
                     put_le32(b, 12, 4096);
                     put_le32(b, 16, 4096);
                     return b;
                   }},
        ForgedCase{"IcoDirectoryOutsideFile",
                   [] {
                     // The directory's 32-bit field at offset 18 is pointed far past the end of
                     // the file.
                     Bytes b = test::ico_with_png(test::png_rgba8(1, 1, {1, 2, 3, 4}), 1, 1);
                     put_le32(b, 18, 0xFFFFFFF0);
                     return b;
                   }},
        ForgedCase{
            "IcoBmpHeight",
            [] {
              // Two 32-bit fields at offsets 26 and 30 are given values near the largest signed
              // 32-bit number, over an all-zero image and mask.
              Bytes b = test::ico_with_bmp24_and_mask(2, 2, Bytes(12, 0), {false, false, false, false});
              put_le32(b, 22 + 4, 0x7FFFFFFF);
              put_le32(b, 22 + 8, 0x7FFFFFFE);
              return b;
            }},
        ForgedCase{"WebPLosslessHeader",
                   [] {
                     Bytes b = test::webp_lossless(2, 2, test::sample_rgba());
                     // VP8L: 14-bit width-1 and height-1 after the 0x2F signature byte.
                     b[21] = 0xFF;
                     b[22] = 0xFF;
                     b[23] = 0xFF;
                     b[24] = 0x0F;
                     return b;
                   }},
        ForgedCase{
            "FarbfeldHeader",
            [] { return test::bytes_of(std::string("farbfeld\x00\x00\x10\x00\x00\x00\x10\x00", 16)); }},
        ForgedCase{
            "PamHeader",
            [] { return test::bytes_of("P7\nWIDTH 4096\nHEIGHT 4096\nDEPTH 4\nMAXVAL 65535\nENDHDR\n"); }},
        ForgedCase{"PbmPlainHeader", [] { return test::bytes_of("P1 4096 4096 "); }},
        ForgedCase{
            "HdrHeader",
            [] { return test::bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 60000 +X 60000\n"); }},
        ForgedCase{"ExrAttributeSize",
                   [] {
                     // Same forged size as AttributeSizeIsCheckedAgainstTheFile, here only checked
                     // for refusal.
                     Bytes b = test::exr_half(1, 1, {0, 0, 0, 0});
                     // The first attribute's size follows its name and type name.
                     const std::size_t at =
                         8 + std::string_view("channels").size() + 1 + std::string_view("chlist").size() + 1;
                     put_le32(b, at, 0x7FFFFFF0);
                     return b;
                   }},
        ForgedCase{"ExrTruncatedAfterMagic", [] { return Bytes{0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvale::tray
