/*
 * Tests the menu tree through its typed handles. They cover child order and removal, batch removal
 * with a single layout notice, refused appends, and moving items between menus. They also cover
 * clicks through the process-wide queue, notices heard from anywhere below the root, and lookup by
 * export number as subtrees are attached and detached. Tests that read the queue drain it first,
 * because the queue outlives each test.
 */
#include "norvale/native_menu/native_menu.h"

#include <gtest/gtest.h>

namespace norvale::native_menu {
namespace {

std::vector<std::string> child_ids(const Node& menu) {
  std::vector<std::string> ids;
  for (const auto& child : menu.children()) ids.push_back(child->id());
  return ids;
}

// Empties the shared click queue so that clicks left by earlier tests are not counted.
void drain_clicks() {
  while (menu_events().try_receive()) {
  }
}

TEST(NativeMenu, AppendKeepsOrderAndRemoveTakesOneItemOut) {
  Menu menu;
  MenuItem a("a", "A", true);
  CheckMenuItem b("b", "B", true, false);
  Submenu c("c", "C", true);
  ASSERT_TRUE(menu.append(a));
  ASSERT_TRUE(menu.append(b));
  ASSERT_TRUE(menu.append(c));
  EXPECT_EQ(child_ids(*menu.node()), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(menu.remove(b));
  EXPECT_EQ(child_ids(*menu.node()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(b.node()->parent(), nullptr);
}

TEST(NativeMenu, RemoveEachTakesOutTheListedChildrenAndLeavesTheRest) {
  Menu menu;
  Menu other;
  MenuItem a("a", "A", true);
  MenuItem b("b", "B", true);
  Submenu c("c", "C", true);
  MenuItem deep("d", "D", true);
  MenuItem elsewhere("e", "E", true);
  ASSERT_TRUE(c.append(deep));
  for (const MenuElement* e : std::initializer_list<const MenuElement*>{&a, &b, &c})
    ASSERT_TRUE(menu.append(*e));
  ASSERT_TRUE(other.append(elsewhere));
  int layouts = 0;
  menu.node()->set_listener(
      [&](const MenuChange& change) { layouts += change.what == MenuChange::What::Layout; });

  // The menu holds [a, b, c], c holds deep, and elsewhere belongs to `other`. Only c and a are
  // children, so 2 are removed and b is left.
  EXPECT_EQ(menu.remove_each({c.node().get(), a.node().get(), elsewhere.node().get()}), 2u);
  EXPECT_EQ(child_ids(*menu.node()), std::vector<std::string>{"b"});
  EXPECT_EQ(layouts, 1) << "one change for the whole batch";
  EXPECT_EQ(a.node()->parent(), nullptr);
  EXPECT_EQ(menu.node()->find(deep.node()->export_id()), nullptr) << "a removed submenu's items go with it";
  EXPECT_EQ(elsewhere.node()->parent(), other.node()) << "not a child: left alone";
  EXPECT_TRUE(menu.append(a)) << "a removed item can be appended again";
  // An empty list removes nothing and sends no notice. The second layout counted comes from
  // append(a) just above.
  EXPECT_EQ(menu.remove_each({}), 0u);
  EXPECT_EQ(layouts, 2);
}

TEST(NativeMenu, RefusesAppendsThatWouldBreakTheTree) {
  Menu menu;
  Menu other;
  MenuItem item("a", "A", true);
  Submenu outer("o", "O", true);
  Submenu inner("i", "I", true);
  ASSERT_TRUE(menu.append(item));
  ASSERT_TRUE(outer.append(inner));

  struct Case {
    const char* name;
    Status status;
  };
  // Each status is computed while the array is initialised, so the calls run in the listed order
  // against the setup state. The last case calls Node::append directly because MenuItem offers no
  // append.
  Case cases[] = {
      {"item already in a menu", other.append(item)},
      {"root menu as item", menu.append(other)},
      {"submenu into itself", outer.append(outer)},
      {"submenu into its own child", inner.append(outer)},
      {"remove what is not there", other.remove(item)},
      {"append to a plain item", Status(item.node()->append(inner.node()))},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.name;
    if (!c.status.ok()) {
      EXPECT_FALSE(c.status.error().empty()) << c.name;
    }
  }
}

TEST(NativeMenu, ItemRemovedFromOneMenuCanJoinAnother) {
  Menu first;
  Menu second;
  MenuItem item("a", "A", true);
  ASSERT_TRUE(first.append(item));
  // remove clears the parent link, which lets the "already in a menu" check pass for `second`.
  ASSERT_TRUE(first.remove(item));
  EXPECT_TRUE(second.append(item));
}

TEST(NativeMenu, ClickOnCheckItemFlipsItBeforeQueueing) {
  drain_clicks();
  CheckMenuItem item("c", "C", true, false);
  activate(*item.node());
  EXPECT_TRUE(item.is_checked());
  auto click = menu_events().try_receive();
  ASSERT_TRUE(click);
  EXPECT_EQ(click->id, "c");
  activate(*item.node());
  EXPECT_FALSE(item.is_checked());
  EXPECT_EQ(menu_events().try_receive()->id, "c");
}

TEST(NativeMenu, OnlyEnabledItemsAndCheckItemsReportClicks) {
  drain_clicks();
  MenuItem plain("p", "P", true);
  MenuItem disabled("d", "D", false);
  CheckMenuItem disabled_check("dc", "DC", false, false);
  Submenu submenu("s", "S", true);
  Separator separator;
  Menu root;
  // `plain` comes last, so if any earlier object had queued a click, the first receive would not
  // be "p".
  for (auto* node : {disabled.node().get(), disabled_check.node().get(), submenu.node().get(),
                     separator.node().get(), root.node().get(), plain.node().get()}) {
    activate(*node);
  }
  EXPECT_FALSE(disabled_check.is_checked());
  EXPECT_EQ(menu_events().try_receive()->id, "p");
  EXPECT_FALSE(menu_events().try_receive());
}

TEST(NativeMenu, RootListenerHearsChangesAnywhereInTheTree) {
  Menu menu;
  std::vector<MenuChange> heard;
  menu.node()->set_listener([&](const MenuChange& change) { heard.push_back(change); });
  Submenu sub("s", "S", true);
  CheckMenuItem check("c", "C", true, false);
  // The notice climbs to sub, which has no parent yet, so it is dropped.
  ASSERT_TRUE(sub.append(check));  // not yet under the root: nobody hears
  ASSERT_TRUE(menu.append(sub));
  check.set_checked(true);
  check.set_checked(true);  // no change, no notice
  sub.set_text("T");
  check.set_enabled(false);
  ASSERT_TRUE(sub.remove(check));

  using W = MenuChange::What;
  // The expected order, traced from the calls above: the append under the root gives Layout on the
  // menu's own export number, not 0. The first set_checked gives Properties on check, and the
  // repeated one gives nothing. set_text gives Properties on sub, set_enabled gives Properties on
  // check, and the remove gives Layout on sub.
  std::vector<std::pair<W, std::int32_t>> expected = {
      {W::Layout, menu.node()->export_id()},    {W::Properties, check.node()->export_id()},
      {W::Properties, sub.node()->export_id()}, {W::Properties, check.node()->export_id()},
      {W::Layout, sub.node()->export_id()},
  };
  ASSERT_EQ(heard.size(), expected.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].what, expected[i].first) << i;
    EXPECT_EQ(heard[i].node, expected[i].second) << i;
  }
}

TEST(NativeMenu, FindsObjectsByExportIdAndHandlesShareTheObject) {
  Menu menu;
  Submenu sub("s", "S", true);
  MenuItem item("i", "I", true);
  ASSERT_TRUE(sub.append(item));
  ASSERT_TRUE(menu.append(sub));
  EXPECT_EQ(menu.node()->find(item.node()->export_id()), item.node());
  // No object has a negative number, so the index holds no entry for -5. The root is found through
  // its own number, which is checked apart from the index.
  EXPECT_EQ(menu.node()->find(-5), nullptr);
  EXPECT_EQ(menu.node()->find(menu.node()->export_id()), menu.node());
  EXPECT_NE(item.node()->export_id(), 0);
  // Copying a handle shares the Node, so renaming through `copy` is seen through `item`.
  MenuItem copy = item;
  copy.set_text("renamed");
  EXPECT_EQ(item.text(), "renamed");
}

// The root finds exactly what hangs in it at the moment: subtrees built apart
// count once they are appended, removed ones no longer, wherever they are.
TEST(NativeMenu, FindSeesWhatHangsInTheRootAtTheMoment) {
  Menu menu;
  Submenu outer("o", "O", true);
  Submenu inner("i", "I", true);
  MenuItem deep("d", "D", true);
  MenuItem late("l", "L", true);
  ASSERT_TRUE(inner.append(deep));
  ASSERT_TRUE(outer.append(inner));
  auto found = [&](const MenuElement& e) { return menu.node()->find(e.node()->export_id()) != nullptr; };

  EXPECT_FALSE(found(deep)) << "built apart, not yet in the menu";
  ASSERT_TRUE(menu.append(outer));
  EXPECT_TRUE(found(outer));
  EXPECT_TRUE(found(inner));
  EXPECT_TRUE(found(deep));
  ASSERT_TRUE(inner.append(late));
  EXPECT_TRUE(found(late)) << "appended below a submenu already shown";

  // Detaching inner drops inner, deep and late from the root's index, although they stay linked to
  // each other.
  ASSERT_TRUE(outer.remove(inner));
  EXPECT_TRUE(found(outer));
  EXPECT_FALSE(found(inner));
  EXPECT_FALSE(found(deep));
  EXPECT_FALSE(found(late));
  ASSERT_TRUE(inner.remove(late));
  ASSERT_TRUE(menu.append(late));
  EXPECT_TRUE(found(late)) << "moved from a detached submenu into the root";

  Menu other;
  // Appending to `other` indexes inner's subtree in other's root only.
  ASSERT_TRUE(other.append(inner));
  EXPECT_FALSE(found(deep));
  EXPECT_EQ(other.node()->find(deep.node()->export_id()), deep.node());
  // outer is a submenu, so find refuses even its own number.
  EXPECT_EQ(outer.node()->find(outer.node()->export_id()), nullptr) << "only root menus look up";
}

}  // namespace
}  // namespace norvale::native_menu
