// process() against the native menu model and a recording tray icon, no bus.
#include <gtest/gtest.h>

#include <cstdio>

#include "app_event.h"
#include "command_execution.h"
#include "command_reader.h"

namespace norvale::tray {
namespace {

using C = ProcessedCommand;

// Test double for the tray: each successful call is appended to the vector for that attribute, so
// a test can count calls and inspect their arguments in order. While refuse is set, set_icon and
// set_tooltip return an error and record nothing. set_title and set_menu return no Status, so they
// always record.
class RecordingTray : public TrayIcon {
 public:
  Status set_icon(RgbaIcon image) override {
    // The error text is what process passes on unchanged; TrayAttributesAndTheirFailures compares
    // against it word for word.
    if (refuse) return Error{"refused by the status item"};
    icons.push_back(std::move(image));
    return {};
  }
  Status set_tooltip(std::string text) override {
    if (refuse) return Error{"refused by the status item"};
    tooltips.push_back(std::move(text));
    return {};
  }
  void set_title(std::string text) override { titles.push_back(std::move(text)); }
  void set_menu(const native_menu::Menu& menu) override { menus.push_back(menu); }

  bool refuse = false;
  std::vector<RgbaIcon> icons;
  std::vector<std::string> tooltips;
  std::vector<std::string> titles;
  std::vector<native_menu::Menu> menus;
};

// A 1x1 icon whose four bytes fit 1 * 1 * 4. The red byte tells icons apart, so a test can check
// which icon reached the tray by reading rgba[0].
RgbaIcon pixel(std::uint8_t red) { return RgbaIcon{{red, 0, 0, 255}, 1, 1}; }

// Each test gets a fresh empty root menu, a registry bound to it, a recording tray and an empty
// state table; process reads and changes all of them.
class Execution : public testing::Test {
 protected:
  // Wraps the bare variant in a ProcessedCommand and runs it against the fixture's shared state.
  Result<CommandOutcome> run(ProcessedCommand::Variant command) {
    return process(ProcessedCommand{std::move(command)}, registry, tray, states);
  }
  // The command's error text, or "ack" / "quit".
  std::string outcome(ProcessedCommand::Variant command) {
    // An error result turns into its text. Of the success values, only Ack gives "ack"; every
    // other outcome is reported as "quit".
    auto result = run(std::move(command));
    if (!result) return result.error();
    return *result == CommandOutcome::Ack ? "ack" : "quit";
  }
  std::vector<std::string> root_ids() const {
    std::vector<std::string> ids;
    // Reads registry.menu rather than root, because SetMenu can swap in a new root node. The ids
    // come in the native menu's child order, which is the order the items were added.
    for (const auto& child : registry.menu.node()->children()) ids.push_back(child->id());
    return ids;
  }
  const native_menu::Node& native(const std::string& id) const {
    // at() throws for an unknown id, so asking for a removed or never-added item fails the test
    // instead of reading a dangling entry.
    return *element_of(registry.entries.at(id).kind).node();
  }

