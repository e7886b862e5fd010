/*
 * Tests how parse_menu_items turns a JSON menu description into nested menu entries and records
 * each clickable item's channel and args in a MenuRegistry under an id from next_menu_item_id. The
 * outline helper flattens a parsed tree into one string, so each table row can compare a whole
 * result at once. Ids come from a counter shared across calls, so the tests read it before and
 * after a parse and check how many numbers were used rather than fixed ids. The default menu and
 * the ampersand escaping of labels are checked in the same outline form.
 */
#include "mac_menu.h"

#include <gtest/gtest.h>

#include <variant>

namespace norvale::shell {
namespace {

using nlohmann::json;

// A readable outline of parsed entries: "item nv:N title", "submenu title [..]",
// "predefined role title", so a table can state what a description yields.
std::string outline(const std::vector<webview_extensions::MenuEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (!out.empty()) out += ", ";
    if (const auto* item = std::get_if<webview_extensions::MenuItem>(&entry.value)) {
      out += "item " + item->title;
      if (item->accelerator) out += " (" + *item->accelerator + ")";
    } else if (const auto* submenu = std::get_if<webview_extensions::Submenu>(&entry.value)) {
      out += "submenu " + submenu->title + " [" + outline(submenu->entries) + "]";
    } else {
      // Anything that is neither an item nor a submenu is read as a PredefinedItem; std::get
      // throws if the variant holds some other alternative. The role is printed as its integer
      // value, so the expected strings below depend on those integers, for example separator as 10
      // and copy as 1.
      const auto& predefined = std::get<webview_extensions::PredefinedItem>(entry.value);
      out += "predefined " + std::to_string(static_cast<int>(predefined.role));
      if (predefined.title) out += " " + *predefined.title;
    }
  }
  return out;
}

TEST(ParseMenuItems, ReadsEachKindAndSkipsWhatCannotBeShown) {
  struct Case {
    const char* name;
    const char* items;
    const char* outline;
  };
  // An empty expected outline means every element was dropped without failing the parse: the bare
  // 7 and null, and items lacking a channel or a non-empty label. Item and submenu titles come out
  // with each & doubled, while a predefined title keeps its single &.
  const Case cases[] = {
      {"plain item with accelerator", R"([{"label":"Go","channel":"a:b","accelerator":"Cmd+G"}])",
       "item Go (Cmd+G)"},
      {"type that is not a kind is an item",
       R"([{"type":5,"label":"A","channel":"c"},{"type":"x","label":"B","channel":"c"}])", "item A, item B"},
      {"item without channel or title skipped",
       R"([{"label":"A"},{"channel":"c"},{"label":"","channel":"c"},7,null])", ""},
      {"ampersand shown as written", R"([{"label":"R&D","channel":"c"},{"type":"submenu","label":"A&B"}])",
       "item R&&D, submenu A&&B []"},
      {"predefined title not escaped", R"([{"type":"predefined","role":"copy","label":"C&opy"}])",
       "predefined 1 C&opy"},
      {"separator kinds", R"([{"type":"separator"},{"type":"predefined","role":"separator","label":"x"}])",
       "predefined 10, predefined 10"},
      {"predefined without role skipped", R"([{"type":"predefined"},{"type":"predefined","role":""}])", ""},
      {"untitled submenu skipped with its bad children",
       R"([{"type":"submenu","children":[{"type":"predefined","role":"nope"}]}])", ""},
      {"nested submenu",
       R"([{"type":"submenu","label":"F","children":[{"label":"I","channel":"c"},{"type":"submenu","label":"S","children":"x"}]}])",
       "submenu F [item I, submenu S []]"},
  };
  for (const auto& c : cases) {
    MenuRegistry registry;
    // A fresh registry per case keeps one row's items out of the next; only the id counter carries
    // over.
    auto entries = parse_menu_items(json::parse(c.items), registry);
    ASSERT_TRUE(entries) << c.name << ": " << entries.error();
    EXPECT_EQ(outline(*entries), c.outline) << c.name;
  }
}

TEST(ParseMenuItems, RegistersPlainItemsWithFreshIdsInListOrder) {
  MenuRegistry registry;
  // Ids have the form "nv:" then a number, and substr(3) drops that prefix. This call itself uses
  // up a number, so the first item parsed gets first + 1.
  const auto first = std::stoull(next_menu_item_id().substr(3));
  auto entries = parse_menu_items(json::parse(R"([
      {"type":"submenu","label":"S","children":[{"label":"Inner","channel":"in:1","args":[1,{"a":2}]}]},
      {"label":"After","channel":"after:2","args":{"not":"array"}},
      {"label":"Skipped"}])"),
                                  registry);
  ASSERT_TRUE(entries);
  // Inner, inside the submenu, is numbered before After, so nested items are numbered depth first
  // in list order. The item without a channel takes no number, which leaves first + 3 for the next
  // call.
  const std::string inner = "nv:" + std::to_string(first + 1);
  const std::string after = "nv:" + std::to_string(first + 2);
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.at(inner).channel, "in:1");
  EXPECT_EQ(registry.at(inner).args, json::parse(R"([1,{"a":2}])"));
  // Args that are not an array are stored as an empty array; the item itself is still registered.
  EXPECT_EQ(registry.at(after).args, json::array());
  EXPECT_EQ(next_menu_item_id(), "nv:" + std::to_string(first + 3));
}

