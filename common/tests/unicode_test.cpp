/*
 * Tests the UTF-8 helpers against case tables: validation, trimming by the Unicode White_Space
 * property, lossy repair, encoding and decoding at each length boundary, and counting code points.
 * Each lossy case is checked both whole, with to_utf8_lossy, and stepwise, with decode_utf8_lossy
 * and append_utf8. Both ways must give the same valid text.
 */
#include "norvale/common/unicode.h"

#include <gtest/gtest.h>

#include <string>

using norvale::count_code_points;
using norvale::is_valid_utf8;
using norvale::trim_unicode_white_space;

TEST(Utf8Validation, AcceptsWellFormedAndRefusesMalformed) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The refusals cover overlong forms, surrogates, values above U+10FFFF, a lone continuation byte
  // and a sequence cut off by the end. The NUL case is built with an explicit length so the zero
  // byte stays in the string.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii longer than a word", "hello, world, and more", true},
      {"two three and four byte forms", "\xC3\xA9\xE2\x80\x93\xF0\x9F\x98\x80", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at end", "abc\xE2\x80", false},
      {"invalid after ascii run", "abcdefgh\xFF", false},
      {"nul is valid", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(WhiteSpaceTrim, RemovesEveryWhiteSpaceCodePointAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only code points with the White_Space property are trimmed, so U+200B and the byte order mark
  // stay even though they sit at the ends.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85"
       "a b"
       "\xC2\xA0",
       "a b"},                               // NEL, NBSP
      {"\xE3\x80\x80zh\xE3\x80\x80", "zh"},  // ideographic space
      {"\xE1\x9A\x80\xE2\x80\x8A"
       "x"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "x"},
      {"\xE2\x80\xAF\xE2\x81\x9F"
       "y",
       "y"},  // U+202F, U+205F
      {"\xE2\x80\x8B"
       "z",
       "\xE2\x80\x8B"
       "z"},  // U+200B is not White_Space
      {"\xEF\xBB\xBF"
       " q",
       "\xEF\xBB\xBF q"},  // BOM is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(LossyUtf8, EachMaximalIllFormedSubsequenceBecomesOneReplacementCharacter) {
  // R is U+FFFD in UTF-8, as the encoding table below confirms.
  constexpr const char* R = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // The lead byte decides the run: C0 can never start a valid sequence, so C0 and AF each become
  // one R. E0 refuses 80 as its second byte, so each of its three bytes becomes its own R.
  const Case cases[] = {
      {"valid text is kept", "ok\xC3\xA9\xF0\x9F\x98\x80", "ok\xC3\xA9\xF0\x9F\x98\x80"},
      {"nul is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"lone bad byte",
       "/tmp/a\xFF"
       "b",
       std::string("/tmp/a") + R + "b"},
      {"two bad bytes", "\xFF\xFE", std::string(R) + R},
      {"sequence cut by the end", "abc\xE2\x80", std::string("abc") + R},
      {"sequence cut by ascii",
       "\xF0\x9F\x98"
       "x",
       std::string(R) + "x"},
      {"overlong lead stands alone", "\xC0\xAF", std::string(R) + R},
      {"second byte outside the lead's range", "\xE0\x80\x80", std::string(R) + R + R},
      {"surrogate", "\xED\xA0\x80", std::string(R) + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::string(R) + R + R + R},
      {"lone continuation bytes", "\x80\xBF", std::string(R) + R},
      {"a start broken off is one", "\xE2\x82", R},
      // The Unicode Standard's own example of maximal subparts.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       std::string("a") + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norvale::to_utf8_lossy(c.bytes), c.text) << c.name;
    EXPECT_TRUE(is_valid_utf8(norvale::to_utf8_lossy(c.bytes))) << c.name;
    // Stepping with decode_utf8_lossy, as the streaming readers do, spells
    // the same text.
    std::string stepped;
    // decode_utf8_lossy advances pos itself, so the loop has no increment and stops once every
    // byte has been consumed.
    for (std::size_t pos = 0; pos < c.bytes.size();)
      norvale::append_utf8(stepped, norvale::decode_utf8_lossy(c.bytes, pos));
    EXPECT_EQ(stepped, c.text) << c.name;
  }
}

TEST(Utf8Encoding, EveryLengthAtItsBoundsRoundTrips) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  // Each length is tested at its lowest and highest value, along with both sides of the surrogate
  // gap.
  const Case cases[] = {
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    norvale::append_utf8(out, c.code_point);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<std::uint32_t>(c.code_point);
    // Decoding must give the code point back and leave pos exactly at the end, with no byte left
    // over.
    std::size_t pos = 0;
    EXPECT_EQ(norvale::decode_utf8(out, pos), c.code_point);
    EXPECT_EQ(pos, out.size());
  }
}

// One ASCII, one two-byte and one four-byte character: 7 bytes, but 3 code points.
TEST(CodePointCount, CountsScalarsNotBytes) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}
