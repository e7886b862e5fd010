/*
 * Checks the permission catalog that is built from the manifest list files. The tests cover its
 * keys, per-manifest counts, one allow and one deny permission per command, the rule for naming
 * permissions, and the contents of the default groups. read_manifest_lists parses the same list
 * files on its own, so the catalog can be compared with its sources. The PermissionGenerator
 * fixture runs the CMake generator script in a scratch directory on small inputs, then inspects
 * the generated C++ or the exit status.
 */
#include "norvale/shell_config/permission_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace norvale::shell_config {
namespace {

const PermissionCatalog& catalog() {
  static const PermissionCatalog value = build_permission_catalog();
  return value;
}

// The commands an entry names, from whichever list holds it.
const std::string& command_of(const PermissionEntry& entry) {
  // An entry holds its command in exactly one of its two lists, as checked in
  // EveryEntryFollowsTheBuildRule.
  return entry.allowed_commands.empty() ? entry.denied_commands.front() : entry.allowed_commands.front();
}

std::set<std::string> commands_of(const PermissionManifest& manifest) {
  std::set<std::string> commands;
  // A set is used, so the allow and deny entries of one command count once, and aliases such as
  // dialog's ask and confirm collapse into "message".
  for (const auto& [id, entry] : manifest.entries) commands.insert(command_of(entry));
  return commands;
}

TEST(PermissionCatalog, IteratesItsFourteenKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalog()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"__app-acl__", "clipboard-manager", "core", "core:app", "core:event",
                                      "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                                      "core:webview", "core:window", "dialog", "shell"}));
}

TEST(PermissionCatalog, EachManifestHasItsCountsOfCommandsPermissionsAndDefaultMembers) {
  struct Row {
    const char* key;
    std::size_t commands;
    std::size_t permissions;
    std::optional<std::size_t> default_members;  // nothing: no default group
  };
  // Permissions are two per command plus two per extra name. For example, dialog has 3 commands
  // and 2 extra names, giving 2 * (3 + 2) = 10; core:window has 78 commands, giving 156.
  const Row rows[] = {
      {"__app-acl__", 1, 2, std::nullopt},
      {"clipboard-manager", 6, 12, 0},
      {"core", 0, 0, 9},
      {"core:app", 15, 30, 8},
      {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},
      {"core:path", 8, 16, 8},
      {"core:resources", 1, 2, 1},
      {"core:tray", 12, 24, 12},
      {"core:webview", 18, 36, 4},
      {"core:window", 78, 156, 28},
      {"dialog", 3, 10, 3},
      {"shell", 5, 10, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    auto it = catalog().find(row.key);
    ASSERT_NE(it, catalog().end());
    const PermissionManifest& manifest = it->second;
    EXPECT_EQ(commands_of(manifest).size(), row.commands);
    EXPECT_EQ(manifest.entries.size(), row.permissions);
    ASSERT_EQ(manifest.default_group.has_value(), row.default_members.has_value());
    if (row.default_members) {
      EXPECT_EQ(manifest.default_group->identifier, "default");
      EXPECT_EQ(manifest.default_group->description, "");
      EXPECT_EQ(manifest.default_group->members.size(), *row.default_members);
    }
    EXPECT_TRUE(manifest.extra_groups.empty());
    EXPECT_FALSE(manifest.scope_schema.has_value());
  }
}

// What a manifest's list file declares, read here on its own: "COMMAND" and
// "COMMAND default" declare a command, "NAME = COMMAND" another name for one.
struct ListedManifest {
  // The first word of every line that declares a command.
  std::set<std::string> commands;
  // Counts "NAME = COMMAND" lines; each adds an allow and a deny permission but no command.
  std::size_t other_names = 0;
};

std::map<std::string, ListedManifest> read_manifest_lists() {
  std::map<std::string, ListedManifest> lists;
  const std::filesystem::path folder = std::filesystem::path(NORVALE_SOURCE_DIR) / "shell/config/permissions";
  // Every .txt file in the folder except grants.txt is read. The current manifest key carries over
  // from line to line until the next "manifest" line.
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".txt" || file.path().filename() == "grants.txt") continue;
    std::ifstream in(file.path());
    std::string line, key;
    while (std::getline(in, line)) {
      // Everything from '#' to the end of the line is a comment.
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      if (w.empty()) continue;
      if (w[0] == "manifest") {
        key = w.at(1);
        // The entry is created even if the manifest declares no commands, as "core" does.
        lists[key];
      } else if (w.size() == 3 && w[1] == "=") {
        ++lists[key].other_names;
      } else if (w[0] != "include" && w[0] != "no-default-group") {
        lists[key].commands.insert(w[0]);
      }
    }
  }
  return lists;
}

