// The permission lists of shell/config/permissions, as generated at build time.
#pragma once

#include <span>
#include <string_view>

namespace norvale::shell_config::tables {

struct ManifestRow {
  std::string_view key;
  bool has_default_group;
};

// One permission: "allow-…" allows `command`, "deny-…" denies it.
struct EntryRow {
  std::string_view manifest;
  std::string_view identifier;
  std::string_view command;
  bool allows;
};

// A member of a manifest's default group, in the order of the list.
struct MemberRow {
  std::string_view manifest;
  std::string_view member;
};

std::span<const ManifestRow> manifests();
std::span<const EntryRow> entries();
std::span<const MemberRow> default_group_members();

// What grants.txt gives the shell's windows.
std::span<const std::string_view> grant_windows();
std::span<const std::string_view> grant_origins();
std::span<const std::string_view> grant_permissions();

}  // namespace norvale::shell_config::tables
