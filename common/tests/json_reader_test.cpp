// The one JSON reader: RFC 8259 as JSONTestSuite has it, events in text
// order whatever the pieces, and the two choices a caller makes about
// strings (lone surrogates, bytes that are not UTF-8).
#include "norvale/common/json_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace norvale::json {
namespace {

namespace fs = std::filesystem;

// Writes every event as a line, so two reads can be compared.
struct Transcript {
  // Each event appends one line, so two transcripts compare as whole strings; every handler
  // returns true.
  std::string text;
  bool begin_object() { return add("{"); }
  bool end_object() { return add("}"); }
  bool begin_array() { return add("["); }
  bool end_array() { return add("]"); }
  bool key(std::string& name) { return add("key " + name); }
  bool string(std::string& value) { return add("string " + value); }
  bool number(std::string_view value) { return add("number " + std::string(value)); }
  bool boolean(bool value) { return add(value ? "true" : "false"); }
  bool null() { return add("null"); }
  bool add(const std::string& event) {
    text += event + "\n";
    return true;
  }
};

// One read's outcome, with the reader's error text, offset and fault taken after finish.
struct ReadResult {
  bool ok;
  std::string events;
  std::string error;
  std::size_t offset;
  Fault fault;
};

// Feeds the text whole, or as two pieces split at cut when cut falls inside it; through &&, finish
// is called only when every feed succeeded.
ReadResult read(std::string_view text, ReaderOptions options = {}, std::size_t cut = std::string_view::npos) {
  Transcript transcript;
  Reader reader(transcript, options);
  bool ok = true;
  if (cut < text.size()) ok = reader.feed(text.substr(0, cut)) && reader.feed(text.substr(cut));
  else ok = reader.feed(text);
  ok = ok && reader.finish();
  return {ok, transcript.text, reader.error(), reader.offset(), reader.fault()};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(JsonReader, AcceptsEveryYesCaseAndRefusesEveryNoCaseOfJsonTestSuite) {
  // The suite's file prefixes y_, n_ and i_ mark texts that must be accepted, must be refused, or
  // are left to the parser.
  const fs::path suite = fs::path(NORVALE_CONFORMANCE_DIR) / "json/test_parsing";
  ASSERT_TRUE(fs::is_directory(suite)) << suite;
  std::size_t seen = 0;
  for (const auto& file : fs::directory_iterator(suite)) {
    const std::string name = file.path().filename().string();
    const ReadResult result = read(read_file(file.path()));
    // Numbers of any size are JSON numbers, kept as written.
    const bool yes = name.starts_with("y_") || name.starts_with("i_number_");
    // A byte-order mark is no JSON white space.
    const bool no = name.starts_with("n_") || name.find("BOM") != std::string::npos;
    // Files that are neither yes nor no, the remaining i_ cases, are read but not judged.
    if (yes) {
      EXPECT_TRUE(result.ok) << name << ": " << result.error;
    } else if (no) {
      EXPECT_FALSE(result.ok) << name;
    }
    ++seen;
  }
  // The loop's count must equal a fresh count of the directory, so every file was read.
  EXPECT_EQ(seen,
            static_cast<std::size_t>(std::distance(fs::directory_iterator(suite), fs::directory_iterator())));
}

TEST(JsonReader, PiecesCutAnywhereGiveTheEventsOfTheWholeText) {
  // The texts mix escapes, a surrogate pair, raw multi-byte characters and white space, so some
  // cuts fall inside an escape or inside a character's bytes.
  const std::string texts[] = {
      R"({"k\u00e9y":[1,-2.5e+3,"caf\u00e9 \ud83d\ude00",true,false,null,{}],"":[]})",
      "[\"\xE5\xBD\x95\xF0\x9F\x98\x80\",0.0,\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]",
      " \t\r\n{\"a\":{\"b\":[[[]]]}} \n",
  };
  for (const std::string& text : texts) {
    const ReadResult whole = read(text);
    ASSERT_TRUE(whole.ok) << text << ": " << whole.error;
    // A cut of 0 sends an empty first piece; a cut equal to the length takes the whole-text path
    // in read.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const ReadResult parts = read(text, {}, cut);
      EXPECT_TRUE(parts.ok) << text << " cut at " << cut << ": " << parts.error;
      EXPECT_EQ(parts.events, whole.events) << text << " cut at " << cut;
    }
  }
}

// A handler with raw_key/raw_string gets strings as written, escapes and
// all, checked by the same grammar; where the pieces are cut does not matter.
struct RawTranscript : Transcript {
  bool raw_key(std::string_view name) { return add("key " + std::string(name)); }
  bool raw_string(std::string_view value) { return add("string " + std::string(value)); }
};

TEST(JsonReader, RawHandlersGetStringsAsWrittenWhateverThePieces) {
  // The last string holds the raw bytes C3 A9, which reach the raw handler unchanged next to the
  // escaped strings.
  const std::string text = R"({"k\u00e9y" : ["caf\u00e9", "\ud800", "\"\\", ")"
                           "\xC3\xA9"
                           R"("]})";
  const std::string expected =
      "{\nkey k\\u00e9y\n[\nstring caf\\u00e9\nstring \\ud800\nstring \\\"\\\\\n"
      "string \xC3\xA9\n]\n}\n";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    RawTranscript transcript;
    Reader reader(transcript);
    const bool ok = reader.feed(text.substr(0, cut)) && reader.feed(text.substr(cut)) && reader.finish();
    EXPECT_TRUE(ok) << "cut at " << cut << ": " << reader.error();
    EXPECT_EQ(transcript.text, expected) << "cut at " << cut;
  }
  for (const char* bad : {R"(["\x"])", "[\"a\tb\"]", R"(["\u12"])", "[\"\xC3\x28\"]"}) {
    RawTranscript transcript;
    Reader reader(transcript);
    EXPECT_FALSE(reader.feed(bad) && reader.finish()) << bad;
  }
}

