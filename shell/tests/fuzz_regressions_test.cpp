// Inputs the fuzzers found, kept as cases of the behaviour they broke.
#include <gtest/gtest.h>

#include <string>

#include "recording_file.h"
#include "replay_payload.h"

namespace norvale::shell {
namespace {

// A number, true, false or null as the last member of a recording object once
// ran on into the closing brace, and the payload was not JSON.
TEST(ReplayPayloadFuzzRegressions, ScalarLastMemberEndsAtTheClosingBrace) {
  struct Case {
    const char* name;
    const char* input;
    const char* payload;
  };
  const Case cases[] = {
      {"repeated number key after events", R"({"events":[{"t":1}],"b":2,"b":3})",
       R"({"b":3,"events":[{"t":1}],"rrweb":[{"t":1}]})"},
      {"true after rrweb", R"({"rrweb":[1],"z":true})", R"({"rrweb":[1],"z":true})"},
      {"null before rrweb in order", R"({"rrweb":[1],"n":null})", R"({"n":null,"rrweb":[1]})"},
      {"number with exponent", R"({"rrweb":[],"x":-1.5e3})", R"({"rrweb":[],"x":-1.5e3})"},
      {"spaced number", "{ \"rrweb\" : [ ] , \"x\" : 7 }", R"({"rrweb":[],"x":7})"},
  };
  for (const auto& c : cases) {
    auto json = compact_strict_json(c.input);
    ASSERT_TRUE(json) << c.name;
    auto payload = normalize_replay_payload(std::move(*json));
    ASSERT_TRUE(payload) << c.name;
    EXPECT_EQ(payload->json, c.payload) << c.name;
    EXPECT_TRUE(compact_strict_json(payload->json)) << c.name;
  }
}

}  // namespace
}  // namespace norvale::shell
