// The resolved permission set: for each command key, the grants that admit it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/shell_config/label_glob.h"
#include "norvale/shell_config/permission_catalog.h"
#include "norvale/url/url_pattern.h"
#include "norvale/webview/context.h"

namespace norvale::shell_config {

// The labels of the shell's two windows; the windows are created under these.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kReplayWindowLabel = "replay";

// The origin a calling page must have: the framework's built-in origin, or a
// URL pattern over the page's URL.
class GrantOrigin {
 public:
  static GrantOrigin local();
  // A URL Pattern constructor string. Before compiling, a missing or empty
  // search or hash becomes "*", and a missing, empty or "/" pathname becomes
  // "*", so "http://host:*" admits every page of that host.
  static Result<GrantOrigin> remote(std::string_view pattern_text);

  bool is_local() const { return !pattern_; }
  std::string_view pattern_text() const { return pattern_text_; }
  const url::UrlPattern* pattern() const { return pattern_.get(); }

  // No allocation.
  bool matches(const webview::PageOrigin& origin) const;

 private:
  std::string pattern_text_;
  // Grants of the same origin share one compiled pattern.
  std::shared_ptr<const url::UrlPattern> pattern_;
};

// Reference to a command scope of the framework; no grant of the shell has one.
using ScopeId = std::size_t;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<LabelGlob> window_patterns;
  std::vector<LabelGlob> webview_patterns;
  std::optional<ScopeId> scope;

  // The calling page's origin matches, and its webview or window label matches
  // one of the patterns. No allocation.
  bool admits(const webview::CommandCall& call) const;
};

// Command key -> grants in the order they were added; keys in byte order.
using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// The key under which a command of a manifest is granted and called:
// "plugin:<area>|<command>" for the framework's areas ("core:window" -> area
// "window") and its extensions, the bare name for the shell's own manifest.
std::string command_key(std::string_view manifest_key, std::string_view command);

struct GrantTables {
  CommandGrantTable allowed;
  CommandGrantTable denied;
};

// The permissions granted to the shell's windows, resolved through `catalog`:
// one run of grants (one per origin, each for the windows "main" and "replay")
// per command that a granted permission reaches, directly or through groups,
// added in the order of the granted permissions. A command reached twice gets
// two identical runs. Fails when a reference names nothing in the catalog or a
// pattern does not compile.
Result<GrantTables> build_grant_tables(const PermissionCatalog& catalog);

}  // namespace norvale::shell_config