TEST(PermissionCatalog, EachManifestAllowsAndDeniesEveryCommandOfItsListOnce) {
  const std::map<std::string, ListedManifest> lists = read_manifest_lists();
  ASSERT_FALSE(lists.empty());
  std::set<std::string> listed_names, catalog_names;
  for (const auto& [key, listed] : lists) {
    SCOPED_TRACE(key);
    auto it = catalog().find(key);
    ASSERT_NE(it, catalog().end());
    const PermissionManifest& manifest = it->second;
    EXPECT_EQ(commands_of(manifest), listed.commands);
    // Each command and each extra name yields one allow and one deny permission.
    EXPECT_EQ(manifest.entries.size(), 2 * (listed.commands.size() + listed.other_names));
    std::size_t allow = 0, deny = 0;
    for (const auto& [id, entry] : manifest.entries) {
      (entry.allowed_commands.empty() ? deny : allow) += 1;
    }
    EXPECT_EQ(allow, deny);
    listed_names.insert(listed.commands.begin(), listed.commands.end());
  }
  for (const auto& [key, manifest] : catalog()) {
    EXPECT_TRUE(lists.contains(key)) << key;
    std::set<std::string> own = commands_of(manifest);
    catalog_names.insert(own.begin(), own.end());
  }
  // Equality checks both directions: the catalog has no commands the files lack, and the files
  // have none the catalog lacks.
  EXPECT_EQ(catalog_names, listed_names);
}

TEST(PermissionCatalog, NamesSharedByManifestsAreDistinctCommands) {
  std::map<std::string, std::vector<std::string>> owners;
  for (const auto& [key, manifest] : catalog()) {
    // Each catalog key appears at most once per command, because commands_of returns a set.
    for (const std::string& command : commands_of(manifest)) owners[command].push_back(key);
  }
  std::map<std::string, std::vector<std::string>> shared;
  for (const auto& [command, keys] : owners) {
    if (keys.size() > 1) shared[command] = keys;
  }
  EXPECT_EQ(shared, (std::map<std::string, std::vector<std::string>>{
                        {"close", {"core:resources", "core:window"}},
                        {"is_enabled", {"core:menu", "core:window"}},
                        {"new", {"core:image", "core:menu", "core:tray"}},
                        {"open", {"dialog", "shell"}},
                        {"set_enabled", {"core:menu", "core:window"}},
                        {"set_icon", {"core:menu", "core:tray", "core:window"}},
                        {"set_title", {"core:tray", "core:window"}},
                    }));
}

TEST(PermissionCatalog, EveryEntryFollowsTheBuildRule) {
  for (const auto& [key, manifest] : catalog()) {
    for (const auto& [id, entry] : manifest.entries) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(id, entry.identifier);
      bool allows = id.starts_with("allow-");
      ASSERT_TRUE(allows || id.starts_with("deny-"));
      EXPECT_EQ(entry.allowed_commands.size(), allows ? 1u : 0u);
      EXPECT_EQ(entry.denied_commands.size(), allows ? 0u : 1u);
      // The prefix is stripped: "allow-" is 6 characters and "deny-" is 5.
      std::string name = id.substr(allows ? 6 : 5);
      std::string command = command_of(entry);
      std::string hyphenated = command;
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      // ask and confirm are other names for message. Everywhere else the name is the command with
      // '_' replaced by '-', so set_focus becomes set-focus.
      if (key == "dialog" && (name == "ask" || name == "confirm")) {
        EXPECT_EQ(command, "message");
      } else {
        EXPECT_EQ(name, hyphenated);
      }
      // Every permission has its counterpart of the other kind.
      EXPECT_TRUE(manifest.entries.contains((allows ? "deny-" : "allow-") + name));
    }
  }
}

