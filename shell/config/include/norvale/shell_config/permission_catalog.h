// The catalog of named permissions: for the shell itself, each command area of
// the webview framework and three of its extensions, the permissions that exist,
// the one command each allows or denies, and the default group.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvale::shell_config {

// The manifest of the shell's own commands (bare command names, no "plugin:").
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// One named permission. Exactly one of the two lists holds exactly one command.
struct PermissionEntry {
  std::string identifier;  // "allow-…" or "deny-…"
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

// A named bundle of permissions. A member is an entry of the same manifest
// ("allow-version") or another manifest's group ("core:window:default").
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  // Keyed by the entry's own identifier, in byte order.
  std::map<std::string, PermissionEntry, std::less<>> entries;
  std::map<std::string, PermissionGroup, std::less<>> extra_groups;
  std::optional<nlohmann::json> scope_schema;

  // The group or nothing; "default" finds the default group.
  const PermissionGroup* find_group(std::string_view identifier) const;
};

// Manifests by key, in byte order ("__app-acl__" first, since "_" sorts before
// the lower-case letters).
using PermissionCatalog = std::map<std::string, PermissionManifest, std::less<>>;

// The shell's catalog, from the permission lists built into the program.
PermissionCatalog build_permission_catalog();

}  // namespace norvale::shell_config
