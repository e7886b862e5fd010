/*
 * Checks the menu helpers against tables of expected values: how ampersands in a raw title become
 * its displayed text, which title and GTK accelerator each predefined role gets, and that a nested
 * Menu keeps its entries in order. Each failure is tagged with its input, so one run reports every
 * mismatch.
 */
#include "norvale/webview_extensions/menu.h"

#include <gtest/gtest.h>

namespace norvale::webview_extensions {
namespace {

TEST(MenuTitle, SingleAmpersandIsRemovedAndDoubledShowsOne) {
  // A lone & is dropped and && shows one &. So "&&&" reads as a doubled pair and then a lone one,
  // giving "&". A trailing & vanishes, and underscores and non-ASCII text pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"File", "File"},
      {"&File", "File"},
      {"Save & Close", "Save  Close"},
      {"Fish && Chips", "Fish & Chips"},
      {"&&&", "&"},
      {"x&", "x"},
      {"", ""},
      {"snake_case", "snake_case"},
      {"_Open", "_Open"},
      {"Über &Norvale", "Über Norvale"},
  };
  for (const auto& [title, shown] : cases) EXPECT_EQ(menu_display_title(title), shown) << title;
}

TEST(PredefinedItems, HaveStandardTitlesAndShortcuts) {
  struct Case {
    PredefinedRole role;
    const char* title;
    const char* shortcut;  // nullptr: none
  };
  const Case cases[] = {
      {PredefinedRole::cut, "Cut", "<Control>x"},
      {PredefinedRole::copy, "Copy", "<Control>c"},
      {PredefinedRole::paste, "Paste", "<Control>v"},
      {PredefinedRole::select_all, "Select All", "<Control>a"},
      {PredefinedRole::undo, "Undo", "<Control>z"},
      {PredefinedRole::redo, "Redo", "<Control><Shift>z"},
      {PredefinedRole::hide, "Hide", "<Control>h"},
      {PredefinedRole::hide_others, "Hide Others", "<Control><Alt>h"},
      {PredefinedRole::show_all, "Show All", nullptr},
      {PredefinedRole::quit, "Quit", "<Control>q"},
      {PredefinedRole::separator, "", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(standard_title(c.role), c.title);
    // With no own title (nullopt), the displayed title falls back to the role's standard one, so
    // both calls must agree.
    EXPECT_EQ(predefined_display_title(PredefinedItem{c.role, std::nullopt}), c.title);
    auto shortcut = standard_accelerator(c.role);
    // Roles without a shortcut, here show_all and separator, must give an empty optional.
    if (c.shortcut == nullptr) {
      EXPECT_FALSE(shortcut.has_value()) << c.title;
    } else {
      ASSERT_TRUE(shortcut.has_value()) << c.title;
      EXPECT_EQ(shortcut->gtk_accelerator(), c.shortcut);
    }
  }
}

TEST(PredefinedItems, OwnTitleFollowsTheMnemonicRule) {
  // An own title replaces the standard one and still goes through the ampersand rule, so the lone
  // & in "Copy & Paste" leaves two spaces.
  EXPECT_EQ(predefined_display_title(PredefinedItem{PredefinedRole::copy, "Copy & Paste"}), "Copy  Paste");
  EXPECT_EQ(predefined_display_title(PredefinedItem{PredefinedRole::quit, "Quit Norvale"}), "Quit Norvale");
}

TEST(MenuModel, NestsSubmenusAndSeparators) {
  Menu menu{{MenuEntry{Submenu{"Norvale",
                               true,
                               {MenuEntry{MenuItem{"nv:1", "About Norvale", true, std::nullopt}}, separator(),
                                MenuEntry{PredefinedItem{PredefinedRole::quit, std::nullopt}}}}}}};
  ASSERT_EQ(menu.entries.size(), 1u);
  const auto& submenu = std::get<Submenu>(menu.entries[0].value);
  ASSERT_EQ(submenu.entries.size(), 3u);
  EXPECT_EQ(std::get<MenuItem>(submenu.entries[0].value).id, "nv:1");
  // separator() yields a PredefinedItem with the separator role, so it is read back as that type.
  EXPECT_EQ(std::get<PredefinedItem>(submenu.entries[1].value).role, PredefinedRole::separator);
}

}  // namespace
}  // namespace norvale::webview_extensions