TEST(PermissionCatalog, TheAppManifestIsTheShellInvokePairAlone) {
  const PermissionManifest& app = catalog().at("__app-acl__");
  ASSERT_EQ(app.entries.size(), 2u);
  const PermissionEntry& allow = app.entries.at("allow-shell-invoke");
  EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{"shell_invoke"});
  EXPECT_TRUE(allow.denied_commands.empty());
  const PermissionEntry& deny = app.entries.at("deny-shell-invoke");
  EXPECT_TRUE(deny.allowed_commands.empty());
  EXPECT_EQ(deny.denied_commands, std::vector<std::string>{"shell_invoke"});
  EXPECT_FALSE(app.default_group.has_value());
}

TEST(PermissionCatalog, CoreGathersTheNineAreaGroupsByReference) {
  const PermissionManifest& core = catalog().at("core");
  EXPECT_TRUE(core.entries.empty());
  EXPECT_EQ(core.default_group->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const std::string& member : core.default_group->members) {
    // For example, "core:path:default" is cut at its last ':' to give "core:path".
    std::string manifest = member.substr(0, member.rfind(':'));
    ASSERT_TRUE(catalog().contains(manifest)) << member;
    EXPECT_NE(catalog().at(manifest).find_group("default"), nullptr) << member;
  }
}

TEST(PermissionCatalog, DefaultGroupsHoldOnlyAllowPermissionsOfTheirOwnManifest) {
  for (const auto& [key, manifest] : catalog()) {
    // core is skipped because its members name other manifests' groups rather than its own
    // entries.
    if (!manifest.default_group || key == "core") continue;
    for (const std::string& member : manifest.default_group->members) {
      SCOPED_TRACE(key + " " + member);
      EXPECT_TRUE(member.starts_with("allow-"));
      EXPECT_TRUE(manifest.entries.contains(member));
    }
  }
}

TEST(PermissionCatalog, DefaultGroupsNameTheGrantedCommandsLessTheSingleGrants) {
  auto members = [](const char* key) { return catalog().at(key).default_group->members; };
  EXPECT_TRUE(members("clipboard-manager").empty());
  EXPECT_EQ(members("dialog"), (std::vector<std::string>{"allow-message", "allow-open", "allow-save"}));
  EXPECT_EQ(members("shell"), std::vector<std::string>{"allow-open"});
  EXPECT_EQ(members("core:webview"),
            (std::vector<std::string>{"allow-get-all-webviews", "allow-internal-toggle-devtools",
                                      "allow-webview-position", "allow-webview-size"}));
  std::vector<std::string> window = members("core:window");
  // These are granted singly, so they are not in the default group. allow-set-title is also
  // absent, though nothing grants it at all.
  for (const char* single : {"allow-close", "allow-create", "allow-hide", "allow-maximize", "allow-minimize",
                             "allow-set-focus", "allow-show", "allow-start-dragging", "allow-toggle-maximize",
                             "allow-unmaximize", "allow-set-title"}) {
    EXPECT_EQ(std::count(window.begin(), window.end(), single), 0) << single;
  }
  // is_maximized is in the default group and also granted by name, which makes it one of the
  // doubled keys.
  EXPECT_EQ(std::count(window.begin(), window.end(), "allow-is-maximized"), 1);
  std::vector<std::string> app = members("core:app");
  EXPECT_EQ(std::count(app.begin(), app.end(), "allow-trellis-version"), 1);
}

TEST(PermissionCatalog, DialogAskAndConfirmAllowMessage) {
  const PermissionManifest& dialog = catalog().at("dialog");
  EXPECT_EQ(dialog.entries.at("allow-ask").allowed_commands, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog.entries.at("deny-confirm").denied_commands, std::vector<std::string>{"message"});
  int allowing_message = 0;
  for (const auto& [id, entry] : dialog.entries) {
    if (entry.allowed_commands == std::vector<std::string>{"message"}) ++allowing_message;
  }
  // The three are allow-message, allow-ask and allow-confirm.
  EXPECT_EQ(allowing_message, 3);
  for (const auto& [key, manifest] : catalog()) {
    for (const auto& [id, entry] : manifest.entries) {
      EXPECT_NE(command_of(entry), "ask") << key << " " << id;
      EXPECT_NE(command_of(entry), "confirm") << key << " " << id;
    }
  }
}