TEST(JsonReader, NumbersComeAsWrittenAndOnlyTheGrammarJudgesThem) {
  // Numbers too large for any machine type, and -0.0000, come through as their text.
  EXPECT_EQ(read("[1e400,-0.0000,100000000000000000000000000001]").events,
            "[\nnumber 1e400\nnumber -0.0000\nnumber 100000000000000000000000000001\n]\n");
  // A number that lies in one piece is checked where it is found: what
  // follows each of its parts.
  EXPECT_EQ(read("[12345678,123456789,-1234567.12345678e+123456789,9876543:]").error,
            "unexpected ':'; expected ',' or ']'");
  EXPECT_EQ(read("[12345678,123456789,-1234567.12345678e+123456789,98765432/1]").error,
            "unexpected '/'; expected ',' or ']'");
  // The same numbers with a valid ending give one number event each.
  EXPECT_EQ(
      read("[12345678,123456789,-1234567.12345678E-123456789,1234567890123456]").events,
      "[\nnumber 12345678\nnumber 123456789\nnumber -1234567.12345678E-123456789\nnumber 1234567890123456\n]\n");
  // Leading zeros, a bare point, sign or exponent, a plus sign, hex and letters are refused; "-"
  // and "1.5e+" are numbers cut off by the end of input.
  for (const char* bad : {"[01]", "[1.]", "[.5]", "[-]", "[1e]", "[+1]", "[0x10]", "-", "1.5e+",
                          "[12345678a]", "[123456789.]", "[0123456789]"})
    EXPECT_FALSE(read(bad).ok) << bad;
}

