#include "norvale/shell_config/permission_catalog.h"

#include "permission_tables.h"

namespace norvale::shell_config {

const PermissionGroup* PermissionManifest::find_group(std::string_view identifier) const {
  if (default_group && default_group->identifier == identifier) return &*default_group;
  auto it = extra_groups.find(identifier);
  return it == extra_groups.end() ? nullptr : &it->second;
}

PermissionCatalog build_permission_catalog() {
  PermissionCatalog catalog;
  for (const tables::ManifestRow& row : tables::manifests()) {
    PermissionManifest& manifest = catalog[std::string(row.key)];
    if (row.has_default_group) manifest.default_group = PermissionGroup{"default", "", {}};
  }
  // The generator refuses lists that would put an entry or member into a
  // manifest it has not declared, so every lookup below finds its manifest.
  for (const tables::EntryRow& row : tables::entries()) {
    PermissionEntry entry{std::string(row.identifier), {}, {}};
    (row.allows ? entry.allowed_commands : entry.denied_commands).emplace_back(row.command);
    catalog.find(row.manifest)->second.entries.emplace(entry.identifier, std::move(entry));
  }
  for (const tables::MemberRow& row : tables::default_group_members()) {
    catalog.find(row.manifest)->second.default_group->members.emplace_back(row.member);
  }
  return catalog;
}

}  // namespace norvale::shell_config
