// The one JSON writer: string literals and values.
#include "norvale/common/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "norvale/common/unicode.h"

namespace norvale {
namespace {

TEST(JsonStringLiteral, EscapesQuotesBackslashesAndControlsOnly) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7F\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"/\x7F\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string_literal(c.text), c.literal);
    // What JSON.parse reads back is the text.
    EXPECT_EQ(nlohmann::json::parse(c.literal).get<std::string>(), c.text);
  }
}

// Texts from outside (paths, library messages) may hold bytes that are not
// UTF-8; the literal holds what the common rule makes of them.
TEST(JsonStringLiteral, BytesThatAreNotUtf8AreRepairedByTheCommonRule) {
  for (const std::string bad : {"\xFF", "a\xE2\x82z", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98"}) {
    EXPECT_EQ(json_string_literal(bad), json_string_literal(to_utf8_lossy(bad)));
    EXPECT_TRUE(is_valid_utf8(json_string_literal(bad)));
  }
}

TEST(JsonText, ValuesAreCompactWithSortedKeysAndStringsAsTheLiteralWritesThem) {
  const nlohmann::json value = {{"zeta", {1, -7, 1.5, true, nullptr}},
                                {"alpha", {{"b", "x\ny"}, {"a", nlohmann::json::object()}}},
                                {"mid", "caf\xC3\xA9 \xE2\x82"}};
  EXPECT_EQ(json_text(value), R"({"alpha":{"a":{},"b":"x\ny"},"mid":)" +
                                  json_string_literal("caf\xC3\xA9 \xE2\x82") +
                                  R"(,"zeta":[1,-7,1.5,true,null]})");
  EXPECT_EQ(json_text(nlohmann::json(42)), "42");
  EXPECT_EQ(json_text(nlohmann::json("\xFF\xFE")), json_string_literal("\xFF\xFE"));
  EXPECT_EQ(json_text(nlohmann::json()), "null");
}

}  // namespace
}  // namespace norvale