  // Must be declared before registry: members are built in declaration order, and registry takes
  // this menu in its initializer.
  native_menu::Menu root;
  MenuRegistry registry{root};
  RecordingTray tray;
  StateIcons states;
};

// Builds one SetMenu input with a fixed title "T". The type string is checked by process when
// SetMenu runs, so a type like "bogus" gets through here.
ProcessedMenuItem menu_item(std::string type, std::string id, std::vector<ProcessedMenuItem> children = {}) {
  ProcessedMenuItem item;
  item.item_type = std::move(type);
  item.id = std::move(id);
  item.title = "T";
  item.items = std::move(children);
  return item;
}

TEST_F(Execution, AddsItemsOfEveryKindToTheRootAndToSubmenus) {
  EXPECT_EQ(outcome(C::Add{"a", "A", true, std::nullopt, pixel(1)}), "ack");
  EXPECT_EQ(outcome(C::AddCheck{"c", "C", false, true, std::nullopt, std::nullopt}), "ack");
  EXPECT_EQ(outcome(C::AddSubmenu{"s", "S", true, std::nullopt}), "ack");
  EXPECT_EQ(outcome(C::AddSeparator{"line", std::string("s")}), "ack");
  EXPECT_EQ(outcome(C::Add{"inner", "Inner", true, std::string("s"), std::nullopt}), "ack");
  EXPECT_EQ(root_ids(), (std::vector<std::string>{"a", "c", "s"}));
  EXPECT_EQ(native("c").checked(), true);
  EXPECT_EQ(native("c").enabled(), false);
  // A child of a root-level submenu sits at depth 1.
  EXPECT_EQ(registry.entries.at("inner").depth, 1u);
  EXPECT_EQ(registry.entries.at("inner").parent_id, "s");
  ASSERT_EQ(registry.submenus.count("s"), 1u);
  EXPECT_EQ(registry.submenus.at("s").node()->children().size(), 2u);
  EXPECT_EQ(registry.check_state("c"), true);
}

// A parent must exist and be a submenu; a check item is refused as a parent. Ids are unique across
// all kinds: a separator's id blocks a plain item, and a check item's id blocks a submenu.
TEST_F(Execution, AddRefusesTable) {
  ASSERT_EQ(outcome(C::AddCheck{"check", "C", true, false, std::nullopt, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::AddSeparator{"line", std::nullopt}), "ack");
  EXPECT_EQ(outcome(C::Add{"x", "X", true, std::string("nobody"), std::nullopt}),
            "'nobody' is not a submenu or does not exist");
  EXPECT_EQ(outcome(C::Add{"x", "X", true, std::string("check"), std::nullopt}),
            "'check' is not a submenu or does not exist");
  EXPECT_EQ(outcome(C::Add{"line", "X", true, std::nullopt, std::nullopt}), "id 'line' already exists");
  EXPECT_EQ(outcome(C::AddSubmenu{"check", "X", true, std::nullopt}), "id 'check' already exists");
  // The refused id stays free.
  EXPECT_EQ(outcome(C::Add{"x", "X", true, std::nullopt, std::nullopt}), "ack");
}

// Builds the chain s0 at depth 0 through s4 at depth 4, so s5 lands at depth 5. That is still
// accepted, and only children at depth 6 are judged by the limit.
TEST_F(Execution, DepthLimitOfAddingOneItem) {
  std::optional<std::string> parent;
  for (int depth = 0; depth <= 4; ++depth) {
    std::string id = "s" + std::to_string(depth);
    ASSERT_EQ(outcome(C::AddSubmenu{id, "S", true, parent}), "ack");
    parent = id;
  }
  EXPECT_EQ(outcome(C::AddSubmenu{"s5", "S", true, std::string("s4")}), "ack");
  EXPECT_EQ(registry.entries.at("s5").depth, 5u);
  EXPECT_EQ(outcome(C::Add{"x", "X", true, std::string("s5"), std::nullopt}),
            "max nesting depth of 5 exceeded");
  EXPECT_EQ(outcome(C::AddCheck{"x", "X", true, false, std::string("s5"), std::nullopt}),
            "max nesting depth of 5 exceeded");
  // Separators are not held to the depth limit: "line6" is accepted at depth 6, where an item or a
  // check item was refused.
  EXPECT_EQ(outcome(C::AddSeparator{"line6", std::string("s5")}), "ack");
  EXPECT_EQ(registry.entries.at("line6").depth, 6u);
  // A plain item at depth 5 as parent: the depth is judged before the kind.
  ASSERT_EQ(outcome(C::Add{"leaf5", "L", true, std::string("s4"), std::nullopt}), "ack");
  // The depth check runs first, so a plain item as parent at depth 5 gives the depth error. A
  // separator skips that check, so the same parent then gets the kind error.
  EXPECT_EQ(outcome(C::Add{"y", "Y", true, std::string("leaf5"), std::nullopt}),
            "max nesting depth of 5 exceeded");
  EXPECT_EQ(outcome(C::AddSeparator{"y", std::string("leaf5")}),
            "'leaf5' is not a submenu or does not exist");
}

// All cases run in order against one registry, so the checks after the loop see the combined
// effect of the earlier cases. For example, "check check" leaves "check" ticked and "enable check"
// leaves it disabled.
TEST_F(Execution, ChangingItemsTable) {
  ASSERT_EQ(outcome(C::Add{"plain", "P", true, std::nullopt, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::AddCheck{"check", "C", true, false, std::nullopt, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::AddSubmenu{"sub", "S", true, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::AddSeparator{"line", std::nullopt}), "ack");
  struct Case {
    const char* name;
    ProcessedCommand::Variant command;
    std::string expected;
  };
  Case cases[] = {
      {"rename plain", C::Rename{"plain", "P2"}, "ack"},
      {"rename submenu", C::Rename{"sub", "S2"}, "ack"},
      {"rename separator", C::Rename{"line", "L"}, "separators have no title"},
      {"rename unknown", C::Rename{"nope", "L"}, "'nope' not found"},
      {"enable check", C::SetEnabled{"check", false}, "ack"},
      {"enable separator", C::SetEnabled{"line", false}, "separators have no enabled state"},
      {"enable unknown", C::SetEnabled{"nope", false}, "'nope' not found"},
      {"check plain", C::SetChecked{"plain", true}, "'plain' is not a check item"},
      {"check unknown", C::SetChecked{"nope", true}, "'nope' not found"},
      {"check check", C::SetChecked{"check", true}, "ack"},
      {"toggle submenu", C::Toggle{"sub"}, "'sub' is not a check item"},
      {"toggle unknown", C::Toggle{"nope"}, "'nope' not found"},
      {"ids are exact", C::Rename{"Plain", "x"}, "'Plain' not found"},
  };
  // Each command is moved out of the table, which is fine because every case runs once. The case
  // name is streamed so a failing row can be identified.
  for (auto& c : cases) EXPECT_EQ(outcome(std::move(c.command)), c.expected) << c.name;
  EXPECT_EQ(native("plain").text(), "P2");
  EXPECT_EQ(native("sub").text(), "S2");
  EXPECT_FALSE(native("check").enabled());
  EXPECT_TRUE(native("check").checked());
}

// Starting from unchecked, the first toggle gives true and the second gives false, so Toggle flips
// the stored state rather than setting it.
TEST_F(Execution, ToggleTwiceBringsBackTheFirstState) {
  ASSERT_EQ(outcome(C::AddCheck{"c", "C", true, false, std::nullopt, std::nullopt}), "ack");
  EXPECT_EQ(outcome(C::Toggle{"c"}), "ack");
  EXPECT_EQ(registry.check_state("c"), true);
  EXPECT_EQ(outcome(C::Toggle{"c"}), "ack");
  EXPECT_EQ(registry.check_state("c"), false);
}

// A submenu with children is refused. Once its child is gone, removing it clears it from entries
// and from submenus, so the id "s" can be used again.
TEST_F(Execution, RemoveTakesChildrenFirst) {
  ASSERT_EQ(outcome(C::AddSubmenu{"s", "S", true, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::Add{"a", "A", true, std::string("s"), std::nullopt}), "ack");
  EXPECT_EQ(outcome(C::Remove{"s"}), "'s' still has children \u2014 remove them first");
  EXPECT_EQ(outcome(C::Remove{"nope"}), "'nope' not found");
  EXPECT_EQ(outcome(C::Remove{"a"}), "ack");
  EXPECT_TRUE(registry.submenus.at("s").node()->children().empty());
  EXPECT_EQ(outcome(C::Remove{"s"}), "ack");
  EXPECT_TRUE(root_ids().empty());
  EXPECT_TRUE(registry.entries.empty());
  EXPECT_TRUE(registry.submenus.empty());
  EXPECT_EQ(outcome(C::AddSubmenu{"s", "S", true, std::nullopt}), "ack");
}

// Erasing the submenu behind the registry's back makes it inconsistent. Remove reports the missing
// parent and leaves the child's entry in place.
TEST_F(Execution, RemoveReportsAParentSubmenuThatIsGone) {
  ASSERT_EQ(outcome(C::AddSubmenu{"s", "S", true, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::Add{"a", "A", true, std::string("s"), std::nullopt}), "ack");
  registry.submenus.erase("s");
  EXPECT_EQ(outcome(C::Remove{"a"}), "parent submenu 's' not found");
  EXPECT_EQ(registry.entries.count("a"), 1u);
}

// Clear on an empty registry still acks. Clear drops every registered item but leaves the tray's
// icon, tooltip and title alone: each was recorded exactly once, by its own command.
TEST_F(Execution, ClearEmptiesTheRegistryAndKeepsTheTrayAsItWas) {
  EXPECT_EQ(outcome(C::Clear{}), "ack");
  ASSERT_EQ(outcome(C::SetIcon{pixel(9)}), "ack");
  ASSERT_EQ(outcome(C::SetTooltip{"tip"}), "ack");
  ASSERT_EQ(outcome(C::SetTrayTitle{"title"}), "ack");
  ASSERT_EQ(outcome(C::AddSubmenu{"s", "S", true, std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::Add{"a", "A", true, std::string("s"), std::nullopt}), "ack");
  ASSERT_EQ(outcome(C::Add{"b", "B", true, std::nullopt, std::nullopt}), "ack");
  auto root_before = registry.menu.node();
  EXPECT_EQ(outcome(C::Clear{}), "ack");
  EXPECT_TRUE(root_ids().empty());
  // The root node is the same object, so Clear empties the menu in place rather than building a
  // new one.
  EXPECT_EQ(registry.menu.node(), root_before);
  for (const char* id : {"s", "a", "b"}) {
    EXPECT_EQ(outcome(C::Rename{id, "x"}), std::string("'") + id + "' not found");
  }
  EXPECT_EQ(tray.icons.size(), 1u);
  EXPECT_EQ(tray.tooltips.size(), 1u);
  EXPECT_EQ(tray.titles.size(), 1u);
  // No call above reached set_menu, so adds and Clear edit the native menu in place without
  // handing it to the tray again.
  EXPECT_TRUE(tray.menus.empty());
}

// The first SetMenu fails on its second item, and nothing changes: the root node, the "old" entry
// and the tray's menus stay as they were, and "a" from the same batch is never registered. A
// successful SetMenu swaps in a new root, passes it to the tray and drops every earlier id.
TEST_F(Execution, SetMenuReplacesEverythingOnSuccessAndNothingOnFailure) {
  ASSERT_EQ(outcome(C::Add{"old", "Old", true, std::nullopt, std::nullopt}), "ack");
  auto old_root = registry.menu.node();
  EXPECT_EQ(outcome(C::SetMenu{{menu_item("item", "a"), menu_item("bogus", "b")}}),
            "unknown menu item type 'bogus'");
  EXPECT_EQ(registry.menu.node(), old_root);
  EXPECT_TRUE(tray.menus.empty());
  EXPECT_EQ(outcome(C::Rename{"old", "Still"}), "ack");
  EXPECT_EQ(outcome(C::Rename{"a", "x"}), "'a' not found");

  EXPECT_EQ(outcome(C::SetMenu{{menu_item("submenu", "s", {menu_item("check", "c")})}}), "ack");
  ASSERT_EQ(tray.menus.size(), 1u);
  // The tray receives the menu whose node is now the registry's root.
  EXPECT_EQ(tray.menus[0].node(), registry.menu.node());
  EXPECT_NE(registry.menu.node(), old_root);
  EXPECT_EQ(outcome(C::Rename{"old", "x"}), "'old' not found");
  EXPECT_EQ(registry.entries.at("c").parent_id, "s");
  EXPECT_EQ(registry.submenus.count("s"), 1u);

  // An empty item list is accepted and leaves both the registry and the native root empty.
  EXPECT_EQ(outcome(C::SetMenu{{}}), "ack");
  EXPECT_TRUE(registry.entries.empty());
  EXPECT_TRUE(root_ids().empty());
}

// SetMenu does not refuse duplicate ids: both native children appear. Clear then removes one of
// them, and the child that stays is the earlier, plain Item. So the registry's single entry for
// "a" was the later check item.
TEST_F(Execution, ClearAfterSetMenuWithADuplicateIdLeavesTheEarlierItem) {
  ASSERT_EQ(outcome(C::SetMenu{{menu_item("item", "a"), menu_item("check", "a")}}), "ack");
  EXPECT_EQ(root_ids(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(outcome(C::Clear{}), "ack");
  ASSERT_EQ(registry.menu.node()->children().size(), 1u);
  EXPECT_EQ(registry.menu.node()->children()[0]->kind(), native_menu::NodeKind::Item);
}

// SetState fails until the name is defined. An empty DefineStates acks but defines nothing.
// DefineStates itself never touches the tray. Setting the same state twice sends the icon twice,
// and each DefineStates replaces the whole table, so "busy" is gone after the third one.
TEST_F(Execution, StatesAreDefinedAsAWholeAndShownByName) {
  const std::string undefined = "state 'busy' is not defined \u2014 call define_states first";
  EXPECT_EQ(outcome(C::SetState{"busy"}), undefined);
  EXPECT_EQ(outcome(C::DefineStates{}), "ack");
  EXPECT_EQ(outcome(C::SetState{"busy"}), undefined);
  EXPECT_EQ(outcome(C::DefineStates{{{"busy", pixel(1)}, {"idle", pixel(2)}}}), "ack");
  EXPECT_TRUE(tray.icons.empty());
  EXPECT_EQ(outcome(C::SetState{"busy"}), "ack");
  EXPECT_EQ(outcome(C::SetState{"busy"}), "ack");
  ASSERT_EQ(tray.icons.size(), 2u);
  // A first byte of 1 identifies pixel(1), the icon defined for "busy".
  EXPECT_EQ(tray.icons[1].rgba[0], 1);
  EXPECT_EQ(outcome(C::DefineStates{{{"idle", pixel(2)}}}), "ack");
  EXPECT_EQ(outcome(C::SetState{"busy"}), undefined);
  EXPECT_EQ(outcome(C::SetState{"idle"}), "ack");
  EXPECT_EQ(tray.icons.back().rgba[0], 2);
}

// SetIcon and SetIconData both end in set_icon, which is why two icons are recorded. The recorded
// values come from the arguments, with no change.
TEST_F(Execution, TrayAttributesAndTheirFailures) {
  EXPECT_EQ(outcome(C::SetIcon{pixel(5)}), "ack");
  EXPECT_EQ(outcome(C::SetIconData{pixel(6)}), "ack");
  EXPECT_EQ(outcome(C::SetTooltip{"tip"}), "ack");
  EXPECT_EQ(outcome(C::SetTrayTitle{"Title"}), "ack");
  ASSERT_EQ(tray.icons.size(), 2u);
  EXPECT_EQ(tray.icons[1].rgba[0], 6);
  EXPECT_EQ(tray.tooltips, std::vector<std::string>{"tip"});
  EXPECT_EQ(tray.titles, std::vector<std::string>{"Title"});

  // A buffer that does not fit its size never reaches the tray.
  auto bad = outcome(C::SetIcon{RgbaIcon{{1, 2, 3}, 1, 1}});
  // Three bytes do not fit a 1x1 image, which needs 1 * 1 * 4 = 4. The command fails, and the
  // recorded icon count stays at 2.
  EXPECT_NE(bad, "ack");
  EXPECT_EQ(tray.icons.size(), 2u);

  tray.refuse = true;
  EXPECT_EQ(outcome(C::SetIcon{pixel(7)}), "refused by the status item");
  EXPECT_EQ(outcome(C::SetTooltip{"tip"}), "refused by the status item");
  // DefineStates still acks while the tray refuses, since it only fills the state table; the
  // refusal shows up later, when SetState sends the icon.
  ASSERT_EQ(outcome(C::DefineStates{{{"s", pixel(3)}}}), "ack");
  EXPECT_EQ(outcome(C::SetState{"s"}), "refused by the status item");
}

// Both autostart commands always fail here with a fixed text. Quit is the only command in these
// tests whose outcome is not Ack.
TEST_F(Execution, AutostartQuitAndFixedAnswers) {
  EXPECT_EQ(outcome(C::SetAutostart{"id", "/bin/x", true}),
            "set_autostart should be handled in JS on non-Windows");
  EXPECT_EQ(outcome(C::GetAutostart{"id"}), "get_autostart should be handled in JS on non-Windows");
  EXPECT_EQ(outcome(C::Quit{}), "quit");
}

// Only a single click released with the left or right button gives a name. A double click gives
// "double" whatever the button. Presses, the middle button on a single click, and pointer enter,
// move and leave give nothing.
TEST(TrayClick, MouseEventsTable) {
  using status_item::ButtonState;
  using status_item::MouseButton;
  using status_item::MouseEvent;
  using K = MouseEvent::Kind;
  struct Case {
    K kind;
    MouseButton button;
    ButtonState state;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {K::Click, MouseButton::Left, ButtonState::Up, "left"},
      {K::Click, MouseButton::Right, ButtonState::Up, "right"},
      {K::Click, MouseButton::Middle, ButtonState::Up, std::nullopt},
      {K::Click, MouseButton::Left, ButtonState::Down, std::nullopt},
      {K::Click, MouseButton::Right, ButtonState::Down, std::nullopt},
      {K::DoubleClick, MouseButton::Left, ButtonState::Up, "double"},
      {K::DoubleClick, MouseButton::Middle, ButtonState::Up, "double"},
      {K::Enter, MouseButton::Left, ButtonState::Up, std::nullopt},
      {K::Move, MouseButton::Left, ButtonState::Up, std::nullopt},
      {K::Leave, MouseButton::Left, ButtonState::Up, std::nullopt},
  };
  for (const auto& c : cases) {
    MouseEvent event;
    event.kind = c.kind;
    event.button = c.button;
    event.state = c.state;
    // The enum values are streamed as integers so a failing row can be told apart.
    EXPECT_EQ(tray_click_button(event), c.expected)
        << static_cast<int>(c.kind) << " " << static_cast<int>(c.button) << " " << static_cast<int>(c.state);
  }
}

// read_line_unlocked drops the "\n" and at most one "\r" just before it. A last line without "\n"
// is returned as it stands, "\r" included. At end of input it returns nothing, which ends the
// while loop.
TEST(CommandReader, LineEndsTable) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"line feed ends a line", "a\nb\n", {"a", "b"}},
      {"carriage return before the line feed goes too", "a\r\nb\r\n", {"a", "b"}},
      {"only the one carriage return next to the line feed", "a\r\r\n", {"a\r"}},
      {"last line without line feed is kept unchanged", "a\nb\r", {"a", "b\r"}},
      {"empty lines are lines", "\n\nx\n", {"", "", "x"}},
      {"carriage return alone does not end a line", "a\rb\n", {"a\rb"}},
      {"no input, no line", "", {}},
  };
  for (const auto& c : cases) {
    std::string data = c.input;
    // fmemopen reads from the local copy, so the table's own string stays untouched.
    std::FILE* in = fmemopen(data.data(), data.size(), "r");
    // An empty input reads from /dev/null instead, which gives end of file at once without relying
    // on a zero-length memory stream.
    if (data.empty()) in = std::fopen("/dev/null", "r");
    ASSERT_NE(in, nullptr) << c.name;
    std::vector<std::string> got;
    std::string buffer;
    while (auto line = read_line_unlocked(in, buffer)) got.push_back(*line);
    // Each case closes its stream before the next one opens another.
    std::fclose(in);
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace norvale::tray
