#include "norvale/shell_config/command_grants.h"

#include <utility>

#include "permission_tables.h"

namespace norvale::shell_config {
namespace {

// A group may name groups of other manifests; a chain deeper than this is a
// loop in the lists, not a design.
constexpr int kMaxGroupDepth = 8;

struct Reached {
  std::string_view manifest;
  const PermissionEntry* entry;
};

// Splits "core:window:allow-close" into the manifest "core:window" and the
// identifier "allow-close"; a reference without ":" stays in `home`.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference,
                                                              std::string_view home) {
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {home, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

Status reach(const PermissionCatalog& catalog, std::string_view home, std::string_view reference, int depth,
             std::vector<Reached>& out) {
  if (depth > kMaxGroupDepth) return Error{"permission groups nest too deep at: " + std::string(reference)};
  auto [manifest_key, identifier] = split_reference(reference, home);
  auto manifest = catalog.find(manifest_key);
  if (manifest == catalog.end()) return Error{"unknown permission: " + std::string(reference)};
  if (const PermissionGroup* group = manifest->second.find_group(identifier)) {
    for (const std::string& member : group->members) {
      if (Status s = reach(catalog, manifest->first, member, depth + 1, out); !s) return s;
    }
    return {};
  }
  auto entry = manifest->second.entries.find(identifier);
  if (entry == manifest->second.entries.end()) {
    return Error{"unknown permission: " + std::string(reference)};
  }
  out.push_back({manifest->first, &entry->second});
  return {};
}

void add_run(CommandGrantTable& table, std::string key, const std::vector<CommandGrant>& run) {
  std::vector<CommandGrant>& grants = table[std::move(key)];
  grants.insert(grants.end(), run.begin(), run.end());
}

}  // namespace

GrantOrigin GrantOrigin::local() { return GrantOrigin{}; }

Result<GrantOrigin> GrantOrigin::remote(std::string_view pattern_text) {
  auto init = url::UrlPattern::parse_constructor_string(pattern_text);
  if (!init) return Error{"invalid URL pattern: " + std::string(pattern_text) + ": " + init.error()};
  auto any_when_empty = [](std::optional<std::string>& component) {
    if (!component || component->empty()) component = "*";
  };
  any_when_empty(init->search);
  any_when_empty(init->hash);
  // The constructor string gives "/" for a special scheme without a path;
  // taken literally that would admit only the root page.
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto compiled = url::UrlPattern::compile(*init);
  if (!compiled) {
    return Error{"invalid URL pattern: " + std::string(pattern_text) + ": " + compiled.error()};
  }
  GrantOrigin origin;
  origin.pattern_text_ = std::string(pattern_text);
  origin.pattern_ = std::make_shared<const url::UrlPattern>(std::move(*compiled));
  return origin;
}

bool GrantOrigin::matches(const webview::PageOrigin& origin) const {
  if (is_local()) return origin.local;
  return !origin.local && origin.remote != nullptr && pattern_->matches(*origin.remote);
}

bool CommandGrant::admits(const webview::CommandCall& call) const {
  if (!origin.matches(call.origin)) return false;
  for (const LabelGlob& pattern : webview_patterns) {
    if (pattern.matches(call.webview_label)) return true;
  }
  for (const LabelGlob& pattern : window_patterns) {
    if (pattern.matches(call.window_label)) return true;
  }
  return false;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifestKey) return std::string(command);
  std::string_view area = manifest_key;
  if (area.starts_with("core:")) area.remove_prefix(5);
  std::string key = "plugin:";
  key.append(area).append("|").append(command);
  return key;
}

Result<GrantTables> build_grant_tables(const PermissionCatalog& catalog) {
  std::vector<LabelGlob> windows;
  for (std::string_view text : tables::grant_windows()) {
    auto glob = LabelGlob::compile(text);
    if (!glob) return glob.take_error();
    windows.push_back(std::move(*glob));
  }
  std::vector<CommandGrant> run;
  for (std::string_view text : tables::grant_origins()) {
    CommandGrant grant;
    if (text == "local") {
      grant.origin = GrantOrigin::local();
    } else {
      auto origin = GrantOrigin::remote(text);
      if (!origin) return origin.take_error();
      grant.origin = std::move(*origin);
    }
    grant.window_patterns = windows;
    run.push_back(std::move(grant));
  }

  GrantTables tables;
  for (std::string_view permission : tables::grant_permissions()) {
    std::vector<Reached> reached;
    if (Status s = reach(catalog, kAppManifestKey, permission, 0, reached); !s) return s.take_error();
    for (const Reached& r : reached) {
      for (const std::string& command : r.entry->allowed_commands) {
        add_run(tables.allowed, command_key(r.manifest, command), run);
      }
      for (const std::string& command : r.entry->denied_commands) {
        add_run(tables.denied, command_key(r.manifest, command), run);
      }
    }
  }
  return tables;
}

}  // namespace norvale::shell_config
