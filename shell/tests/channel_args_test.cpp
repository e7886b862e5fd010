/*
 * Tests for the helpers that turn page-channel arguments into text. value_text and replay_id_text
 * print a JSON string as it stands and any other value as compact JSON. import_key_arg takes a
 * bare string or an object's "key" string. replay_target_for builds the replay route's query from
 * an options object.
 */
#include "channel_args.h"

#include <gtest/gtest.h>

namespace norvale::shell {
namespace {

TEST(ValueText, TextsAsTheyStandOthersAsCompactJson) {
  // A null pointer, meaning an absent argument, gives no text at all, while a JSON null gives
  // "null".
  EXPECT_FALSE(value_text(nullptr));
  // Object keys come out sorted and without spaces, so {"b":1,"a":[1, 2]} prints as
  // {"a":[1,2],"b":1}.
  const std::pair<Json, std::string> cases[] = {
      {"a b", "a b"},    {"", ""},
      {nullptr, "null"}, {true, "true"},
      {42, "42"},        {-7, "-7"},
      {1.5, "1.5"},      {Json::parse(R"({"b":1,"a":[1, 2]})"), R"({"a":[1,2],"b":1})"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(value_text(&value), text) << value.dump();
    EXPECT_EQ(replay_id_text(&value), text) << value.dump();
  }
}

TEST(ImportKeyArg, TextOrObjectKeyOnly) {
  const std::pair<Json, std::optional<std::string>> cases[] = {
      {"imp_1", "imp_1"},
      {Json::parse(R"({"key":" imp_2 "})"), " imp_2 "},
      {Json::parse(R"({"importKey":"imp_3"})"), std::nullopt},
      {Json::parse(R"({"key":3})"), std::nullopt},
      {5, std::nullopt},
  };
  // Spaces around the key are kept, "importKey" is not read, and a non-string key gives no key.
  for (const auto& [value, key] : cases) EXPECT_EQ(import_key_arg(&value), key) << value.dump();
  EXPECT_FALSE(import_key_arg(nullptr));
}

TEST(ReplayTarget, BuildsQueryFromOptions) {
  // A non-object gives only standalone=1. An id that is null still gives id=null, while an empty
  // id is dropped. A non-string importKey is dropped too. id comes before importKey even when the
  // object lists importKey first.
  const std::pair<const char*, const char*> cases[] = {
      {"null", "/#/replay-session?standalone=1"},
      {"7", "/#/replay-session?standalone=1"},
      {R"({"id":42})", "/#/replay-session?standalone=1&id=42"},
      {R"({"id":"a b"})", "/#/replay-session?standalone=1&id=a%20b"},
      {R"({"id":null})", "/#/replay-session?standalone=1&id=null"},
      {R"({"id":"","importKey":5})", "/#/replay-session?standalone=1"},
      {R"({"importKey":"imp_1"})", "/#/replay-session?standalone=1&importKey=imp_1"},
      {R"({"importKey":"imp_1","id":"x"})", "/#/replay-session?standalone=1&id=x&importKey=imp_1"},
  };
  for (const auto& [options, target] : cases) {
    const Json value = Json::parse(options);
    EXPECT_EQ(replay_target_for(&value), target) << options;
  }
  EXPECT_EQ(replay_target_for(nullptr), "/#/replay-session?standalone=1");
  EXPECT_EQ(import_replay_target("imp_9"), "/#/replay-session?standalone=1&importKey=imp_9");
}

}  // namespace
}  // namespace norvale::shell