TEST(ParseMenuItems, UnknownRoleFailsAndUsesUpNumbersTakenBeforeIt) {
  for (const char* role : {"Copy", "about", "minimize"}) {
    MenuRegistry registry;
    const auto before = std::stoull(next_menu_item_id().substr(3));
    json items = json::parse(R"([{"label":"A","channel":"c"},{"label":"B","channel":"c"}])");
    items.push_back({{"type", "predefined"}, {"role", role}});
    // Items A and B are numbered before the bad role is reached, and the failed parse does not
    // return those numbers: before's own call, A and B use three, so the next id is before + 3.
    // The "Copy" row shows that role names are matched with case.
    auto entries = parse_menu_items(items, registry);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error(), std::string("unknown predefined role: ") + role);
    EXPECT_EQ(next_menu_item_id(), "nv:" + std::to_string(before + 3));
  }
}

TEST(ParseMenuItems, AcceptsEveryRoleSpelling) {
  for (const char* role : {"cut", "copy", "paste", "selectAll", "select_all", "undo", "redo", "hide",
                           "hideOthers", "hide_others", "showAll", "show_all", "quit", "separator"}) {
    MenuRegistry registry;
    // Both camelCase and snake_case spellings of the multi-word roles are accepted.
    EXPECT_TRUE(parse_menu_items(json::array({{{"type", "predefined"}, {"role", role}}}), registry)) << role;
  }
}

TEST(DefaultMenu, HasNorvaleAndEditWithAboutAndPreferences) {
  MenuRegistry registry;
  auto entries = parse_menu_items(default_menu_description()["menus"], registry);
  ASSERT_TRUE(entries);
  const std::string text = outline(*entries);
  // The comparison stops at the Edit submenu, so the first menu's contents are fixed in full, and
  // Edit is then found as a substring.
  EXPECT_EQ(text.substr(0, text.find(", submenu Edit")),
            "submenu Norvale [item About Norvale, predefined 10, item Preferences (Cmd+,), predefined 10, "
            "predefined 6, predefined 7, predefined 8, predefined 10, predefined 9]");
  EXPECT_NE(text.find("submenu Edit [predefined 4, predefined 5, predefined 10, predefined 0, predefined 1, "
                      "predefined 2, predefined 3]"),
            std::string::npos);
  std::vector<std::string> channels;
  for (const auto& [id, action] : registry) channels.push_back(action.channel);
  // Sorting makes the check independent of the registry's iteration order; exactly two plain items
  // are expected across the default menus.
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<std::string>{"menu:about", "menu:file-preferences"}));
}

TEST(EscapeMenuLabel, DoublesEveryAmpersand) {
  EXPECT_EQ(escape_menu_label("a&b&&c"), "a&&b&&&&c");
  EXPECT_EQ(escape_menu_label(""), "");
  // A label that is not a string gives an empty title.
  EXPECT_EQ(menu_label(json::parse(R"({"label":5})")), "");
}

}  // namespace
}  // namespace norvale::shell
