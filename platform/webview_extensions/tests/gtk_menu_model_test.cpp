/*
 * Checks detail::build_menu_model, which turns a Menu of items, predefined roles, submenus and
 * separators into a GMenuModel and a list of keyboard shortcuts. Menus are put together with the
 * small helpers below. test::menu_text renders the model as indented text: one line per entry as
 * "label -> action(target) accelerator", with submenu entries indented and section breaks shown as
 * "---". The tests compare that text and the shortcut list, and one test reads a raw target
 * attribute straight from the model.
 */
#include "gtk_menu_model.h"

#include <gtest/gtest.h>

#include "support/menu_model_text.h"

namespace norvale::webview_extensions {
namespace {

// Plain item, enabled and without accelerator unless the caller says otherwise.
MenuEntry item(std::string id, std::string title, std::optional<std::string> accelerator = std::nullopt,
               bool enabled = true) {
  return MenuEntry{MenuItem{std::move(id), std::move(title), enabled, std::move(accelerator)}};
}
// A predefined role; without a title the role's standard title is shown, as "Hide Others" for
// hide_others.
MenuEntry role(PredefinedRole role, std::optional<std::string> title = std::nullopt) {
  return MenuEntry{PredefinedItem{role, std::move(title)}};
}
MenuEntry submenu(std::string title, std::vector<MenuEntry> entries, bool enabled = true) {
  return MenuEntry{Submenu{std::move(title), enabled, std::move(entries)}};
}

TEST(GtkMenuModel, DefaultMenuShapeWithSectionsRolesAndShortcuts) {
  Menu menu{{
      submenu("Norvale", {item("nv:1", "About Norvale"), separator(), item("nv:2", "Preferences", "Cmd+,"),
                          separator(), role(PredefinedRole::hide), role(PredefinedRole::hide_others),
                          role(PredefinedRole::show_all), separator(), role(PredefinedRole::quit)}),
      submenu("Edit",
              {role(PredefinedRole::undo), role(PredefinedRole::redo), separator(), role(PredefinedRole::cut),
               role(PredefinedRole::copy), role(PredefinedRole::paste), role(PredefinedRole::select_all)}),
  }};
  // Separators split a submenu into sections, rendered as "---". Roles get fixed actions and
  // accelerators, while plain items all share app.nv-item with their id as the target.
  auto built = detail::build_menu_model(menu);
  EXPECT_EQ(test::menu_text(G_MENU_MODEL(built.model.get())),
            "Norvale\n"
            "  About Norvale -> app.nv-item('nv:1')\n"
            "  ---\n"
            "  Preferences -> app.nv-item('nv:2') <Control>comma\n"
            "  ---\n"
            "  Hide -> app.nv-hide <Control>h\n"
            "  Hide Others -> app.nv-hide-others <Control><Alt>h\n"
            "  Show All -> app.nv-show-all\n"
            "  ---\n"
            "  Quit -> app.nv-quit <Control>q\n"
            "Edit\n"
            "  Undo -> app.nv-undo <Control>z\n"
            "  Redo -> app.nv-redo <Control><Shift>z\n"
            "  ---\n"
            "  Cut -> app.nv-cut <Control>x\n"
            "  Copy -> app.nv-copy <Control>c\n"
            "  Paste -> app.nv-paste <Control>v\n"
            "  Select All -> app.nv-select-all <Control>a\n");

  // Shortcuts come in menu order, one for each entry with an accelerator. There are ten here,
  // because neither Show All nor About Norvale has one.
  std::vector<std::pair<std::string, std::string>> shortcuts;
  for (const auto& s : built.shortcuts) shortcuts.emplace_back(s.detailed_action, s.accelerator);
  EXPECT_EQ(shortcuts, (std::vector<std::pair<std::string, std::string>>{
                           {"app.nv-item('nv:2')", "<Control>comma"},
                           {"app.nv-hide", "<Control>h"},
                           {"app.nv-hide-others", "<Control><Alt>h"},
                           {"app.nv-quit", "<Control>q"},
                           {"app.nv-undo", "<Control>z"},
                           {"app.nv-redo", "<Control><Shift>z"},
                           {"app.nv-cut", "<Control>x"},
                           {"app.nv-copy", "<Control>c"},
                           {"app.nv-paste", "<Control>v"},
                           {"app.nv-select-all", "<Control>a"},
                       }));
}

TEST(GtkMenuModel, TitlesKeepUnderscoresAndFollowTheAmpersandRule) {
  // "&&" becomes one "&" and a lone "&" is dropped, so "&File && More" shows as "File & More" and
  // "snake_case & co" as "snake__case  co" (two spaces), with underscores doubled. A role given
  // its own title keeps its action and shortcut.
  Menu menu{
      {submenu("&File && More", {item("nv:7", "snake_case & co"), role(PredefinedRole::copy, "Co&py_it")})}};
  auto built = detail::build_menu_model(menu);
  EXPECT_EQ(test::menu_text(G_MENU_MODEL(built.model.get())),
            "File & More\n"
            "  snake__case  co -> app.nv-item('nv:7')\n"
            "  Copy__it -> app.nv-copy <Control>c\n");
}

TEST(GtkMenuModel, UnparseableShortcutsAndDisabledEntriesBindNothing) {
  // "Cmd+Nope" doesn't parse, so that item shows without an accelerator. The disabled item moves
  // to app.nv-item-disabled and binds nothing. The disabled submenu keeps its children but gets
  // app.nv-submenu-disabled, the empty submenu stays, and trailing separators leave no "---".
  Menu menu{{
      item("nv:1", "Bad shortcut", "Cmd+Nope"),
      item("nv:2", "Disabled", "Cmd+D", /*enabled=*/false),
      submenu("Off", {item("nv:3", "Inside")}, /*enabled=*/false),
      submenu("Empty", {}),
      separator(),
      separator(),
  }};
  auto built = detail::build_menu_model(menu);
  EXPECT_EQ(test::menu_text(G_MENU_MODEL(built.model.get())),
            "Bad shortcut -> app.nv-item('nv:1')\n"
            "Disabled -> app.nv-item-disabled('nv:2')\n"
            "Off [app.nv-submenu-disabled]\n"
            "  Inside -> app.nv-item('nv:3')\n"
            "Empty\n");
  // Neither the unparseable shortcut nor the disabled item's Cmd+D ends up bound.
  EXPECT_TRUE(built.shortcuts.empty());
}

TEST(GtkMenuModel, IdsNeedingQuotesTravelAsTargets) {
  // The id holds a single quote, so the test reads it as a separate target attribute and not out
  // of a detailed action string.
  Menu menu{{item("it's:1", "Quoted")}};
  auto built = detail::build_menu_model(menu);
  // The top-level entries sit in a section linked at index 0; adopt takes the reference that the
  // getter returns.
  auto section = glib::Object<GMenuModel>::adopt(
      g_menu_model_get_item_link(G_MENU_MODEL(built.model.get()), 0, G_MENU_LINK_SECTION));
  // Asking for a string type yields null if the target is missing or has another type, hence the
  // check below.
  glib::Owned<GVariant> target(g_menu_model_get_item_attribute_value(
      section.get(), 0, G_MENU_ATTRIBUTE_TARGET, G_VARIANT_TYPE_STRING));
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(g_variant_get_string(target.get(), nullptr), "it's:1");
}

}  // namespace
}  // namespace norvale::webview_extensions
