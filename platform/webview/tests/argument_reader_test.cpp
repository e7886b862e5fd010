// The reader of page arguments: the same values as the JSON library reads
// (number kinds included), in one piece or cut anywhere, and page text made
// UTF-8 the web platform's way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "argument_reader.h"

namespace norvale::webview::detail {
namespace {

using nlohmann::json;

// Every piece goes to one reader in order. What `read` returns is ignored here, so only `finish`
// decides between a value and nothing.
std::optional<json> read_in(const std::vector<std::string_view>& pieces) {
  ArgumentReader reader;
  for (auto piece : pieces) reader.read(piece);
  return reader.finish();
}

std::optional<json> read_whole(std::string_view text) { return read_in({text}); }

// Equal values of equal kinds all the way down (1, 1u and 1.0 are equal
// values to the library, but not the same reading).
bool same(const json& a, const json& b) {
  // Comparing kinds first keeps apart unsigned, signed and floating numbers, which == alone would
  // take as equal.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are looked up in `b`, so key order does not matter. The equal sizes make it a match
    // both ways.
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !same(*it, b[it.key()])) return false;
    return true;
  }
  return a == b;
}

// The numbers sit on the edges of the kinds. 18446744073709551615 is the largest unsigned 64-bit
// value and one more must leave that kind. -9223372036854775808 is the smallest signed value.
// 4.9e-324 is the smallest double above zero. Repeated keys, escapes and whitespace around the
// value are also tested.
const char* const kValid[] = {
    "0",
    "-0",
    "1",
    "-1",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "1.5",
    "-0.25e-3",
    "2E+10",
    "1e308",
    "4.9e-324",
    "123456789012345678901234567890",
    "true",
    "false",
    "null",
    " \t\r\n[ ] ",
    "{}",
    "[[],{},[[]]]",
    R"({"a":1,"b":[true,null,"x"]})",
    R"({"a":1,"a":2})",
    R"("\"\\\/\b\f\n\r\t")",
    R"("\u0041\u00e9\u5f55\ud83d\ude00")",
    "\"plain \xC3\xA9 \xE5\xBD\x95 \xF0\x9F\x98\x80\"",
    R"({"k\u00e9y":{"nested":[1,-2,3.5,"s"]}})",
    R"(["\u0000", "a\u001fb"])",
};

TEST(ArgumentReader, ReadsWhatTheJsonLibraryReads) {
  for (const char* text : kValid) {
    auto got = read_whole(text);
    ASSERT_TRUE(got) << text;
    EXPECT_TRUE(same(*got, json::parse(text))) << text << " read as " << got->dump();
  }
}

TEST(ArgumentReader, RefusesWhatIsNotOneJsonValue) {
  // Each text breaks one rule: nothing at all, a leading zero, a sign or dot with no digits, words
  // the grammar lacks, doubles out of range, stray commas or brackets, unescaped control
  // characters in a string, or text after the one value.
  const char* const invalid[] = {
      "",
      " ",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "1e400",
      "-1e400",
      "nul",
      "tru",
      "True",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{,}",
      "{\"a\"}",
      "{\"a\" 1}",
      "{a:1}",
      "{'a':1}",
      "[1 2]",
      "[",
      "]",
      "{",
      "}",
      "[}",
      "{]",
      "\"open",
      "\"bad \\x escape\"",
      "\"\\u12G4\"",
      "\"\\u12\"",
      "\"tab\there\"",
      "\"line\nbreak\"",
      "1 2",
      "[] []",
      "\xEF\xBB\xBF[]",
      "[1]x",
      "nullnull",
  };
  for (const char* text : invalid) EXPECT_FALSE(read_whole(text)) << text;
}

TEST(ArgumentReader, NumbersOutsideTheDoubleRange) {
  // Values too small for a double become zeros and keep their sign. Values too large are refused.
  auto tiny = read_whole("[1e-400,-2.5e-999]");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->dump(), "[0.0,-0.0]");
  // The exponent is judged together with the digits before it, so 0.0001e309 fits but 1000e306
  // does not.
  EXPECT_TRUE(read_whole("0.0001e309"));  // 1e305
  EXPECT_FALSE(read_whole("1000e306"));   // 1e309
}

