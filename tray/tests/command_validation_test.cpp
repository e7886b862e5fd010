/*
 * Tests how one command line is checked: each JSON line is read into a BunCommand, passed to
 * preprocess, and either the exact refusal message or the built ProcessedCommand alternative is
 * checked. A shared fixture moves the process's working directory into a scratch folder holding
 * two small PNGs, so relative icon paths resolve and get decoded during validation. Parameterised
 * refusal cases also pin which rule wins when several fail. Accept cases check defaults and
 * carried fields, and one test ties the order of variant alternatives to the action table. The
 * last tests call validate_id and validate_title directly to show their limits count characters,
 * not bytes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "norvale/test_support/scratch_folder.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "command_validation.h"
#include "image_fixtures.h"

namespace norvale::tray {
namespace {

namespace fs = std::filesystem;
using P = ProcessedCommand;

// Validation runs inside a folder holding "ok.png" (1 x 1 red) and "grey.png".
class ValidationFolder : public testing::Test {
 protected:
  // gtest runs this once per suite, not per test. The working directory is process-wide, so every
  // test in the derived suites sees relative names such as "ok.png" resolve inside the scratch
  // folder until TearDownTestSuite puts it back.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<norvale::test::ScratchFolder>("tray-validation");
    previous_ = fs::current_path();
    fs::current_path(dir_->path());
    // ok.png decodes to rgba {255, 0, 0, 255}, which kRed compares against. grey.png's single grey
    // value 9 decodes to {9, 9, 9, 255}, as the accept cases expect.
    write("ok.png", test::png_rgba8(1, 1, {255, 0, 0, 255}));
    write("grey.png", test::png_grey8(1, 1, {9}));
  }
  // The previous directory is restored before the folder is released, so the process is never left
  // sitting in a directory that has been removed.
  static void TearDownTestSuite() {
    fs::current_path(previous_);
    dir_.reset();
  }
  // Binary mode keeps the image bytes unchanged. The cast turns the size_t byte count into the
  // signed streamsize that ofstream::write takes.
  static void write(const std::string& name, const test::Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // These inline statics belong to ValidationFolder, so the refusal, accept and tag suites share
  // them. Each suite sets them in its own SetUpTestSuite and clears them again before the next
  // suite runs.
  static inline std::unique_ptr<norvale::test::ScratchFolder> dir_;
  static inline fs::path previous_;
};

// A line that BunCommand::deserialize cannot read gets the "unreadable test line: " prefix. Such
// an error can never equal an expected refusal message, so only preprocess errors can satisfy a
// refusal case.
Result<P> validate(const std::string& line) {
  Result<BunCommand> command = BunCommand::deserialize(line);
  if (!command) return Error{"unreadable test line: " + command.error()};
  return preprocess(std::move(command).value());
}

// Builds long or repeated inputs. For example, repeat("a", 129) is 129 bytes, while repeat("\\t",
// 129) is 258 bytes of JSON escapes that decode to 129 tab characters.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// name is both what PrintTo shows and, through the generator lambda of the instantiation, the
// gtest test name, so each must be a unique identifier.
struct RefusalCase {
  const char* name;
  std::string line;
  std::string message;
};
// Without this overload gtest would print the raw bytes of the case; with it, failures show only
// the case name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CommandValidationRefusals : public ValidationFolder, public testing::WithParamInterface<RefusalCase> {};

// On a wrong acceptance the message shows the variant index that was built. ASSERT_FALSE stops the
// test before error() is read from a successful result.
TEST_P(CommandValidationRefusals, AnswersTheMessage) {
  const RefusalCase& c = GetParam();
  Result<P> processed = validate(c.line);
  ASSERT_FALSE(processed) << "accepted as tag " << processed->value.index();
  EXPECT_EQ(processed.error(), c.message);
}

// The cases also fix the order of checks. Every required key is looked for before any rule runs,
// so {"id":""} alone reports the missing 'title'. The id rule runs before the title rule, and
// length before characters. Menu icons are loaded depth-first in document order: an item's own
// icon, then its children, then the next sibling. The first failing path is named. Messages use an
// en dash, and lengths count characters.
INSTANTIATE_TEST_SUITE_P(
    Validation, CommandValidationRefusals,
    testing::Values(
        RefusalCase{"ActionLetterCaseMatters", R"({"action":"Quit"})", "unknown action 'Quit'"},
        RefusalCase{"ActionWithBlanksNamedAsReceived", R"({"action":" quit "})", "unknown action ' quit '"},
        RefusalCase{"EmptyAction", R"({"action":""})", "unknown action ''"},
        RefusalCase{"AddWithoutIdOrTitle", R"({"action":"add"})", "missing 'id'"},
        RefusalCase{"AddEmptyIdNoTitle", R"({"action":"add","id":""})", "missing 'title'"},
        RefusalCase{"AddEmptyIdEmptyTitle", R"({"action":"add","id":"","title":""})",
                    "id must be 1\u2013128 characters"},
        RefusalCase{"AddIdOf129", R"({"action":"add","title":"t","id":")" + repeat("a", 129) + "\"}",
                    "id must be 1\u2013128 characters"},
        RefusalCase{"AddIdWithTab", R"({"action":"add","title":"t","id":"a\tb"})",
                    "id must not contain control characters"},
        RefusalCase{"AddIdWithDelete", R"({"action":"add","title":"t","id":"a\u007fb"})",
                    "id must not contain control characters"},
        RefusalCase{"AddIdWithNextLine", R"({"action":"add","title":"t","id":"a\u0085b"})",
                    "id must not contain control characters"},
        RefusalCase{"AddIdLengthJudgedBeforeCharacters",
                    R"({"action":"add","title":"t","id":")" + repeat("\\t", 129) + "\"}",
                    "id must be 1\u2013128 characters"},
        RefusalCase{"AddTitleOf257", R"({"action":"add","id":"a","title":")" + repeat("t", 257) + "\"}",
                    "title must be 1\u2013256 characters"},
        RefusalCase{"AddIdRuleBeforeTitleRule", R"({"action":"add","id":"","title":""})",
                    "id must be 1\u2013128 characters"},
        RefusalCase{"AddMissingIcon", R"({"action":"add","id":"a","title":"t","icon":"nope.png"})",
                    "icon path does not exist: 'nope.png'"},
        RefusalCase{"AddEmptyIcon", R"({"action":"add","id":"a","title":"t","icon":""})",
                    "icon path does not exist: ''"},
        RefusalCase{"AddCheckLikeAdd", R"({"action":"add_check","id":"a"})", "missing 'title'"},
        RefusalCase{"AddCheckMissingIcon", R"({"action":"add_check","id":"a","title":"t","icon":"x.png"})",
                    "icon path does not exist: 'x.png'"},
        RefusalCase{"AddSubmenuTitleRule", R"({"action":"add_submenu","id":"a","title":""})",
                    "title must be 1\u2013256 characters"},
        RefusalCase{"AddSeparatorMissingId", R"({"action":"add_separator","title":"t"})", "missing 'id'"},
        RefusalCase{"AddSeparatorIdOf129", R"({"action":"add_separator","id":")" + repeat("a", 129) + "\"}",
                    "id must be 1\u2013128 characters"},
        RefusalCase{"SetTooltipMissingTitle", R"({"action":"set_tooltip"})", "missing 'title'"},
        RefusalCase{"SetTooltipEmptyTitle", R"({"action":"set_tooltip","title":""})",
                    "title must be 1\u2013256 characters"},
        RefusalCase{"SetTrayTitleEmptyTitle", R"({"action":"set_tray_title","title":""})",
                    "title must be 1\u2013256 characters"},
        RefusalCase{"SetIconMissingPath", R"({"action":"set_icon"})", "missing 'path'"},
        RefusalCase{"SetIconMissingFile", R"({"action":"set_icon","path":"gone.png"})",
                    "icon path does not exist: 'gone.png'"},
        RefusalCase{"SetIconDataMissingData", R"({"action":"set_icon_data"})", "missing 'data'"},
        RefusalCase{"SetIconDataEmpty", R"({"action":"set_icon_data","data":""})",
                    "image decode error: no image data"},
        RefusalCase{"SetMenuMissingItems", R"({"action":"set_menu"})", "missing 'items'"},
        RefusalCase{"SetMenuFirstBadIconWins",
                    R"({"action":"set_menu","items":[{"type":"item","id":"a","icon":"one.png"},)"
                    R"({"type":"item","id":"b","icon":"two.png"}]})",
                    "icon path does not exist: 'one.png'"},
        RefusalCase{"SetMenuOwnIconBeforeChild",
                    R"({"action":"set_menu","items":[{"type":"submenu","id":"a","icon":"own.png",)"
                    R"("items":[{"type":"item","id":"b","icon":"child.png"}]}]})",
                    "icon path does not exist: 'own.png'"},
        RefusalCase{"SetMenuChildBeforeNextSibling",
                    R"({"action":"set_menu","items":[{"type":"submenu","id":"a","icon":"ok.png",)"
                    R"("items":[{"type":"item","id":"b","icon":"child.png"}]},)"
                    R"({"type":"item","id":"c","icon":"sibling.png"}]})",
                    "icon path does not exist: 'child.png'"},
        RefusalCase{"RenameMissingTitle", R"({"action":"rename","id":"a"})", "missing 'title'"},
        RefusalCase{"RenameTitleRule", R"({"action":"rename","id":"a","title":""})",
                    "title must be 1\u2013256 characters"},
        RefusalCase{"SetEnabledNull", R"({"action":"set_enabled","id":"a","enabled":null})",
                    "missing 'enabled'"},
        RefusalCase{"SetCheckedMissing", R"({"action":"set_checked","id":"a"})", "missing 'checked'"},
        RefusalCase{"ToggleMissingId", R"({"action":"toggle"})", "missing 'id'"},
        RefusalCase{"RemoveMissingId", R"({"action":"remove"})", "missing 'id'"},
        RefusalCase{"DefineStatesMissing", R"({"action":"define_states"})", "missing 'states'"},
        RefusalCase{"DefineStatesOneBadPath",
                    R"({"action":"define_states","states":{"a":"ok.png","b":"bad.png"}})",
                    "icon path does not exist: 'bad.png'"},
        RefusalCase{"SetStateMissing", R"({"action":"set_state"})", "missing 'state_name'"},
        RefusalCase{"SetAutostartNoKeys", R"({"action":"set_autostart"})", "missing 'app_id'"},
        RefusalCase{"SetAutostartMissingExecPath", R"({"action":"set_autostart","app_id":"a"})",
                    "missing 'exec_path'"},
        RefusalCase{"SetAutostartMissingEnabled",
                    R"({"action":"set_autostart","app_id":"a","exec_path":"e"})", "missing 'enabled'"},
        RefusalCase{"GetAutostartMissing", R"({"action":"get_autostart"})", "missing 'app_id'"}),
    [](const auto& info) { return std::string(info.param.name); });

// check receives the successful ProcessedCommand and makes its own EXPECTs on the alternative and
// fields it cares about.
struct AcceptCase {
  const char* name;
  std::string line;
  std::function<void(const P&)> check;
};
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class CommandValidationAccepts : public ValidationFolder, public testing::WithParamInterface<AcceptCase> {};

// If an accept case is refused, the refusal message is printed, and the check is skipped because
// the result holds no value.
TEST_P(CommandValidationAccepts, BuildsTheVariant) {
  const AcceptCase& c = GetParam();
  Result<P> processed = validate(c.line);
  ASSERT_TRUE(processed) << processed.error();
  c.check(*processed);
}

// When the wrong alternative is held, as records a failure and returns a static
// default-constructed V instead of letting std::get throw. The check lambda then keeps running and
// reports further mismatches. V must be default-constructible.
template <class V>
const V& as(const P& p) {
  EXPECT_TRUE(std::holds_alternative<V>(p.value)) << "tag " << p.value.index();
  static const V empty{};
  return std::holds_alternative<V>(p.value) ? std::get<V>(p.value) : empty;
}

// The rgba expected from ok.png, and from the same one-pixel red PNG sent base64-encoded through
// set_icon_data.
const test::Bytes kRed = {255, 0, 0, 255};

// The expected indices 19 and 14 follow the table order pinned by FollowTheActionTable: quit is
// last and clear is fifteenth. Some cases show what is not checked: keys that an action does not
// use are ignored, set_menu entries keep unknown types and empty ids, and rename, toggle and
// set_enabled ids skip the id rule. Texts are kept untrimmed, and a title may contain a line feed.
INSTANTIATE_TEST_SUITE_P(
    Validation, CommandValidationAccepts,
    testing::Values(
        AcceptCase{"QuitIgnoresOtherKeys", R"({"action":"quit","id":"","title":"","path":"x"})",
                   [](const P& p) { EXPECT_EQ(p.value.index(), 19u); }},
        AcceptCase{"ClearIgnoresOtherKeys", R"({"action":"clear","id":"x\u0001"})",
                   [](const P& p) { EXPECT_EQ(p.value.index(), 14u); }},
        AcceptCase{"AddFillsDefaults", R"({"action":"add","id":"a","title":"T"})",
                   [](const P& p) {
                     // Absent keys give enabled true, and parent_id and icon as empty optionals.
                     const auto& a = as<P::Add>(p);
                     EXPECT_EQ(a.id, "a");
                     EXPECT_EQ(a.title, "T");
                     EXPECT_TRUE(a.enabled);
                     EXPECT_FALSE(a.parent_id);
                     EXPECT_FALSE(a.icon);
                   }},
        AcceptCase{
            "AddCarriesParentEnabledAndIcon",
            R"({"action":"add","id":"a","title":"T","enabled":false,"parent_id":"\u0001any","icon":"ok.png"})",
            [](const P& p) {
              // parent_id is carried without the id rule, so a leading U+0001 is accepted. The
              // icon path is decoded at validation, so its rgba is already present.
              const auto& a = as<P::Add>(p);
              EXPECT_FALSE(a.enabled);
              EXPECT_EQ(a.parent_id,
                        "\x01"
                        "any");
              ASSERT_TRUE(a.icon);
              EXPECT_EQ(a.icon->rgba, kRed);
            }},
        AcceptCase{"AddNullIconIsNoIcon", R"({"action":"add","id":"a","title":"T","icon":null})",
                   [](const P& p) { EXPECT_FALSE(as<P::Add>(p).icon); }},
        AcceptCase{"AddIdOf128", R"({"action":"add","title":"t","id":")" + repeat("a", 128) + "\"}",
                   [](const P& p) { EXPECT_EQ(as<P::Add>(p).id.size(), 128u); }},
        AcceptCase{"AddIdOf128NonAscii",
                   R"({"action":"add","title":"t","id":")" + repeat("\u4e2d", 128) + "\"}",
                   [](const P& p) { EXPECT_EQ(as<P::Add>(p).id.size(), 384u); }},
        AcceptCase{"AddIdWithNoBreakSpaceAndBlank", R"({"action":"add","title":"t","id":"a\u00a0b c"})",
                   [](const P& p) { EXPECT_EQ(as<P::Add>(p).id, "a\u00a0b c"); }},
        AcceptCase{"TitleOf256WithLineFeed",
                   R"({"action":"set_tooltip","title":")" + repeat("t", 255) + "\\n\"}",
                   [](const P& p) { EXPECT_EQ(as<P::SetTooltip>(p).title.size(), 256u); }},
        AcceptCase{"TextsCarriedUntrimmed", R"({"action":"set_tray_title","title":"  x  "})",
                   [](const P& p) { EXPECT_EQ(as<P::SetTrayTitle>(p).title, "  x  "); }},
        AcceptCase{"AddCheckDefaults", R"({"action":"add_check","id":"a","title":"T"})",
                   [](const P& p) {
                     // For add_check, checked defaults to false while enabled defaults to true.
                     const auto& a = as<P::AddCheck>(p);
                     EXPECT_TRUE(a.enabled);
                     EXPECT_FALSE(a.checked);
                   }},
        AcceptCase{"AddCheckChecked", R"({"action":"add_check","id":"a","title":"T","checked":true})",
                   [](const P& p) { EXPECT_TRUE(as<P::AddCheck>(p).checked); }},
        AcceptCase{"AddSubmenuIgnoresIcon",
                   R"({"action":"add_submenu","id":"a","title":"T","icon":"nope.png"})",
                   [](const P& p) { EXPECT_EQ(as<P::AddSubmenu>(p).title, "T"); }},
        AcceptCase{"AddSeparatorIgnoresEmptyTitle", R"({"action":"add_separator","id":"s","title":""})",
                   [](const P& p) { EXPECT_EQ(as<P::AddSeparator>(p).id, "s"); }},
        AcceptCase{"RenameSkipsIdRule", R"({"action":"rename","id":"a\u0001","title":"T"})",
                   [](const P& p) { EXPECT_EQ(as<P::Rename>(p).id, "a\x01"); }},
        AcceptCase{"SetEnabledFalse", R"({"action":"set_enabled","id":"","enabled":false})",
                   [](const P& p) { EXPECT_FALSE(as<P::SetEnabled>(p).enabled); }},
        AcceptCase{"SetCheckedFalse", R"({"action":"set_checked","id":"a","checked":false})",
                   [](const P& p) { EXPECT_FALSE(as<P::SetChecked>(p).checked); }},
        AcceptCase{"ToggleAnyId", R"({"action":"toggle","id":""})",
                   [](const P& p) { EXPECT_EQ(as<P::Toggle>(p).id, ""); }},
        AcceptCase{"RemoveAnyId", R"({"action":"remove","id":"x"})",
                   [](const P& p) { EXPECT_EQ(as<P::Remove>(p).id, "x"); }},
        AcceptCase{"SetIconLoadsFile", R"({"action":"set_icon","path":"ok.png"})",
                   [](const P& p) { EXPECT_EQ(as<P::SetIcon>(p).icon.rgba, kRed); }},
        AcceptCase{"SetIconDataDecodes",
                   R"({"action":"set_icon_data","data":")" +
                       test::base64(test::png_rgba8(1, 1, {255, 0, 0, 255})) + "\"}",
                   [](const P& p) { EXPECT_EQ(as<P::SetIconData>(p).icon.rgba, kRed); }},
        AcceptCase{"SetMenuEmpty", R"({"action":"set_menu","items":[]})",
                   [](const P& p) { EXPECT_TRUE(as<P::SetMenu>(p).items.empty()); }},
        AcceptCase{"SetMenuTreeWithDefaultsAndIcons",
                   R"({"action":"set_menu","items":[{"type":"item","id":"a","title":"A"},)"
                   R"({"type":"submenu","id":"s","enabled":false,"icon":"grey.png","items":[)"
                   R"({"type":"check","id":"c","checked":true},{"type":"bogus","id":""}]}]})",
                   [](const P& p) {
                     // Inside set_menu only icons are loaded; types and ids pass through as given,
                     // such as "bogus" and "". An entry without a title keeps it absent, not
                     // empty. enabled and checked get the same defaults as top-level add and
                     // add_check.
                     const auto& items = as<P::SetMenu>(p).items;
                     ASSERT_EQ(items.size(), 2u);
                     EXPECT_EQ(items[0].item_type, "item");
                     EXPECT_EQ(items[0].title, "A");
                     EXPECT_TRUE(items[0].enabled);
                     EXPECT_FALSE(items[0].checked);
                     EXPECT_TRUE(items[0].items.empty());
                     EXPECT_FALSE(items[1].enabled);
                     EXPECT_FALSE(items[1].title);
                     ASSERT_TRUE(items[1].icon);
                     // The grey value 9 expands to three equal colour channels with opaque alpha.
                     EXPECT_EQ(items[1].icon->rgba, (test::Bytes{9, 9, 9, 255}));
                     ASSERT_EQ(items[1].items.size(), 2u);
                     EXPECT_TRUE(items[1].items[0].checked);
                     EXPECT_EQ(items[1].items[1].item_type, "bogus");
                     EXPECT_EQ(items[1].items[1].id, "");
                   }},
        AcceptCase{"DefineStatesEmpty", R"({"action":"define_states","states":{}})",
                   [](const P& p) { EXPECT_TRUE(as<P::DefineStates>(p).states.empty()); }},
        AcceptCase{"DefineStatesAnyNames",
                   R"({"action":"define_states","states":{"":"ok.png","\u0001":"grey.png"}})",
                   [](const P& p) {
                     // State names are not validated, so an empty name and a control character are
                     // both kept as keys. Each state's path is decoded now, not when set_state
                     // shows it.
                     const auto& states = as<P::DefineStates>(p).states;
                     ASSERT_EQ(states.size(), 2u);
                     EXPECT_EQ(states.at("").rgba, kRed);
                     EXPECT_EQ(states.at("\x01").rgba, (test::Bytes{9, 9, 9, 255}));
                   }},
        AcceptCase{"SetStateNotLookedUp", R"({"action":"set_state","state_name":"never defined"})",
                   [](const P& p) { EXPECT_EQ(as<P::SetState>(p).state_name, "never defined"); }},
        AcceptCase{"SetAutostart",
                   R"({"action":"set_autostart","app_id":"a","exec_path":"/e","enabled":true})",
                   [](const P& p) {
                     // exec_path and app_id are carried as given, with no path or id rule applied.
                     const auto& s = as<P::SetAutostart>(p);
                     EXPECT_EQ(s.app_id, "a");
                     EXPECT_EQ(s.exec_path, "/e");
                     EXPECT_TRUE(s.enabled);
                   }},
        AcceptCase{"GetAutostart", R"({"action":"get_autostart","app_id":"a"})",
                   [](const P& p) { EXPECT_EQ(as<P::GetAutostart>(p).app_id, "a"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses the folder fixture so that "ok.png" in the first line resolves.
class CommandValidationTags : public ValidationFolder {};

TEST_F(CommandValidationTags, FollowTheActionTable) {
  // The smallest valid command of each action, in table order.
  const std::string lines[] = {
      R"({"action":"set_icon","path":"ok.png"})",
      R"({"action":"set_icon_data","data":")" + test::base64(test::png_rgba8(1, 1, {0, 0, 0, 0})) + "\"}",
      R"({"action":"set_tooltip","title":"t"})",
      R"({"action":"set_tray_title","title":"t"})",
      R"({"action":"add","id":"a","title":"t"})",
      R"({"action":"add_check","id":"a","title":"t"})",
      R"({"action":"add_submenu","id":"a","title":"t"})",
      R"({"action":"add_separator","id":"a"})",
      R"({"action":"set_menu","items":[]})",
      R"({"action":"rename","id":"a","title":"t"})",
      R"({"action":"set_enabled","id":"a","enabled":true})",
      R"({"action":"set_checked","id":"a","checked":true})",
      R"({"action":"toggle","id":"a"})",
      R"({"action":"remove","id":"a"})",
      R"({"action":"clear"})",
      R"({"action":"define_states","states":{}})",
      R"({"action":"set_state","state_name":"s"})",
      R"({"action":"set_autostart","app_id":"a","exec_path":"e","enabled":true})",
      R"({"action":"get_autostart","app_id":"a"})",
      R"({"action":"quit"})",
  };
  // Ties the number of lines to the number of variant alternatives, so adding an alternative
  // without a line here fails to compile.
  static_assert(std::size(lines) == std::variant_size_v<P::Variant>);
  // Each line must be accepted and build the alternative whose index equals its position, so tag
  // order matches the action table.
  for (std::size_t tag = 0; tag < std::size(lines); ++tag) {
    Result<P> processed = validate(lines[tag]);
    ASSERT_TRUE(processed) << lines[tag] << ": " << processed.error();
    EXPECT_EQ(processed->value.index(), tag) << lines[tag];
  }
}

// The id rule counts code points: 128 emoji of 4 bytes each (512 bytes) pass, while 129 ASCII
// letters fail. Controls are refused in three ranges: the C0 range ("\x1f"), DEL ("\x7f") and the
// C1 range ("\xc2\x9f", U+009F). A no-break space and a lone blank pass, so there is no blank or
// trim rule.
TEST(CommandValidation, IdRule) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case cases[] = {{"a", true},         {repeat("a", 128), true}, {repeat("a", 129), false},
                        {"", false},         {"a\x1f", false},         {"\x7f", false},
                        {"\xc2\x9f", false}, {"\xc2\xa0", true},       {repeat("\U0001F600", 128), true},
                        {" ", true}};
  // The id is streamed on failure so the message shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(validate_id(c.id).ok(), c.ok) << c.id;
}

// U+00E9 takes two UTF-8 bytes, so 256 of them (512 bytes) pass and 257 fail: the title limit
// counts characters. Unlike ids, titles accept control characters such as "\x01".
TEST(CommandValidation, TitleRule) {
  EXPECT_TRUE(validate_title(repeat("\u00e9", 256)).ok());
  EXPECT_FALSE(validate_title(repeat("\u00e9", 257)).ok());
  EXPECT_EQ(validate_title("").error(), "title must be 1\u2013256 characters");
  EXPECT_TRUE(validate_title("\x01").ok());
}

}  // namespace
}  // namespace norvale::tray
