/*
 * Tests the reader of command records: BunCommand::deserialize and RawMenuItem::deserialize read
 * one JSON text given either as an object keyed by field name or as an array with every field in a
 * fixed position, fifteen for a command and seven for a menu entry. The parameterised suites check
 * that accepted lines give exactly the expected struct and that refused lines give a description
 * containing given fragments. Further tests cover the nesting limit, values skipped at any depth,
 * numbers beyond a double, key lookup, and reading an entry or an item list on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_record.h"

namespace norvale::tray {
namespace {

// A command with only `action` set; every other field keeps its default, which is what the read
// cases expect for fields a line leaves out or gives as null.
BunCommand with_action(std::string action) {
  BunCommand c;
  c.action = std::move(action);
  return c;
}

// A menu entry with only type and id set, the two fields the refusal cases show a line must give.
RawMenuItem entry(std::string type, std::string id) {
  RawMenuItem i;
  i.type = std::move(type);
  i.id = std::move(id);
  return i;
}

struct ReadCase {
  const char* name;
  std::string line;
  BunCommand expected;
};
// Test names carry the case; keep gtest from dumping the bytes of a case.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CommandRecordReads : public testing::TestWithParam<ReadCase> {};

// The whole struct is compared, so a field the reader sets but the expected command leaves unset
// also fails the case.
TEST_P(CommandRecordReads, ReadsTheRecord) {
  const ReadCase& c = GetParam();
  Result<BunCommand> read = BunCommand::deserialize(c.line);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, c.expected);
}

// Set in the array form's order, cmd_id at position 0 through exec_path at 14, so the same value
// serves the object and array cases.
BunCommand every_field() {
  BunCommand c = with_action("add");
  c.cmd_id = "c";
  c.id = "i";
  c.title = "t";
  c.path = "p";
  c.icon = "ic";
  c.data = "d";
  c.enabled = false;
  c.checked = true;
  c.parent_id = "pa";
  c.items = std::vector<RawMenuItem>{};
  c.states = std::unordered_map<std::string, std::string>{{"s", "f"}};
  c.state_name = "sn";
  c.app_id = "a";
  c.exec_path = "e";
  return c;
}

// Matches ItemsMixBothFormsAtEveryLevel: the submenu is written as an array, its check child as an
// object, and that check's own child as an array again; a check entry carrying items is still
// read.
BunCommand menu_of_both_forms() {
  BunCommand c = with_action("set_menu");
  RawMenuItem sub = entry("submenu", "s");
  sub.title = "Sub";
  RawMenuItem leaf = entry("check", "c");
  leaf.checked = true;
  leaf.items = std::vector<RawMenuItem>{entry("item", "deep")};
  sub.items = std::vector<RawMenuItem>{leaf};
  c.items = std::vector<RawMenuItem>{entry("item", "a"), sub};
  return c;
}

// The last argument turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Records, CommandRecordReads,
    testing::Values(
        ReadCase{"ActionAloneLeavesEveryOtherFieldAbsent", R"({"action":"quit"})", with_action("quit")},
        ReadCase{"NullReadsAsAbsent", R"({"action":"quit","id":null,"cmd_id":null,"enabled":null})",
                 with_action("quit")},
        ReadCase{"EveryFieldInObjectForm",
                 R"({"cmd_id":"c","action":"add","id":"i","title":"t","path":"p","icon":"ic","data":"d",)"
                 R"("enabled":false,"checked":true,"parent_id":"pa","items":[],"states":{"s":"f"},)"
                 R"("state_name":"sn","app_id":"a","exec_path":"e"})",
                 every_field()},
        ReadCase{"EveryFieldInArrayForm",
                 R"(["c","add","i","t","p","ic","d",false,true,"pa",[],{"s":"f"},"sn","a","e"])",
                 every_field()},
        ReadCase{"ArrayOfTwoStringsAndThirteenNulls",
                 R"(["c1","quit",null,null,null,null,null,null,null,null,null,null,null,null,null])",
                 [] {
                   // Two strings and thirteen nulls fill all fifteen positions, and every null
                   // reads as an absent field.
                   BunCommand c = with_action("quit");
                   c.cmd_id = "c1";
                   return c;
                 }()},
        ReadCase{"UnknownKeysIgnoredWithAnyValueAnyNumberOfTimes",
                 R"({"Action":1,"x":[1,{"a":[[[]]]}],"action":"quit","x":{"id":5},"ID":null,"x":-1.5e3})",
                 with_action("quit")},
        ReadCase{"NumbersBeyondADoubleAreValidIgnoredValues",
                 R"({"n":1e400,"action":"quit","m":[-1E+99999,{"x":123e-10000000}],"big":1)" +
                     std::string(400, '0') + R"(,"last":-0.5e309})",
                 with_action("quit")},
        ReadCase{"EscapedKeyCountsAsItsDecodedText", R"({"\u0061ction":"quit","i\u0064":"x"})",
                 [] {
                   // Keys are matched after their escapes are decoded, so the escaped keys set
                   // action and id like plain ones.
                   BunCommand c = with_action("quit");
                   c.id = "x";
                   return c;
                 }()},
        ReadCase{"EscapesInValuesAreResolved", R"({"action":"rename","title":"\"\u00e9\ud83d\ude00\n"})",
                 [] {
                   // The escaped surrogate pair must read as the one character the expected title
                   // holds, and the escaped quote and newline as those characters.
                   BunCommand c = with_action("rename");
                   c.title = "\"\u00e9\U0001F600\n";
                   return c;
                 }()},
        ReadCase{"EmptyItemsIsPresentAndEmpty", R"({"action":"set_menu","items":[]})",
                 [] {
                   // Present and empty differs from absent: items holds an empty vector, not none.
                   BunCommand c = with_action("set_menu");
                   c.items = std::vector<RawMenuItem>{};
                   return c;
                 }()},
        ReadCase{"ItemsMixBothFormsAtEveryLevel",
                 R"({"action":"set_menu","items":[{"type":"item","id":"a"},)"
                 R"(["submenu","s","Sub",null,null,null,[{"id":"c","type":"check","checked":true,)"
                 R"("items":[["item","deep",null,null,null,null,null]]}]]]})",
                 menu_of_both_forms()},
        ReadCase{"EntryTypeNamingNoKindReadsUnchanged",
                 R"({"action":"set_menu","items":[{"type":"weird","id":""}]})",
                 [] {
                   // The reader does not check type names or ids, so an unknown type and an empty
                   // id reach the command as written.
                   BunCommand c = with_action("set_menu");
                   c.items = std::vector<RawMenuItem>{entry("weird", "")};
                   return c;
                 }()},
        ReadCase{"StatesLaterPathWins", R"({"action":"define_states","states":{"a":"1","b":"2","a":"3"}})",
                 [] {
                   // Duplicate keys inside states are not refused, unlike the record's own fields;
                   // the value given last for a key is kept.
                   BunCommand c = with_action("define_states");
                   c.states = std::unordered_map<std::string, std::string>{{"a", "3"}, {"b", "2"}};
                   return c;
                 }()},
        ReadCase{"EmptyStatesIsPresentAndEmpty", R"({"action":"define_states","states":{}})",
                 [] {
                   BunCommand c = with_action("define_states");
                   c.states = std::unordered_map<std::string, std::string>{};
                   return c;
                 }()},
        ReadCase{"JsonWhiteSpaceAroundTheRecord", " \t\r\n{\"action\":\"quit\"} \t\r\n", with_action("quit")},
        ReadCase{"EmptyCmdIdIsPresent", R"({"cmd_id":"","action":"quit"})",
                 [] {
                   // An empty cmd_id is kept as a present value, not taken as absent.
                   BunCommand c = with_action("quit");
                   c.cmd_id = "";
                   return c;
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  std::string line;
  std::vector<std::string> mentions;  // each must appear in the description
};
// Test names carry the case; keep gtest from dumping the bytes of a case.
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class CommandRecordRefusals : public testing::TestWithParam<RefuseCase> {};

// Only the listed fragments are checked, so the rest of a description may change without breaking
// these cases.
TEST_P(CommandRecordRefusals, DescribesTheFault) {
  const RefuseCase& c = GetParam();
  Result<BunCommand> read = BunCommand::deserialize(c.line);
  ASSERT_FALSE(read) << "line was read";
  for (const std::string& text : c.mentions)
    EXPECT_NE(read.error().find(text), std::string::npos) << read.error();
}

// Each level adds an items array and one submenu entry. Example: nested_items(1) gives
// {"action":"set_menu","items":[{"type":"submenu","id":"x","items":[]}]}.
std::string nested_items(int entries) {
  std::string line = R"({"action":"set_menu","items":)";
  for (int i = 0; i < entries; ++i) line += R"([{"type":"submenu","id":"x","items":)";
  line += "[]";
  for (int i = 0; i < entries; ++i) line += "}]";
  return line + "}";
}

// TypeFaultBeforeMissingAction shows a field of the wrong type is reported before the missing
// action, and the syntax cases only require a place in the line to be named.
INSTANTIATE_TEST_SUITE_P(
    Records, CommandRecordRefusals,
    testing::Values(
        RefuseCase{"EmptyObjectMissesAction", "{}", {"missing field `action`"}},
        RefuseCase{"DuplicateKeyNamed", R"({"action":"x","id":"a","id":"b"})", {"duplicate field `id`"}},
        RefuseCase{"DuplicateAfterNull", R"({"action":"x","id":null,"id":"b"})", {"duplicate field `id`"}},
        RefuseCase{
            "DuplicateEscapedKey", R"({"action":"x","id":"a","\u0069d":"b"})", {"duplicate field `id`"}},
        RefuseCase{
            "CmdIdAsNumber", R"({"cmd_id":5,"action":"x"})", {"number `5`", "a string or null", "`cmd_id`"}},
        RefuseCase{"TypeFaultBeforeMissingAction", R"({"cmd_id":5})", {"invalid type", "`cmd_id`"}},
        RefuseCase{"EnabledAsString",
                   R"({"action":"x","enabled":"true"})",
                   {"string \"true\"", "a boolean or null", "`enabled`"}},
        RefuseCase{"ActionAsNull", R"({"action":null})", {"null", "expected a string", "`action`"}},
        RefuseCase{"ActionAsNumber", R"({"action":1.50})", {"number `1.50`", "`action`"}},
        RefuseCase{"NumberBeyondADoubleAsFieldIsQuotedAsWritten",
                   R"({"action":"x","n":1e400,"title":-1E+999})",
                   {"number `-1E+999`", "a string or null", "`title`"}},
        RefuseCase{"LineIsANumberBeyondADouble", "1e400", {"number `1e400`", "struct BunCommand"}},
        RefuseCase{"TitleAsArray", R"({"action":"x","title":[]})", {"array", "a string or null", "`title`"}},
        RefuseCase{
            "ItemsAsObject", R"({"action":"x","items":{}})", {"object", "an array or null", "`items`"}},
        RefuseCase{
            "StatesAsArray", R"({"action":"x","states":[]})", {"array", "an object or null", "`states`"}},
        RefuseCase{
            "StatePathNull", R"({"action":"x","states":{"a":null}})", {"null", "expected a string", "\"a\""}},
        RefuseCase{"StatePathNumber", R"({"action":"x","states":{"a":1}})", {"number `1`"}},
        RefuseCase{"ArrayOfFourteen",
                   R"(["c","quit",null,null,null,null,null,null,null,null,null,null,null,null])",
                   {"invalid length 14", "struct BunCommand with 15 elements"}},
        RefuseCase{"ArrayOfSixteen",
                   R"(["c","quit",null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
                   {"struct BunCommand with 15 elements"}},
        RefuseCase{"ArrayWithNullAction",
                   R"(["c",null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
                   {"null", "`action`"}},
        RefuseCase{"LineIsAString", R"("quit")", {"string \"quit\"", "struct BunCommand"}},
        RefuseCase{"LineIsANumber", "42", {"number `42`", "struct BunCommand"}},
        RefuseCase{"LineIsTrue", "true", {"boolean `true`", "struct BunCommand"}},
        RefuseCase{"LineIsFalse", "false", {"boolean `false`", "struct BunCommand"}},
        RefuseCase{"LineIsNull", "null", {"null", "struct BunCommand"}},
        RefuseCase{"EntryMissingType", R"({"action":"x","items":[{"id":"a"}]})", {"missing field `type`"}},
        RefuseCase{"EntryMissingBothReportsType", R"({"action":"x","items":[{}]})", {"missing field `type`"}},
        RefuseCase{"EntryMissingId", R"({"action":"x","items":[{"type":"item"}]})", {"missing field `id`"}},
        RefuseCase{"EntryNullElement", R"({"action":"x","items":[null]})", {"null", "struct RawMenuItem"}},
        RefuseCase{"EntryStringElement", R"({"action":"x","items":["item"]})", {"struct RawMenuItem"}},
        RefuseCase{"EntryArrayOfSix",
                   R"({"action":"x","items":[["item","a",null,null,null,null]]})",
                   {"invalid length 6", "struct RawMenuItem with 7 elements"}},
        RefuseCase{
            "EntryIdAsNull", R"({"action":"x","items":[{"type":"item","id":null}]})", {"null", "`id`"}},
        RefuseCase{"EntryDuplicateKey",
                   R"({"action":"x","items":[{"type":"item","id":"a","type":"b"}]})",
                   {"duplicate field `type`"}},
        RefuseCase{"SecondValueAfterRecord", R"({"action":"quit"} {"action":"quit"})", {"end of input"}},
        RefuseCase{"OtherCharacterAfterRecord", R"({"action":"quit"} x)", {"line 1"}},
        RefuseCase{"NoBreakSpaceIsNotJsonWhiteSpace", "\u00a0{\"action\":\"quit\"}", {"line 1"}},
        RefuseCase{"TrailingComma", R"({"action":"quit",})", {"line 1"}},
        RefuseCase{"KeyNotAString", R"({action:"quit"})", {"line 1"}},
        RefuseCase{"ValueLeftOpen", R"({"action":"qu)", {"line 1"}}, RefuseCase{"EmptyLine", "", {"line 1"}},
        RefuseCase{"ByteOrderMark", "\xEF\xBB\xBF{\"action\":\"quit\"}", {"byte-order mark"}},
        RefuseCase{"NestingBeyond127Levels", nested_items(63), {"recursion limit", "127"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandRecords, NestingBoundCountsRecordItemsAndEntries) {
  // The record is level 1 and each items array and entry adds one, so the
  // innermost items array of 62 nested entries is at level 126, of 63 at 128.
  EXPECT_TRUE(BunCommand::deserialize(nested_items(62))) << BunCommand::deserialize(nested_items(62)).error();
  EXPECT_FALSE(BunCommand::deserialize(nested_items(63)));
}

// A hundred thousand nested arrays under an unknown key still read, far past the 127 levels
// allowed for the record's own items, so skipped values are not held to that bound.
TEST(CommandRecords, IgnoredValuesAreSkippedWhateverTheirDepth) {
  std::string line = R"({"action":"quit","deep":)";
  line += std::string(100000, '[') + std::string(100000, ']') + "}";
  Result<BunCommand> read = BunCommand::deserialize(line);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->action, "quit");
}

// A fault at or after a number too large for a double is described exactly
// as the same fault with a number of the same length that fits in its place.
TEST(CommandRecords, NumbersBeyondADoubleLeaveEveryPlaceInTheLineAsWritten) {
  struct Case {
    std::string line;  // "N" and "M" stand for the numbers
    std::string beyond_n, beyond_m;
  };
  // The fault comes after both numbers, just after one, at a trailing comma past line breaks, and
  // at the end of the input, so lines and columns are compared as well as quoted text.
  const Case cases[] = {
      {R"({"action":"x","n":N,"title":M})", "1e400", "-1E+999"},
      {"{\"action\":\"quit\",\n\"n\":[N,\nM],}", "1e400", "2e400"},
      {R"({"action":"quit","n":M x})", "1e400", "-9e999"},
      {R"({"action":"quit","n":[N,M)", "1e-999", "1e999"},
  };
  // Only the first N and the first M are replaced.
  const auto with = [](std::string line, const std::string& n, const std::string& m) {
    if (const auto at = line.find('N'); at != std::string::npos) line.replace(at, 1, n);
    if (const auto at = line.find('M'); at != std::string::npos) line.replace(at, 1, m);
    return line;
  };
  for (const Case& c : cases) {
    // Same length, and well inside a double.
    std::string fits_n = c.beyond_n, fits_m = c.beyond_m;
    // Example: "1e400" becomes "1e401" and then "1e001", the same five characters.
    fits_n.back() = fits_m.back() = '1';
    fits_n[fits_n.size() - 2] = fits_m[fits_m.size() - 2] = '0';
    Result<BunCommand> beyond = BunCommand::deserialize(with(c.line, c.beyond_n, c.beyond_m));
    Result<BunCommand> fits = BunCommand::deserialize(with(c.line, fits_n, fits_m));
    ASSERT_FALSE(beyond) << c.line;
    ASSERT_FALSE(fits) << c.line;
    // The fitting line's description, with each fitting number spelt back as the one beyond a
    // double, must equal the other line's description exactly.
    std::string expected = fits.error();
    for (const auto& [from, to] : {std::pair{fits_n, c.beyond_n}, std::pair{fits_m, c.beyond_m}})
      if (const auto at = expected.find(from); at != std::string::npos) expected.replace(at, from.size(), to);
    EXPECT_EQ(beyond.error(), expected) << c.line;
  }
}

TEST(CommandRecords, StatesObjectAddsOneLevel) {
  // A command at level 1 with states at level 2 reads; nothing is too deep.
  EXPECT_TRUE(BunCommand::deserialize(R"({"action":"x","states":{"":""}})"));
}

// Lookup is exact and per struct: "Cmd_id" differs by case, and "action" belongs to commands, not
// menu entries.
TEST(CommandRecords, KeyLookupIsExact) {
  EXPECT_EQ(BunCommand::field_of_key("cmd_id"), 0u);
  EXPECT_EQ(BunCommand::field_of_key("exec_path"), 14u);
  EXPECT_FALSE(BunCommand::field_of_key("Cmd_id"));
  EXPECT_EQ(RawMenuItem::field_of_key("items"), 6u);
  EXPECT_FALSE(RawMenuItem::field_of_key("action"));
  EXPECT_EQ(BunCommand::expecting(), "struct BunCommand");
  EXPECT_EQ(RawMenuItem::expecting(), "struct RawMenuItem");
}

// In an entry's array form title sits at position 2 and enabled at 3; a list with one entry
// lacking type is refused whole, and an entry object without id is refused.
TEST(CommandRecords, MenuEntryAndListReadOnTheirOwn) {
  Result<RawMenuItem> item = RawMenuItem::deserialize(R"(["item","a","A",true,null,null,null])");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->title, "A");
  EXPECT_EQ(item->enabled, true);
  Result<std::vector<RawMenuItem>> list =
      read_menu_item_list(R"([{"type":"item","id":"a"},{"type":"x","id":"b"}])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_FALSE(read_menu_item_list(R"([{"type":"item","id":"a"},{"id":"b"}])"));
  EXPECT_FALSE(RawMenuItem::deserialize(R"({"type":"item"})"));
}

}  // namespace
}  // namespace norvale::tray
