// norvale-shell's start-up configuration: one constant value, built once before
// the application exists and read-only afterwards.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"
#include "norvale/shell_config/command_grants.h"
#include "norvale/shell_config/embedded_assets.h"
#include "norvale/shell_config/permission_catalog.h"
#include "norvale/shell_config/semantic_version.h"
#include "norvale/url/url.h"
#include "norvale/webview/context.h"

namespace norvale::shell_config {

// Extension name -> its settings.
using ExtensionSettings = std::map<std::string, nlohmann::json, std::less<>>;

struct AppSettings {
  std::string product_name;
  std::string version_text;
  // Reverse-DNS; names the application and its single-instance socket.
  std::string app_identifier;
  // Development address; the shell itself never loads it.
  url::Url dev_url;
  // The folder the built-in page table was made from when the program was built.
  std::string page_folder;
  // Windows declared in the settings; the shell creates its windows in code.
  std::vector<std::string> declared_windows;
  // Content-security policy added to built-in pages, for normal and development runs.
  std::optional<std::string> content_policy;
  std::optional<std::string> dev_content_policy;
  // The framework's page API as a global object in every page.
  bool global_page_api = false;
  // Icon files of the application bundle, in order.
  std::vector<std::string> bundle_icons;
  std::string min_macos_version;
  ExtensionSettings extension_settings;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The page scripts the framework adds to every page while the global page API
// is on, in order: the framework's own, then the clipboard, dialog and URL
// opener extensions'. Views into scripts built into the program.
struct GlobalApiScripts {
  std::vector<std::string_view> scripts;
};

// Scope tables of the framework: values by scope id, and global values by command key.
using CommandScopes = std::map<ScopeId, nlohmann::json>;
using GlobalScopes = std::map<std::string, nlohmann::json, std::less<>>;

struct AppContext {
  AppSettings settings;
  EmbeddedAssetTable assets;
  RgbaIcon window_icon;
  PackageIdentity package;
  PermissionCatalog permission_catalog;
  CommandGrantTable allowed_commands;
  CommandGrantTable denied_commands;
  CommandScopes command_scopes;
  GlobalScopes global_scopes;
  // The catalog holds the shell's own manifest, so bare (non-"plugin:")
  // commands from built-in pages are checked like every other command.
  bool app_manifest_present = false;
  GlobalApiScripts global_api_scripts;
};

// The context with every value fixed at build time, or the first constant that
// failed to parse or compile (a bug; see app_context).
Result<AppContext> build_app_context(EmbeddedAssetTable assets);

// The context, built from the constants; a constant that does not parse or
// compile stops the process at once (an abort, no hook runs).
AppContext app_context(EmbeddedAssetTable assets);

// The scripts of GlobalApiScripts that are built into this program.
std::vector<std::string_view> builtin_global_api_scripts();

// The context as the webview framework reads it. Owns the context.
class FrameworkContext final : public webview::ApplicationContext {
 public:
  explicit FrameworkContext(AppContext context) : context_(std::move(context)) {}

  const AppContext& context() const { return context_; }

  std::string_view product_name() const override { return context_.settings.product_name; }
  std::string_view version_text() const override { return context_.settings.version_text; }
  std::string_view app_identifier() const override { return context_.settings.app_identifier; }
  const RgbaIcon& window_icon() const override { return context_.window_icon; }
  std::optional<std::string> asset(std::string_view path) const override { return context_.assets.get(path); }
  bool global_page_api() const override { return context_.settings.global_page_api; }
  std::span<const std::string_view> global_api_scripts() const override {
    return context_.global_api_scripts.scripts;
  }
  std::optional<std::string> extension_settings(std::string_view extension) const override;
  // The pure check; which commands skip it is the framework's decision, made
  // with app_manifest_present().
  webview::Admission admit(const webview::CommandCall& call) const override;
  bool app_manifest_present() const override { return context_.app_manifest_present; }

 private:
  AppContext context_;
};

}  // namespace norvale::shell_config
