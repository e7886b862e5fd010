/*
 * Checks normalize_replay_payload on compacted JSON. A bare array is wrapped in an object with
 * empty console, meta and network members. An object gives a payload when its last rrweb member,
 * or else its events member, is an array. The output keeps top-level keys in sorted order, holds a
 * repeated key once with its last value, and copies events into rrweb when rrweb is absent or
 * null. Each output is also checked to be JSON.
 */
#include "replay_payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace norvale::shell {
namespace {

TEST(NormalizeReplayPayload, TurnsRecordingsIntoPayloads) {
  struct Case {
    const char* name;
    const char* input;
    const char* payload;  // nullptr: not a recording
  };
  // Strings holding "}]" or an escaped quote check that a member's end is not taken from
  // characters inside a string.
  const Case cases[] = {
      {"bare array wrapped", R"([{"type":4}])",
       R"({"console":[],"meta":{},"network":[],"rrweb":[{"type":4}]})"},
      {"empty array is a recording", "[]", R"({"console":[],"meta":{},"network":[],"rrweb":[]})"},
      {"surrounding white space ignored", " \n[1] \t",
       R"({"console":[],"meta":{},"network":[],"rrweb":[1]})"},
      {"object with rrweb kept, keys sorted", R"({"meta":{"b":1,"a":2},"rrweb":[1]})",
       R"({"meta":{"b":1,"a":2},"rrweb":[1]})"},
      {"rrweb and events: events not copied", R"({"rrweb":[1],"events":[2]})",
       R"({"events":[2],"rrweb":[1]})"},
      {"events copied into rrweb", R"({"z":0,"events":[{"t":"}]"}]})",
       R"({"events":[{"t":"}]"}],"rrweb":[{"t":"}]"}],"z":0})"},
      {"null rrweb replaced by events", R"({"rrweb":null,"events":[3]})", R"({"events":[3],"rrweb":[3]})"},
      {"repeated key keeps last", R"({"rrweb":1,"rrweb":[5]})", R"({"rrweb":[5]})"},
      {"repeated key last not array", R"({"rrweb":[5],"rrweb":1})", nullptr},
      {"escaped key decoded", R"({"rr\u0077eb":[1]})", R"({"rrweb":[1]})"},
      {"keys of nested objects are not the top level's", R"({"x":{"rrweb":[1]},"events":[2]})",
       R"({"events":[2],"rrweb":[2],"x":{"rrweb":[1]}})"},
      {"key with an escaped quote sorts decoded", R"({"rrweb":[],"a\"":1})", R"({"a\"":1,"rrweb":[]})"},
      {"escaped quote in value", R"({"rrweb":["a\"]"],"x":"\\"})", R"({"rrweb":["a\"]"],"x":"\\"})"},
      {"events object is not", R"({"events":{}})", nullptr},
      {"empty object is not", "{}", nullptr},
      {"text is not", R"("rrweb")", nullptr},
      {"number is not", "42", nullptr},
      {"true is not", "true", nullptr},
      {"null is not", "null", nullptr},
  };
  for (const auto& c : cases) {
    auto json = compact_strict_json(c.input);
    ASSERT_TRUE(json) << c.name;
    // Each input goes through compact_strict_json first, as a recording read does, so rows may use
    // white space and escapes freely.
    auto payload = normalize_replay_payload(std::move(*json));
    if (c.payload == nullptr) {
      EXPECT_FALSE(payload) << c.name;
      continue;
    }
    ASSERT_TRUE(payload) << c.name;
    EXPECT_EQ(payload->json, c.payload) << c.name;
    // nlohmann::json::accept checks the output on its own, apart from the text comparison above.
    EXPECT_TRUE(nlohmann::json::accept(payload->json)) << c.name;
  }
}

}  // namespace
}  // namespace norvale::shell
