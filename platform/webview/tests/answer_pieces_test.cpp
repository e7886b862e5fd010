// Big answers: ASCII escaping that JSON.parse reads back as the same value,
// and the pieces the page pulls them in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "answer_pieces.h"
#include "ascii_json.h"

namespace norvale::webview {
namespace {

using nlohmann::json;

std::string escaped(std::string text) {
  escape_non_ascii_json(text);
  return text;
}

TEST(AsciiJson, EscapesEveryNonAsciiCharacterAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"a":[1,"x\n"]})", R"({"a":[1,"x\n"]})"},
      {"\"\xC3\xA9\"", R"("\u00e9")"},                // two bytes
      {"\"\xE5\xBD\x95\"", R"("\u5f55")"},            // three
      {"\"\xF0\x9F\x98\x80\"", R"("\ud83d\ude00")"},  // four: a surrogate pair
      {"\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"", R"("\uffff\udbff\udfff")"},
      {"\"\xFF\"", R"("\ufffd")"},                                // not UTF-8
      {"\"\xC3\"", R"("\ufffd")"},                                // cut short
      {"\"\xC0\x80\"", R"("\ufffd\ufffd")"},                      // overlong
      {"\"\xED\xA0\x80\"", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\"\xF4\x90\x80\x80\"", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\"\xE2\x82\"", R"("\ufffd")"},                            // a start broken off: one
      {"\"\xF0\x9F\x98!\"", R"("\ufffd!")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.in), c.out) << c.in;
    EXPECT_EQ(ascii_json_size(c.in), c.out.size()) << c.in;
  }
}

TEST(AsciiJson, AsciiTextIsNotCopiedAndEscapedTextParsesToTheSameValue) {
  std::string ascii(100, 'x');
  const char* before = ascii.data();
  escape_non_ascii_json(ascii);
  EXPECT_EQ(ascii.data(), before);

  const std::string text = "{\"k\xC3\xA9y\":[\"\xE5\xBD\x95 \\\" \xF0\x9F\x98\x80\",\"plain\"],\"n\":-1.5e3}";
  EXPECT_EQ(json::parse(escaped(text)), json::parse(text));
}

// Pulls every piece of `header`'s answer in the order given.
std::string pull_all(AnswerPieces& pieces, const std::string& header, const std::vector<std::size_t>& order) {
  const std::string token = header.substr(AnswerPieces::kHeader.size(), header.find(' ', 8) - 8);
  std::vector<std::string> got(order.size());
  for (std::size_t index : order) {
    auto piece = pieces.piece("#piece " + token + " " + std::to_string(index));
    EXPECT_TRUE(piece) << index;
    if (piece) got[index] = *piece;
  }
  std::string whole;
  for (const auto& piece : got) whole += piece;
  return whole;
}

TEST(AnswerPieces, PiecesCutBetweenCharactersJoinToTheAnswerInAnyOrder) {
  // Units of 19 bytes put the piece boundaries inside an escape, on a lead
  // byte and inside three- and four-byte characters.
  std::string text = "\"";
  for (int i = 0; i < 250000; ++i) text += "a\\u00e9 \xC3\xA9\xE5\xBD\x95\xF0\x9F\x98\x80\\\"";
  text += '"';
  AnswerPieces pieces;
  const std::string header = pieces.keep(text);
  EXPECT_EQ(header, "#pieces 1 5");
  const std::string whole = pull_all(pieces, header, {4, 0, 2, 1, 3});
  for (unsigned char byte : whole) ASSERT_LT(byte, 0x80);
  EXPECT_EQ(json::parse(whole), json::parse(text));
  EXPECT_EQ(pieces.size(), 0u);  // forgotten once every piece went out
}

TEST(AnswerPieces, RefusesWhatWasNotKeptOrWasAlreadySent) {
  AnswerPieces pieces;
  const std::string header = pieces.keep(std::string(AnswerPieces::kPieceBytes + 10, ' '));
  EXPECT_EQ(header, "#pieces 1 2");
  for (const char* pull : {"#piece 2 0", "#piece 1 2", "#piece 1", "#piece 1 -1", "#piece 1 0 ",
                           "#piece  1 0", "#piece 1 0x", "#pieces 1 0", "#piece 18446744073709551616 0"})
    EXPECT_FALSE(pieces.piece(pull)) << pull;
  EXPECT_TRUE(pieces.piece("#piece 1 0"));
  EXPECT_FALSE(pieces.piece("#piece 1 0"));
  EXPECT_EQ(pieces.size(), 1u);

  // A new document cannot pull what the old one was answered.
  const std::string second = pieces.keep(std::string(AnswerPieces::kPieceBytes * 2, ' '));
  EXPECT_EQ(second, "#pieces 2 2");
  pieces.clear();
  EXPECT_FALSE(pieces.piece("#piece 2 0"));
  EXPECT_FALSE(pieces.piece("#piece 1 1"));
}

}  // namespace
}  // namespace norvale::webview
