/*
 * Checks that the command grant tables built from the permission catalog and grants.txt hold
 * exactly the expected keys, and that each key's grants have the right origins and window
 * patterns. The catalog and tables are each built once, through function-local statics that every
 * test shares. Some helpers read grants.txt directly, so the tables can be compared against the
 * file they come from. expected_keys spells out every granted key in the order the table is
 * expected to iterate. Further tests pin how command_key forms keys and how GrantOrigin::remote
 * parses loopback patterns.
 */
#include "norvale/shell_config/command_grants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace norvale::shell_config {
namespace {

// Built on the first call and reused by every later test.
const PermissionCatalog& catalog() {
  static const PermissionCatalog value = build_permission_catalog();
  return value;
}

const GrantTables& tables() {
  // The lambda runs once. If the build fails, ADD_FAILURE records the error in whichever test
  // first calls tables(). Empty tables are returned, so later tests fail on their own checks
  // instead of dereferencing a failed result.
  static const GrantTables value = [] {
    auto built = build_grant_tables(catalog());
    if (!built) ADD_FAILURE() << built.error();
    return built ? std::move(*built) : GrantTables{};
  }();
  return value;
}

// The values of grants.txt's lines that begin with `word` ("window",
// "origin", "permission"), in their order: what the tables are built from.
std::vector<std::string> grants_file_values(const std::string& word) {
  // The path is built from the NORVALE_SOURCE_DIR definition. If the file cannot be opened, the
  // loop reads nothing and the result is empty, which the run-length test catches with its
  // ASSERT_GT.
  std::ifstream in(std::string(NORVALE_SOURCE_DIR) + "/shell/config/permissions/grants.txt");
  std::vector<std::string> values;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(word + " ")) values.push_back(line.substr(word.size() + 1));
  return values;
}

// names is taken by value, so it can be rewritten in place and returned.
std::vector<std::string> with_prefix(const std::string& prefix, std::vector<std::string> names) {
  for (std::string& name : names) name = prefix + name;
  return names;
}

// The order matters because the list is compared element by element with the map's iteration.
// Areas are therefore listed alphabetically, names within each area are sorted, and "shell_invoke"
// comes last because 's' sorts after 'p'.
std::vector<std::string> expected_keys() {
  std::vector<std::string> keys;
  auto add = [&](const std::string& area, std::vector<std::string> names) {
    // For example, area "dialog" with name "open" gives "plugin:dialog|open".
    for (const std::string& key : with_prefix("plugin:" + area + "|", std::move(names))) {
      keys.push_back(key);
    }
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "supports_multiple_windows", "trellis_version", "version"});
  add("clipboard-manager", {"write_text"});
  add("dialog", {"message", "open", "save"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append",
               "create_default",
               "get",
               "insert",
               "is_checked",
               "is_enabled",
               "items",
               "new",
               "popup",
               "prepend",
               "remove",
               "remove_at",
               "set_accelerator",
               "set_as_app_menu",
               "set_as_help_menu_for_nsapp",
               "set_as_window_menu",
               "set_as_windows_menu_for_nsapp",
               "set_checked",
               "set_enabled",
               "set_icon",
               "set_text",
               "text"});
  add("path",
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("resources", {"close"});
  add("shell", {"open"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
               "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
               "set_title", "set_tooltip", "set_visible"});
  add("webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                  "webview_size"});
  add("window", {"activity_name",
                 "available_monitors",
                 "close",
                 "create",
                 "current_monitor",
                 "cursor_position",
                 "get_all_windows",
                 "hide",
                 "inner_position",
                 "inner_size",
                 "internal_toggle_maximize",
                 "is_always_on_top",
                 "is_closable",
                 "is_decorated",
                 "is_enabled",
                 "is_focused",
                 "is_fullscreen",
                 "is_maximizable",
                 "is_maximized",
                 "is_minimizable",
                 "is_minimized",
                 "is_resizable",
                 "is_visible",
                 "maximize",
                 "minimize",
                 "monitor_from_point",
                 "outer_position",
                 "outer_size",
                 "primary_monitor",
                 "scale_factor",
                 "scene_identifier",
                 "set_focus",
                 "show",
                 "start_dragging",
                 "theme",
                 "title",
                 "toggle_maximize",
                 "unmaximize"});
  // The app-level command has no "plugin:" prefix, matching command_key's result for
  // "__app-acl__".
  keys.push_back("shell_invoke");
  return keys;
}

// These keys are granted both by their own name and through a default group, so each carries two
// runs instead of one.
const std::set<std::string> kDoubledKeys = {"plugin:event|emit",   "plugin:event|emit_to",
                                            "plugin:event|listen", "plugin:event|unlisten",
                                            "plugin:shell|open",   "plugin:window|is_maximized"};

// A "core:" area drops "core:" and becomes plugin:AREA|command, a plain extension name is kept as
// it is, and "__app-acl__" yields the bare command.
TEST(CommandKey, NamesAreasAndExtensionsAfterPluginAndKeepAppCommandsBare) {
  EXPECT_EQ(command_key("core:window", "is_maximized"), "plugin:window|is_maximized");
  EXPECT_EQ(command_key("core:app", "trellis_version"), "plugin:app|trellis_version");
  EXPECT_EQ(command_key("clipboard-manager", "write_text"), "plugin:clipboard-manager|write_text");
  EXPECT_EQ(command_key("shell", "open"), "plugin:shell|open");
  EXPECT_EQ(command_key("__app-acl__", "shell_invoke"), "shell_invoke");
}

TEST(AllowedTable, HoldsEveryGrantedKeyInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, grants] : tables().allowed) keys.push_back(key);
  std::vector<std::string> expected = expected_keys();
  EXPECT_EQ(keys, expected);
  // Checking that the expected list is itself sorted makes the equality above prove byte order,
  // not just agreement with a hand-written order.
  EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  EXPECT_EQ(keys.back(), "shell_invoke");
}