TEST(JsonReader, FaultsAreDescribedWithTheirOffset) {
  struct Case {
    std::string text;
    std::string error;
    std::size_t offset;
  };
  // Offsets count bytes to the fault: in {"a":1,x} the x is byte 7, in [tru] the ] is byte 4, and
  // an unfinished text is faulted at its length.
  const Case cases[] = {
      {R"({"a":1,x})", "unexpected 'x'; expected a member name", 7},
      {"[1] [2]", "unexpected '['; expected end of input", 4},
      {"[1,]", "unexpected ']'; expected a value", 3},
      {std::string("[1]\0", 4), "unexpected byte 0x00; expected end of input", 3},
      {"\xEF\xBB\xBF[]", "unexpected byte 0xEF; expected a value", 0},
      {"[\"a\tb\"]", "control character byte 0x09 in a string; it must be escaped", 3},
      {R"(["\x"])", "invalid escape 'x' in a string", 3},
      {"[tru]", "invalid literal; expected 'true'", 4},
      {"{\"a\":", "unexpected end of input", 5},
      {"", "unexpected end of input; expected a value", 0},
  };
  for (const Case& c : cases) {
    const ReadResult result = read(c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
    EXPECT_EQ(result.offset, c.offset) << c.text;
  }
}

TEST(JsonReader, DepthIsBoundedWithoutRecursion) {
  // A million levels are read without recursion under the default options; the same opening
  // brackets left unclosed fail at the end of input.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  EXPECT_TRUE(read(deep).ok);
  EXPECT_FALSE(read(std::string(1000000, '[')).ok);
  const std::string at_bound = std::string(127, '[') + std::string(127, ']');
  const std::string beyond = std::string(128, '[') + std::string(128, ']');
  // 127 levels fit a max_depth of 127; the 128th opening bracket, at byte 127, is refused as
  // Fault::too_deep.
  EXPECT_TRUE(read(at_bound, {.max_depth = 127}).ok);
  const ReadResult refused = read(beyond, {.max_depth = 127});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "nesting deeper than 127 levels");
  EXPECT_EQ(refused.offset, 127u);
  EXPECT_EQ(refused.fault, Fault::too_deep);
  // Another fault within the bound is not the depth's.
  EXPECT_EQ(read(std::string(127, '[') + "}", {.max_depth = 127}).fault, Fault::grammar);
}

TEST(JsonReader, LoneSurrogatesAreRefusedOrReadAsReplacementCharacters) {
  // R is U+FFFD in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* text;
    std::string replaced;
  };
  const Case cases[] = {
      {R"(["\ud800"])", R},
      {R"(["\udc00x"])", R + "x"},
      {R"(["\ud800\ud800\udc00"])", R + "\xF0\x90\x80\x80"},
      {R"(["\ud83d\u0041"])", R + "A"},
      {R"(["\ud83d\n"])", R + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.text).ok) << c.text;
    const ReadResult replaced = read(c.text, {.replace_lone_surrogates = true});
    ASSERT_TRUE(replaced.ok) << c.text << ": " << replaced.error;
    EXPECT_EQ(replaced.events, "[\nstring " + c.replaced + "\n]\n") << c.text;
  }
}

TEST(JsonReader, BytesThatAreNotUtf8InStringsAreRefusedOrRepairedByTheCommonRule) {
  // The bad bytes are a byte that starts nothing, a cut-off three-byte start, an overlong lead, an
  // encoded surrogate and a cut-off four-byte start.
  for (const std::string bad : {"\xFF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98"}) {
    const std::string text = "[\"a" + bad + "b\"]";
    const ReadResult refused = read(text);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.fault, Fault::not_utf8);
    // A character the text ends inside.
    EXPECT_EQ(read("[\"a" + bad).fault, Fault::not_utf8);
    // With repair_utf8 every cut, including cuts inside the bad bytes, must give what
    // to_utf8_lossy gives for the whole string.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const ReadResult repaired = read(text, {.repair_utf8 = true}, cut);
      ASSERT_TRUE(repaired.ok) << repaired.error;
      EXPECT_EQ(repaired.events, "[\nstring " + to_utf8_lossy("a" + bad + "b") + "\n]\n");
    }
  }
}

}  // namespace
}  // namespace norvale::json