TEST(PermissionCatalog, DenyShellInvokeBelongsToNoGroup) {
  for (const auto& [key, manifest] : catalog()) {
    if (!manifest.default_group) continue;
    for (const std::string& member : manifest.default_group->members) {
      EXPECT_FALSE(member.starts_with("deny-")) << key << " " << member;
      EXPECT_EQ(member.find("shell-invoke"), std::string::npos) << key;
    }
  }
}

TEST(PermissionCatalog, UnknownManifestKeysFindNothing) {
  for (const char* key : {"single-instance", "core:unknown", "Core", "", "plugin:shell"}) {
    EXPECT_FALSE(catalog().contains(key)) << key;
  }
}

// The generator of the tables, run on small lists of its own.
class PermissionGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory under the build tree, wiped and recreated so output from an
    // earlier run cannot satisfy the checks.
    dir_ = std::filesystem::path(NORVALE_BINARY_DIR) / "shell_config_generator_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // generator runs.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  // Runs the generator; returns its exit status and leaves its output in out.cpp.
  int run(const std::string& manifest_text, const std::string& grants_text = "") {
    write("m.txt", manifest_text);
    write("grants.txt", grants_text);
    // The CMake path is quoted, and the script runs in -P mode with MANIFESTS, GRANTS and OUT set.
    // All output goes to log.txt; callers only compare the returned status with zero.
    std::string command =
        std::string("\"") + NORVALE_CMAKE_COMMAND + "\" -DMANIFESTS=" + (dir_ / "m.txt").string() +
        " -DGRANTS=" + (dir_ / "grants.txt").string() + " -DOUT=" + (dir_ / "out.cpp").string() + " -P " +
        NORVALE_SOURCE_DIR + "/shell/config/permissions/generate_permissions.cmake > " +
        (dir_ / "log.txt").string() + " 2>&1";
    return std::system(command.c_str());
  }
  std::string output() {
    std::ifstream in(dir_ / "out.cpp");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(PermissionGenerator, TurnsEachCommandIntoAnAllowAndADenyPermission) {
  // Only the command marked "default" joins the default group. The alias ask gets permissions but
  // no group membership, which the find after the loop confirms.
  ASSERT_EQ(run("manifest core:demo\n# comment\nset_as_windows_menu_for_nsapp default\n"
                "ask = set_as_windows_menu_for_nsapp\n",
                "window main\norigin local\npermission core:demo:default\n"),
            0);
  std::string out = output();
  for (const char* row :
       {"{\"core:demo\", \"allow-set-as-windows-menu-for-nsapp\", \"set_as_windows_menu_for_nsapp\", true}",
        "{\"core:demo\", \"deny-set-as-windows-menu-for-nsapp\", \"set_as_windows_menu_for_nsapp\", false}",
        "{\"core:demo\", \"allow-ask\", \"set_as_windows_menu_for_nsapp\", true}",
        "{\"core:demo\", \"allow-set-as-windows-menu-for-nsapp\"}", "{\"core:demo\", true}",
        "\"core:demo:default\""}) {
    // Each row is looked for as a substring of the generated text.
    EXPECT_NE(out.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(out.find("{\"core:demo\", \"allow-ask\"}"), std::string::npos);
}

TEST_F(PermissionGenerator, RefusesListsItCannotReadFaithfully) {
  const char* bad[] = {
      "close\n",                                        // no manifest line
      "manifest m\nclose\nclose\n",                     // command twice
      "manifest m\nask = message\n",                    // alias before its command
      "manifest m\nno-default-group\nclose default\n",  // member of a missing group
      "manifest m\nno-default-group\ninclude a:default\n",
      "manifest m\nClose\n",                             // not a command name
      "manifest m\nclose_all\nclose-all = close_all\n",  // same permission name twice
  };
  for (const char* text : bad) {
    EXPECT_NE(run(text), 0) << text;
  }
  // This manifest is valid on its own; the unknown "grant" line in the grants file must make the
  // run fail.
  EXPECT_NE(run("manifest m\nclose\n", "grant everything\n"), 0);
}

}  // namespace
}  // namespace norvale::shell_config
