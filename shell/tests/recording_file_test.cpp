/*
 * Tests the strict JSON reading behind recording files. compact_strict_json validates a text,
 * drops white space between tokens and notes the members of a top-level object.
 * read_recording_file also checks that the bytes are UTF-8, and sorts failures into read_fail,
 * which carries a message, and parse_fail. Its result feeds normalize_replay_payload, so the last
 * tests follow a file from disk to a replay payload. Conformance cases come from a JSON test suite
 * folder; the rest are tables of texts and expected outcomes.
 */
#include "recording_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "norvale/test_support/scratch_folder.h"
#include "replay_payload.h"

namespace norvale::shell {
namespace {

namespace fs = std::filesystem;

// Every y_ case of the JSON test suite is one strict value and every n_ case
// is not; the reader must agree (i_ cases may go either way).
TEST(StrictJson, AgreesWithTheJsonTestSuite) {
  // The suite folder is fixed at build time. A missing folder fails here, and the count check at
  // the end catches a folder holding almost no cases.
  const fs::path suite = fs::path(NORVALE_CONFORMANCE_DIR) / "json/test_parsing";
  ASSERT_TRUE(fs::is_directory(suite)) << suite;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    // The first letter of the file name alone sets the expectation; i_ and any other files are
    // skipped.
    if (name[0] != 'y' && name[0] != 'n') continue;
    RecordingRead read = read_recording_file(entry.path());
    const bool accepted = read.outcome == RecordingRead::Outcome::ok;
    EXPECT_EQ(accepted, name[0] == 'y') << name;
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

TEST(StrictJson, RefusesWhatRecordingsMustNotHold) {
  // nested(n) gives n opening then n closing brackets, so the rows below put the depth limit
  // between 127 and 128.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[]", false},
      {"two values", "[] []", false},
      {"127 levels", nested(127), true},
      {"128 levels", nested(128), false},
      {"127 levels of objects",
       [] {
         // 126 objects around one array make 127 levels, so objects and arrays count toward the
         // same limit.
         std::string s;
         for (int i = 0; i < 126; ++i) s += R"({"a":)";
         s += "[]";
         for (int i = 0; i < 126; ++i) s += "}";
         return s;
       }(),
       true},
      {"lone number", "42", true},
      {"empty", "", false},
      {"only white space", " \n", false},
      {"form feed is not JSON white space", "\f[]", false},
      {"trailing comma", "[1,]", false},
      {"leading zero", "[01]", false},
      {"unescaped control", "[\"a\tb\"]", false},
      {"bad escape", R"(["\x"])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_strict_json(c.text).has_value(), c.valid) << c.name;
  }
}

TEST(StrictJson, CompactsWhiteSpaceBetweenTokensOnlyAndNotesTheTopLevelMembers) {
  auto json = compact_strict_json(
      " { \"a b\" : [ 1 , \"x  y\" , { \"k\" : 0 } , [ ] , -0.5e+3 ] ,\n\t\"t\" : true ,"
      " \"\\u0074\\ud800\" : \"\\ud800\" , \"t\":{ } } \r\n");
  ASSERT_TRUE(json);
  // Strings stay as written, a lone surrogate's escape too.
  EXPECT_EQ(json->text, R"({"a b":[1,"x  y",{"k":0},[],-0.5e+3],"t":true,"\u0074\ud800":"\ud800","t":{}})");
  struct Noted {
    std::string key, value;
    bool operator==(const Noted&) const = default;
  };
  std::vector<Noted> noted;
  for (const auto& member : json->members) noted.push_back({member.key, std::string(json->value_of(member))});
  const std::vector<Noted> expected = {{"a b", R"([1,"x  y",{"k":0},[],-0.5e+3])"},
                                       {"t", "true"},
                                       {"t\xEF\xBF\xBD", R"("\ud800")"},
                                       {"t", "{}"}};
  EXPECT_EQ(noted, expected);

  // Arrays, strings and numbers are valid but note no members, even an array that holds an object.
  for (const char* not_an_object : {R"([{"a":1}])", R"("a")", "1"}) {
    auto other = compact_strict_json(not_an_object);
    ASSERT_TRUE(other) << not_an_object;
    EXPECT_TRUE(other->members.empty()) << not_an_object;
  }
}

TEST(RecordingFile, ReportsReadFailuresWithReasons) {
  test::ScratchFolder dir("recording");
  std::ofstream(dir / "bad-utf8.json", std::ios::binary) << "[\"\xC3\x28\"]";
  std::ofstream(dir / "events.json") << R"({ "events" : [ {"type": 2} ] })";

  // The messages are the system's error texts for a missing path and for a directory.
  RecordingRead missing = read_recording_file(dir / "missing.json");
  EXPECT_EQ(missing.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(missing.message, "No such file or directory");

  RecordingRead folder = read_recording_file(dir.path());
  EXPECT_EQ(folder.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(folder.message, "Is a directory");

  RecordingRead bad = read_recording_file(dir / "bad-utf8.json");
  EXPECT_EQ(bad.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(bad.message, "stream did not contain valid UTF-8");

  RecordingRead events = read_recording_file(dir / "events.json");
  ASSERT_EQ(events.outcome, RecordingRead::Outcome::ok);
  // The spaced object is compacted, and its events array is copied into an added rrweb member.
  auto payload = normalize_replay_payload(std::move(events.json));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->json, R"({"events":[{"type":2}],"rrweb":[{"type":2}]})");
}

// The UTF-8 check goes with the JSON check in one pass; a text that is not
// UTF-8 is a read failure wherever its JSON goes wrong, before or after.
TEST(RecordingFile, TextThatIsNotUtf8FailsTheReadWhereverTheJsonGoesWrong) {
  test::ScratchFolder dir("recording-utf8");
  struct Case {
    const char* name;
    std::string text;
    RecordingRead::Outcome outcome;
  };
  // A byte that is not UTF-8 gives read_fail even when a JSON fault comes first or the depth limit
  // is passed. Valid UTF-8 in the wrong place gives parse_fail.
  const Case cases[] = {
      {"not UTF-8 after a JSON fault", "[1,,\"\xFF\"]", RecordingRead::Outcome::read_fail},
      {"not UTF-8 before any JSON", "\xFF[]", RecordingRead::Outcome::read_fail},
      {"a character cut short at the end", "[\"a\xE2\x82", RecordingRead::Outcome::read_fail},
      {"a lead byte after the value", "[1]\xC3", RecordingRead::Outcome::read_fail},
      {"not UTF-8 past the depth bound", std::string(128, '[') + "\"\xC0\xAF\"",
       RecordingRead::Outcome::read_fail},
      {"UTF-8 after the value", "[1]\xC3\xA9", RecordingRead::Outcome::parse_fail},
      {"UTF-8 outside a string", "[\xC3\xA9]", RecordingRead::Outcome::parse_fail},
      {"UTF-8 in a string never closed", "[\"\xC3\xA9", RecordingRead::Outcome::parse_fail},
      {"UTF-8 in a string", "[\"\xC3\xA9\"]", RecordingRead::Outcome::ok},
  };
  for (const Case& c : cases) {
    // trunc rewrites the one file for each case, so a shorter text keeps no bytes of the case
    // before it.
    std::ofstream(dir / "case.json", std::ios::binary | std::ios::trunc) << c.text;
    const RecordingRead read = read_recording_file(dir / "case.json");
    EXPECT_EQ(read.outcome, c.outcome) << c.name;
    if (c.outcome == RecordingRead::Outcome::read_fail) {
      EXPECT_EQ(read.message, "stream did not contain valid UTF-8") << c.name;
    }
  }
}

TEST(RecordingFile, WrapsAnArrayWithoutCopyingIt) {
  test::ScratchFolder dir("recording-array");
  const fs::path file = dir / "array.json";
  // 1 << 20 is 1048576 spaces before the array, and compaction keeps only [1,2,3].
  std::ofstream(file) << std::string(1 << 20, ' ') << "[1,2,3]";
  RecordingRead read = read_recording_file(file);
  ASSERT_EQ(read.outcome, RecordingRead::Outcome::ok);
  const char* before = read.json.text.data();
  auto payload = normalize_replay_payload(std::move(read.json));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->json, R"({"console":[],"meta":{},"network":[],"rrweb":[1,2,3]})");
  // The same data pointer shows that the wrapper was built in the read buffer that was moved in,
  // not in a new string.
  EXPECT_EQ(payload->json.data(), before);
}

}  // namespace
}  // namespace norvale::shell
