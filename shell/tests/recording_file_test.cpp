#include "recording_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "replay_payload.h"

namespace norvale::shell {
namespace {

namespace fs = std::filesystem;

// Every y_ case of the JSON test suite is one strict value and every n_ case
// is not; the reader must agree (i_ cases may go either way).
TEST(StrictJson, AgreesWithTheJsonTestSuite) {
  const fs::path suite = fs::path(NORVALE_CONFORMANCE_DIR) / "json/test_parsing";
  ASSERT_TRUE(fs::is_directory(suite)) << suite;
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != 'y' && name[0] != 'n') continue;
    RecordingRead read = read_recording_file(entry.path());
    const bool accepted = read.outcome == RecordingRead::Outcome::ok;
    EXPECT_EQ(accepted, name[0] == 'y') << name;
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

TEST(StrictJson, RefusesWhatRecordingsMustNotHold) {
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
    std::string text = c.text;
    EXPECT_EQ(compact_strict_json(text), c.valid) << c.name;
  }
}

TEST(StrictJson, CompactsWhiteSpaceBetweenTokensOnly) {
  std::string text = " { \"a b\" : [ 1 , \"x  y\" , { } , [ ] , -0.5e+3 ] ,\n\t\"t\" : true } \r\n";
  ASSERT_TRUE(compact_strict_json(text));
  EXPECT_EQ(text, R"({"a b":[1,"x  y",{},[],-0.5e+3],"t":true})");
}

TEST(RecordingFile, ReportsReadFailuresWithReasons) {
  const fs::path dir = fs::temp_directory_path() / ("norvale-recording-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bad-utf8.json", std::ios::binary) << "[\"\xC3\x28\"]";
  std::ofstream(dir / "events.json") << R"({ "events" : [ {"type": 2} ] })";

  RecordingRead missing = read_recording_file(dir / "missing.json");
  EXPECT_EQ(missing.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(missing.message, "No such file or directory");

  RecordingRead folder = read_recording_file(dir);
  EXPECT_EQ(folder.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(folder.message, "Is a directory");

  RecordingRead bad = read_recording_file(dir / "bad-utf8.json");
  EXPECT_EQ(bad.outcome, RecordingRead::Outcome::read_fail);
  EXPECT_EQ(bad.message, "stream did not contain valid UTF-8");

  RecordingRead events = read_recording_file(dir / "events.json");
  ASSERT_EQ(events.outcome, RecordingRead::Outcome::ok);
  auto payload = normalize_replay_payload(std::move(events.json));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->json, R"({"events":[{"type":2}],"rrweb":[{"type":2}]})");
  fs::remove_all(dir);
}

TEST(RecordingFile, WrapsAnArrayWithoutCopyingIt) {
  const fs::path file = fs::temp_directory_path() / ("norvale-array-" + std::to_string(getpid()) + ".json");
  std::ofstream(file) << std::string(1 << 20, ' ') << "[1,2,3]";
  RecordingRead read = read_recording_file(file);
  ASSERT_EQ(read.outcome, RecordingRead::Outcome::ok);
  const char* before = read.json.data();
  auto payload = normalize_replay_payload(std::move(read.json));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->json, R"({"console":[],"meta":{},"network":[],"rrweb":[1,2,3]})");
  EXPECT_EQ(payload->json.data(), before);
  fs::remove(file);
}

}  // namespace
}  // namespace norvale::shell