TEST(ArgumentReader, NestingUpToTheBound) {
  // nested(2) is "[[]]". Exactly kMaxArgumentNesting levels pass, one more fails, and 100000
  // unclosed brackets must also come back as nothing.
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read_whole(nested(kMaxArgumentNesting)));
  EXPECT_FALSE(read_whole(nested(kMaxArgumentNesting + 1)));
  EXPECT_FALSE(read_whole(std::string(100000, '[')));
}

// Lone surrogates, as JSON.stringify writes them for text cut inside an
// emoji, and bytes that are not UTF-8 become U+FFFD, one for each maximal
// malformed sequence (as the WHATWG decoder makes them).
TEST(ArgumentReader, PageTextBecomesUtf8TheWebPlatformsWay) {
  // U+FFFD in UTF-8. In the case with two high surrogates, only the first becomes U+FFFD; the
  // second still pairs with the low one into a single four-byte character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"("\ud800")", fffd},
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\udc00x")", fffd + "x"},
      {R"("\ude00\ud83d")", fffd + fffd},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"\"\xC3\"", fffd},
      {"\"\xC3x\"", fffd + "x"},
      {"\"\xF0\x9F\x98\"", fffd},
      {"\"\xF0\x9F\x98\\n\"", fffd + "\n"},
      {"\"\xFF\xC0\xAF\"", fffd + fffd + fffd},
      {"\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    auto got = read_whole(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(got->get<std::string>(), c.out) << c.in;
    // The same text as an object key must get the same conversion as a string value.
    auto as_key = read_whole("{" + c.in + ":1}");
    ASSERT_TRUE(as_key) << c.in;
    EXPECT_EQ(as_key->begin().key(), c.out) << c.in;
  }
}

TEST(ArgumentReader, PiecesMayBeCutAnywhere) {
  const std::string text =
      "{\"k\\u00e9y\":[1,-2.5e-3,18446744073709551616,true,false,null,\"a\\\"\\\\\\u5f55\\ud83d\\ude00\\ud800 "
      "\xC3\xA9\xE5\xBD\x95\xF0\x9F\x98\x80\xED\xA0\x80\"],\"o\":{\"\":[]},\"n\":0}";
  const auto whole = read_whole(text);
  ASSERT_TRUE(whole);
  // Cuts run from 0 to size inclusive, so an empty first or last piece is tried. Cuts also land
  // inside escapes, numbers, literals and multi-byte characters.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string_view all(text);
    auto got = read_in({all.substr(0, cut), all.substr(cut)});
    ASSERT_TRUE(got) << cut;
    EXPECT_TRUE(same(*got, *whole)) << cut;
  }
  std::vector<std::string_view> bytes;
  // One-byte pieces put a boundary between every two bytes at once.
  for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
  auto byte_by_byte = read_in(bytes);
  ASSERT_TRUE(byte_by_byte);
  EXPECT_TRUE(same(*byte_by_byte, *whole));
}

TEST(ArgumentReader, BigStringInManyPieces) {
  std::string content;
  // Adds lines until the content reaches 3u << 20 = 3145728 bytes. The quotes and the two-byte
  // character make the dumped JSON carry escapes.
  for (int i = 0; content.size() < (3u << 20); ++i)
    content += "line " + std::to_string(i) + " \"q\" \xC3\xA9\n";
  const std::string text = json({{"content", content}, {"reveal", false}}).dump();
  ArgumentReader reader(text.size());
  for (std::size_t at = 0; at < text.size(); at += 65536)
    ASSERT_TRUE(reader.read(std::string_view(text).substr(at, 65536)));
  auto got = reader.finish();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["content"].get_ref<const std::string&>(), content);
  EXPECT_EQ((*got)["reveal"], false);
}

}  // namespace
}  // namespace norvale::webview::detail