// A run is one grant per origin of grants.txt; a key granted twice by name
// (once through a default group) has two runs.
TEST(AllowedTable, HoldsOneRunPerKeyAndTwoForTheSixDoubledKeys) {
  // One run has one grant per origin line; there are five, as pinned by the next test.
  const std::size_t run = grants_file_values("origin").size();
  ASSERT_GT(run, 0u);
  std::size_t grants = 0;
  std::set<std::string> doubled;
  for (const auto& [key, list] : tables().allowed) {
    ASSERT_TRUE(list.size() == run || list.size() == 2 * run) << key << " " << list.size();
    if (list.size() == 2 * run) doubled.insert(key);
    grants += list.size();
  }
  EXPECT_EQ(doubled, kDoubledKeys);
  // Each key contributes one run, and each doubled key one more. With 5 origins, N keys and 6
  // doubled keys, the total is 5 * (N + 6).
  EXPECT_EQ(grants, run * (tables().allowed.size() + kDoubledKeys.size()));
}

TEST(AllowedTable, EveryRunIsLocalThenTheFourLoopbackPatternsForMainAndReplay) {
  const std::vector<std::string> origins = grants_file_values("origin");
  const std::vector<std::string> windows = grants_file_values("window");
  ASSERT_EQ(origins, (std::vector<std::string>{"local", "http://127.0.0.1:*", "http://127.0.0.1:*/*",
                                               "http://localhost:*", "http://localhost:*/*"}));
  ASSERT_EQ(windows, (std::vector<std::string>{"main", "replay"}));
  for (const auto& [key, list] : tables().allowed) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(key + " #" + std::to_string(i));
      const CommandGrant& grant = list[i];
      const std::string& origin = origins[i % origins.size()];
      // A local origin has no compiled pattern and empty pattern text; every other origin carries
      // its text and a pattern.
      EXPECT_EQ(grant.origin.is_local(), origin == "local");
      EXPECT_EQ(grant.origin.pattern_text(), origin == "local" ? "" : origin);
      EXPECT_EQ(grant.origin.pattern() != nullptr, origin != "local");
      ASSERT_EQ(grant.window_patterns.size(), windows.size());
      // Every grant lists both window patterns, in grants.txt order.
      for (std::size_t w = 0; w < windows.size(); ++w) EXPECT_EQ(grant.window_patterns[w].text(), windows[w]);
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope.has_value());
    }
  }
}

TEST(DeniedTable, IsEmpty) { EXPECT_TRUE(tables().denied.empty()); }

