// MenuRegistry and the menu builder against the native menu model, no bus.
#include <gtest/gtest.h>

#include "menu_registry.h"

namespace norvale::tray {
namespace {

using native_menu::Menu;
using native_menu::NodeKind;

// Builds a menu description with the given type, id, title (defaulting to "T") and children; every
// other field keeps its default, so tests set enabled or checked themselves.
ProcessedMenuItem entry(std::string type, std::string id, std::optional<std::string> title = "T",
                        std::vector<ProcessedMenuItem> children = {}) {
  ProcessedMenuItem item;
  item.item_type = std::move(type);
  item.id = std::move(id);
  item.title = std::move(title);
  item.items = std::move(children);
  return item;
}

// Collects the ids of a native node's direct children in menu order; a separator reports an empty
// id here even when its description had one.
std::vector<std::string> native_ids(const native_menu::Node& menu) {
  std::vector<std::string> ids;
  for (const auto& child : menu.children()) ids.push_back(child->id());
  return ids;
}

// Holds one build's results: the native root the items are appended to, the two maps the builder
// fills, and its status.
struct Built {
  Menu root;
  MenuEntries entries;
  Submenus submenus;
  Status status;
};

// Builds into a fresh root with no parent id, starting at nesting level `depth`; the failures
// table uses a nonzero start to reach the nesting limit of 5 without deep descriptions.
Built build(std::vector<ProcessedMenuItem> items, std::size_t depth = 0) {
  Built b;
  b.status = build_menu_items(std::move(items), b.root, std::nullopt, b.entries, b.submenus, depth);
  return b;
}

TEST(MenuRegistry, CheckStateAnswersOnlyForCheckItems) {
  Built b = build(
      {entry("item", "plain"), entry("check", "on"), entry("submenu", "sub"), entry("separator", "line")});
  ASSERT_TRUE(b.status);
  MenuRegistry registry(b.root);
  // A registry made from the root alone has empty maps, so even the check item built into the root
  // is unknown to it.
  EXPECT_EQ(registry.check_state("on"), std::nullopt);  // empty registry
  registry.entries = b.entries;
  registry.submenus = b.submenus;
  for (const char* id : {"missing", "plain", "sub", "line"}) {
    EXPECT_EQ(registry.check_state(id), std::nullopt) << id;
  }
  EXPECT_EQ(registry.check_state("on"), false);
  // A click flips the native item before it is reported.
  native_menu::activate(*element_of(registry.entries.at("on").kind).node());
  EXPECT_EQ(registry.check_state("on"), true);
  // Empties the menu event queue the activation filled, so no event is left over for another test.
  while (native_menu::menu_events().try_receive()) {
  }
}

TEST(MenuRegistry, AppendToNeedsARegisteredSubmenuAsParent) {
  Built b = build({entry("item", "plain"), entry("submenu", "sub")});
  ASSERT_TRUE(b.status);
  MenuRegistry registry(b.root);
  native_menu::MenuItem orphan("x", "X", true);
  // The lookup goes through `registry.submenus`, not the native tree, so "sub" is refused while
  // the maps are empty, although its native submenu exists.
  auto no_submenus = registry.append_to(orphan, std::string("sub"));
  ASSERT_FALSE(no_submenus);
  EXPECT_EQ(no_submenus.error(), "'sub' is not a submenu or does not exist");

  registry.entries = b.entries;
  registry.submenus = b.submenus;
  // "plain" is in `entries` but not in `submenus`, and it gets the same message as an id that is
  // absent.
  auto plain_parent = registry.append_to(orphan, std::string("plain"));
  ASSERT_FALSE(plain_parent);
  EXPECT_EQ(plain_parent.error(), "'plain' is not a submenu or does not exist");

  ASSERT_TRUE(registry.append_to(orphan, std::string("sub")));
  // Appended items land after whatever the builder already put in the parent.
  EXPECT_EQ(native_ids(*registry.submenus.at("sub").node()), std::vector<std::string>{"x"});
  native_menu::MenuItem top("y", "Y", true);
  // A null parent means the root menu given to the registry's constructor.
  ASSERT_TRUE(registry.append_to(top, std::nullopt));
  EXPECT_EQ(native_ids(*b.root.node()), (std::vector<std::string>{"plain", "sub", "y"}));
  // The maps are the caller's business.
  EXPECT_EQ(registry.entries.count("x"), 0u);
  // A refusal of the native menu comes back unchanged.
  auto twice = registry.append_to(top, std::nullopt);
  EXPECT_FALSE(twice);
}

TEST(MenuBuilder, BuildsKindsParentsAndDepths) {
  Built b = build({entry("item", "a"),
                   entry("submenu", "s", "S",
                         {entry("check", "c"), entry("submenu", "s2", "S2", {entry("item", "deep")})}),
                   entry("separator", "line")});
  ASSERT_TRUE(b.status);
  // The separator "line" keeps its id in the maps but shows up natively as "".
  EXPECT_EQ(native_ids(*b.root.node()), (std::vector<std::string>{"a", "s", ""}));
  struct Case {
    const char* id;
    std::size_t kind_index;
    std::optional<std::string> parent;
    std::size_t depth;
  };
  // The kind index follows the variant's order: 0 item, 1 check, 2 submenu, 3 separator. Depth is
  // the nesting level of the menu holding the entry: 0 in the root, 1 inside "s", 2 inside "s2".
  const Case cases[] = {{"a", 0, std::nullopt, 0}, {"s", 2, std::nullopt, 0}, {"c", 1, "s", 1},
                        {"s2", 2, "s", 1},         {"deep", 0, "s2", 2},      {"line", 3, std::nullopt, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(b.entries.count(c.id), 1u) << c.id;
    const MenuEntry& e = b.entries.at(c.id);
    EXPECT_EQ(e.kind.index(), c.kind_index) << c.id;
    EXPECT_EQ(e.parent_id, c.parent) << c.id;
    EXPECT_EQ(e.depth, c.depth) << c.id;
  }
  ASSERT_EQ(b.submenus.size(), 2u);
  // The submenu map and the entry's kind point at the same native node.
  EXPECT_EQ(b.submenus.at("s").node(), element_of(b.entries.at("s").kind).node());
  EXPECT_EQ(native_ids(*b.submenus.at("s2").node()), std::vector<std::string>{"deep"});
}

TEST(MenuBuilder, FillsNativeItemsFromTheDescription) {
  ProcessedMenuItem off = entry("check", "c", "Check");
  off.enabled = false;
  off.checked = true;
  // A missing title becomes empty native text; the separator below shows that title, enabled and
  // checked are all dropped for separators.
  ProcessedMenuItem untitled = entry("item", "u", std::nullopt);
  ProcessedMenuItem odd_separator = entry("separator", "line", "ignored");
  odd_separator.enabled = false;
  odd_separator.checked = true;
  Built b = build({off, untitled, odd_separator});
  ASSERT_TRUE(b.status);
  const auto& nodes = b.root.node()->children();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->kind(), NodeKind::Check);
  EXPECT_EQ(nodes[0]->text(), "Check");
  EXPECT_FALSE(nodes[0]->enabled());
  EXPECT_TRUE(nodes[0]->checked());
  EXPECT_EQ(nodes[1]->text(), "");
  EXPECT_TRUE(nodes[1]->enabled());
  EXPECT_EQ(nodes[2]->kind(), NodeKind::Separator);
  EXPECT_EQ(nodes[2]->text(), "");
  EXPECT_TRUE(nodes[2]->enabled());
  EXPECT_FALSE(nodes[2]->checked());
}

TEST(MenuBuilder, FailuresTable) {
  // Wraps `innermost` in `levels` submenus, "s0" closest to it, so nest(5, x) has "s4" at the top
  // and x's children at level 6.
  auto nest = [](std::size_t levels, ProcessedMenuItem innermost) {
    for (std::size_t i = 0; i < levels; ++i) {
      innermost = entry("submenu", "s" + std::to_string(i), "S", {std::move(innermost)});
    }
    return innermost;
  };
  struct Case {
    const char* name;
    std::vector<ProcessedMenuItem> items;
    std::size_t depth;
    std::optional<std::string> error;
    std::vector<std::string> built;  // top-level native ids left behind
  };
  // The limit is checked on entering a level, even for an empty list: a plain item at level 5
  // passes, but a submenu at level 5 fails when its (possibly empty) children are built at level
  // 6. Its native node is already appended, so "s" stays behind. Building stops at the first
  // failure with earlier items kept: "first" is built, "third" never is, because type matching is
  // case sensitive.
  const Case cases[] = {
      {"empty list at depth 0", {}, 0, std::nullopt, {}},
      {"empty list at depth 6", {}, 6, "max nesting depth of 5 exceeded", {}},
      {"plain item at depth 5", {entry("item", "a")}, 5, std::nullopt, {"a"}},
      {"submenu at depth 5 without children",
       {entry("submenu", "s")},
       5,
       "max nesting depth of 5 exceeded",
       {"s"}},
      {"plain item five levels down", {nest(5, entry("item", "leaf"))}, 0, std::nullopt, {"s4"}},
      {"submenu five levels down",
       {nest(5, entry("submenu", "leaf"))},
       0,
       "max nesting depth of 5 exceeded",
       {"s4"}},
      {"type with other letter case",
       {entry("item", "first"), entry("Item", "second"), entry("item", "third")},
       0,
       "unknown menu item type 'Item'",
       {"first"}},
      {"unknown type", {entry("radio", "r")}, 0, "unknown menu item type 'radio'", {}},
  };
  for (const auto& c : cases) {
    Built b = build(c.items, c.depth);
    if (c.error) {
      ASSERT_FALSE(b.status) << c.name;
      EXPECT_EQ(b.status.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(b.status) << c.name;
    }
    EXPECT_EQ(native_ids(*b.root.node()), c.built) << c.name;
  }
}

// Both items with id "a" stay in the native menu, but the map keeps the later one: the check item
// (kind 1) inside "s" at level 1.
TEST(MenuBuilder, ALaterItemWithTheSameIdWinsInTheMapsAndBothStayInTheMenu) {
  Built b = build({entry("item", "a"), entry("submenu", "s", "S", {entry("check", "a")})});
  ASSERT_TRUE(b.status);
  EXPECT_EQ(native_ids(*b.root.node()), (std::vector<std::string>{"a", "s"}));
  const MenuEntry& a = b.entries.at("a");
  EXPECT_EQ(a.kind.index(), 1u);
  EXPECT_EQ(a.parent_id, "s");
  EXPECT_EQ(a.depth, 1u);
}

TEST(MenuBuilder, EmptyIdsAndTitlesOfAnyLengthAreAccepted) {
  // An empty id and title and a 1000-character title are all taken without complaint, giving two
  // map entries.
  Built b = build({entry("item", "", ""), entry("item", "long", std::string(1000, 'x'))});
  ASSERT_TRUE(b.status);
  EXPECT_EQ(b.entries.size(), 2u);
}

TEST(MenuRegistry, TopLevelIdsListsOnlyEntriesWithoutParent) {
  EXPECT_TRUE(top_level_ids({}).empty());
  // Only "s" has no parent_id; its children "x" and "y" are left out.
  Built b = build({entry("submenu", "s", "S", {entry("item", "x"), entry("item", "y")})});
  ASSERT_TRUE(b.status);
  EXPECT_EQ(top_level_ids(b.entries), std::vector<std::string>{"s"});
}

}  // namespace
}  // namespace norvale::tray
