#include "norvale/shell_config/app_context.h"

#include <gtest/gtest.h>

#include "norvale/webview_extensions/extensions.h"
#include "norvale/webview/page_api.h"
#include "norvale/webview_extensions/single_instance.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace norvale::shell_config {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(NORVALE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The manifest keys the permission lists declare ("manifest KEY" lines).
std::set<std::string> listed_manifest_keys() {
  std::set<std::string> keys;
  const std::filesystem::path folder = std::filesystem::path(NORVALE_SOURCE_DIR) / "shell/config/permissions";
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".txt") continue;
    std::ifstream in(file.path());
    std::string word, key;
    while (in >> word) {
      if (word == "manifest" && in >> key) keys.insert(key);
    }
  }
  return keys;
}

const std::vector<std::string_view>& framework_then_extension_scripts() {
  static const std::vector<std::string_view> scripts = {
      webview::page_api_script(), webview_extensions::clipboard_page_script(),
      webview_extensions::dialog_page_script(), webview_extensions::opener_page_script()};
  return scripts;
}

const AppContext& context() {
  static const AppContext value = [] {
    auto built = build_app_context(builtin_asset_table());
    if (!built) ADD_FAILURE() << built.error();
    return built ? std::move(*built) : AppContext{};
  }();
  return value;
}

TEST(AppContext, BuildsFromItsConstantsWithoutError) {
  EXPECT_TRUE(build_app_context(builtin_asset_table()).ok());
}

TEST(AppContext, SettingsHoldTheShellsIdentityAndSwitches) {
  const AppSettings& s = context().settings;
  EXPECT_EQ(s.product_name, "Norvale");
  EXPECT_EQ(s.version_text, "1.4.0");
  EXPECT_EQ(s.app_identifier, "com.norvale.desktop");
  EXPECT_EQ(s.dev_url.href(), "http://127.0.0.1:9374/");
  EXPECT_EQ(s.page_folder, "../dist");
  EXPECT_TRUE(s.declared_windows.empty());
  EXPECT_FALSE(s.content_policy.has_value());
  EXPECT_FALSE(s.dev_content_policy.has_value());
  EXPECT_TRUE(s.global_page_api);
  EXPECT_EQ(s.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(s.min_macos_version, "10.13");
  ASSERT_EQ(s.extension_settings.size(), 1u);
  EXPECT_EQ(s.extension_settings.at("shell"), nlohmann::json::parse(R"({"open":true})"));
}

TEST(AppContext, PackageVersionIsOnePointFourPointZero) {
  const PackageIdentity& p = context().package;
  EXPECT_EQ(p.name, "Norvale");
  EXPECT_EQ(p.version, (SemanticVersion{1, 4, 0, "", ""}));
  EXPECT_EQ(p.version.text(), "1.4.0");
  EXPECT_EQ(p.authors, "Norvale");
  EXPECT_EQ(p.package_name, "norvale");
  EXPECT_EQ(p.description, "The desktop shell for Norvale");
}

TEST(AppContext, CarriesThePermissionSetAndNoScopes) {
  const AppContext& c = context();
  std::set<std::string> keys;
  for (const auto& [key, manifest] : c.permission_catalog) keys.insert(key);
  EXPECT_EQ(keys, listed_manifest_keys());
  EXPECT_FALSE(c.allowed_commands.empty());
  EXPECT_TRUE(c.denied_commands.empty());
  EXPECT_TRUE(c.command_scopes.empty());
  EXPECT_TRUE(c.global_scopes.empty());
  EXPECT_TRUE(c.app_manifest_present);
}

TEST(AppContext, CarriesTheIconThePageAndTheBuiltInScripts) {
  const AppContext& c = context();
  EXPECT_EQ(c.window_icon.width, 32u);
  EXPECT_EQ(c.window_icon.height, 32u);
  EXPECT_EQ(c.window_icon.rgba.size(), std::size_t{c.window_icon.width} * c.window_icon.height * 4);
  // Scaled from the application icon, which is opaque at its centre.
  const std::size_t centre = (std::size_t{16} * 32 + 16) * 4;
  EXPECT_EQ(c.window_icon.rgba.at(centre + 3), 255);
  EXPECT_EQ(c.assets.get("/index.html"), read_source("shell/config/index.html"));
  // The framework's own script, then the three extensions'.
  EXPECT_EQ(c.global_api_scripts.scripts, framework_then_extension_scripts());
  for (std::string_view script : c.global_api_scripts.scripts) EXPECT_FALSE(script.empty());
}

TEST(SingleInstanceSocket, IsNamedAfterTheIdentifierWithoutDotsOrHyphens) {
  // The guard derives its socket's name from the shell's identifier.
  EXPECT_EQ(webview_extensions::single_instance_socket_path(context().settings.app_identifier, "/tmp"),
            "/tmp/com_norvale_desktop_si.sock");
}

TEST(FrameworkContext, AnswersTheFrameworksQuestionsFromTheContext) {
  FrameworkContext framework(app_context(builtin_asset_table()));
  const webview::ApplicationContext& app = framework;
  EXPECT_EQ(app.product_name(), "Norvale");
  EXPECT_EQ(app.version_text(), "1.4.0");
  EXPECT_EQ(app.app_identifier(), "com.norvale.desktop");
  EXPECT_EQ(&app.window_icon(), &framework.context().window_icon);
  EXPECT_EQ(app.asset("/index.html"), read_source("shell/config/index.html"));
  EXPECT_FALSE(app.asset("/").has_value());
  EXPECT_TRUE(app.global_page_api());
  EXPECT_EQ(std::vector<std::string_view>(app.global_api_scripts().begin(), app.global_api_scripts().end()),
            framework_then_extension_scripts());
  EXPECT_EQ(app.extension_settings("shell"), std::optional<std::string>(R"({"open":true})"));
  for (const char* other : {"clipboard-manager", "dialog", "single-instance", ""}) {
    EXPECT_FALSE(app.extension_settings(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace norvale::shell_config