// Key -> (manifest, command) for every allow permission of the catalog.
std::set<std::string> keys_allowed_by(const std::set<std::string>& manifests, bool default_only) {
  // With an empty manifests set, every manifest is searched. With default_only, an entry counts
  // only if its identifier is a member of its manifest's default group, and manifests without a
  // default group are skipped. Entries with no allowed commands add no key.
  std::set<std::string> keys;
  for (const auto& [key, manifest] : catalog()) {
    if (!manifests.empty() && !manifests.contains(key)) continue;
    for (const auto& [id, entry] : manifest.entries) {
      if (default_only) {
        if (!manifest.default_group) continue;
        const auto& members = manifest.default_group->members;
        if (std::find(members.begin(), members.end(), id) == members.end()) continue;
      }
      // The key includes the manifest, so a command name shared by two manifests gives two
      // distinct keys.
      for (const std::string& command : entry.allowed_commands) keys.insert(command_key(key, command));
    }
  }
  return keys;
}

TEST(AllowedTable, KeysComeFromTheDefaultGroupsAndThirteenFromSinglePermissions) {
  std::set<std::string> all_allowed = keys_allowed_by({}, false);
  // These eleven manifests have their default groups granted. "core" is left out because it has no
  // entries of its own, and clipboard-manager because its default group is empty.
  std::set<std::string> by_default =
      keys_allowed_by({"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                       "core:tray", "core:webview", "core:window", "dialog", "shell"},
                      true);
  // Every key of a granted default group is in the table.
  for (const std::string& key : by_default) EXPECT_TRUE(tables().allowed.contains(key)) << key;
  std::set<std::string> singles;
  for (const auto& [key, list] : tables().allowed) {
    EXPECT_TRUE(all_allowed.contains(key)) << key;
    // Any key not reached through a default group must have been granted by a single permission.
    if (!by_default.contains(key)) singles.insert(key);
  }
  EXPECT_EQ(singles, (std::set<std::string>{
                         "plugin:clipboard-manager|write_text", "plugin:webview|create_webview_window",
                         "plugin:window|close", "plugin:window|create", "plugin:window|hide",
                         "plugin:window|maximize", "plugin:window|minimize", "plugin:window|set_focus",
                         "plugin:window|show", "plugin:window|start_dragging",
                         "plugin:window|toggle_maximize", "plugin:window|unmaximize", "shell_invoke"}));
  // Each doubled key is also in a default group; that is where its second run comes from.
  for (const std::string& key : kDoubledKeys) EXPECT_TRUE(by_default.contains(key)) << key;
}

TEST(AllowedTable, LacksCommandsTheCatalogDeclaresButNobodyGrants) {
  for (const char* key : {"plugin:window|set_title", "plugin:clipboard-manager|read_text",
                          "plugin:shell|execute", "plugin:shell|kill", "plugin:app|app_hide",
                          "plugin:dialog|ask", "plugin:dialog|confirm", "deny-shell-invoke"}) {
    EXPECT_FALSE(tables().allowed.contains(key)) << key;
  }
}

TEST(GrantOrigin, MissingPathSearchAndHashBecomeWildcards) {
  struct Case {
    const char* text;
    const char* pathname;
  };
  for (const Case& c :
       {Case{"http://127.0.0.1:*", "*"}, Case{"http://127.0.0.1:*/", "*"}, Case{"http://127.0.0.1:*/*", "/*"},
        Case{"http://localhost:*", "*"}, Case{"http://localhost:*/app", "/app"}}) {
    auto origin = GrantOrigin::remote(c.text);
    ASSERT_TRUE(origin.ok()) << c.text << ": " << origin.error();
    ASSERT_NE(origin->pattern(), nullptr);
    EXPECT_FALSE(origin->is_local());
    EXPECT_EQ(origin->pattern_text(), c.text);
    EXPECT_EQ(origin->pattern()->protocol(), "http") << c.text;
    EXPECT_EQ(origin->pattern()->port(), "*") << c.text;
    EXPECT_EQ(origin->pattern()->pathname(), c.pathname) << c.text;
    EXPECT_EQ(origin->pattern()->search(), "*") << c.text;
    EXPECT_EQ(origin->pattern()->hash(), "*") << c.text;
  }
}

// Each of these texts must come back as an error rather than an origin.
TEST(GrantOrigin, PatternsThatDoNotCompileAreErrors) {
  for (const char* text : {"http://{", "http://localhost:*/(\\d+)", "http://localhost:*/:"}) {
    EXPECT_FALSE(GrantOrigin::remote(text).ok()) << text;
  }
}

}  // namespace
}  // namespace norvale::shell_config
