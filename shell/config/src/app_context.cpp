/*
 * Assembles the shell's AppContext from compile-time constants and the given asset table, filling
 * in settings, package identity, permission catalog, grant tables, window icon and page scripts in
 * one pass. build_app_context returns the first failing step as an Error, and app_context turns
 * that into an abort. FrameworkContext then answers the framework's queries from the finished
 * value, and its admit delegates to is_admitted.
 */
#include "norvale/shell_config/app_context.h"

#include "norvale/common/fatal.h"
#include "norvale/common/json_text.h"
#include "norvale/shell_config/admission.h"

namespace norvale::shell_config {
namespace {

constexpr std::string_view kProductName = "Norvale";
constexpr std::string_view kVersion = "1.4.0";
constexpr std::string_view kAppIdentifier = "com.norvale.desktop";
constexpr std::string_view kDevUrl = "http://127.0.0.1:9374/";

AppSettings make_settings() {
  AppSettings settings;
  settings.product_name = kProductName;
  settings.version_text = kVersion;
  settings.app_identifier = kAppIdentifier;
  settings.page_folder = "../dist";
  settings.global_page_api = true;
  settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
  settings.min_macos_version = "10.13";
  // The one extension setting: "shell" gets {"open":true}, which extension_settings later hands
  // back as JSON text.
  nlohmann::json opener = nlohmann::json::object();
  opener["open"] = true;
  settings.extension_settings.emplace("shell", std::move(opener));
  return settings;
}

}  // namespace

Result<AppContext> build_app_context(EmbeddedAssetTable assets) {
  AppContext context;
  context.settings = make_settings();
  auto dev_url = url::Url::parse(kDevUrl);
  if (!dev_url) return Error{"development URL " + std::string(kDevUrl) + ": " + dev_url.error()};
  context.settings.dev_url = std::move(*dev_url);

  context.assets = std::move(assets);

  // kVersion is parsed here; settings.version_text keeps the raw string, while the package carries
  // the parsed parts.
  auto version = SemanticVersion::parse(kVersion);
  if (!version) return version.take_error();
  context.package = PackageIdentity{std::string(kProductName), std::move(*version), std::string(kProductName),
                                    "The desktop shell for Norvale", "norvale"};

  context.permission_catalog = build_permission_catalog();

  // The catalog must be stored first, since the grant tables are resolved through it; an unknown
  // reference or a bad pattern stops the build here.
  auto tables = build_grant_tables(context.permission_catalog);
  if (!tables) return tables.take_error();
  context.allowed_commands = std::move(tables->allowed);
  context.denied_commands = std::move(tables->denied);

  context.window_icon = builtin_window_icon();
  const RgbaIcon& icon = context.window_icon;
  // A 32 x 32 icon needs 32 * 32 * 4 = 4096 RGBA bytes; any other length is rejected.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return Error{"window icon has " + std::to_string(icon.rgba.size()) + " bytes"};
  }
  context.app_manifest_present = context.permission_catalog.contains(kAppManifestKey);
  context.global_api_scripts.scripts = builtin_global_api_scripts();
  return context;
}

AppContext app_context(EmbeddedAssetTable assets) {
  auto context = build_app_context(std::move(assets));
  if (!context)
    abort_with_message("[norvale-shell] building the application context failed: " + context.error());
  return std::move(*context);
}

std::optional<std::string> FrameworkContext::extension_settings(std::string_view extension) const {
  auto it = context_.settings.extension_settings.find(extension);
  if (it == context_.settings.extension_settings.end()) return std::nullopt;
  return json_text(it->second);
}

webview::Admission FrameworkContext::admit(const webview::CommandCall& call) const {
  // A refusal carries refusal_text for the command, the same text check_command gives.
  if (is_admitted(context_.allowed_commands, context_.denied_commands, call)) return {true, {}};
  return {false, webview::refusal_text(call.command)};
}

}  // namespace norvale::shell_config
