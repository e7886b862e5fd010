#include "norvale/shell_config/app_context.h"

#include <gtest/gtest.h>

#include "norvale/webview/extensions.h"
#include "norvale/webview/page_api.h"
#include "norvale/webview/single_instance.h"

#include <string>
#include <vector>

namespace norvale::shell_config {
namespace {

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
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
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
  EXPECT_EQ(p.description.size(), 29u);
  EXPECT_NE(p.description.find("Norvale"), std::string::npos);
  EXPECT_NE(p.description.find("desktop shell"), std::string::npos);
}

TEST(AppContext, CarriesThePermissionSetAndNoScopes) {
  const AppContext& c = context();
  EXPECT_EQ(c.permission_catalog.size(), 14u);
  EXPECT_EQ(c.allowed_commands.size(), 109u);
  EXPECT_TRUE(c.denied_commands.empty());
  EXPECT_TRUE(c.command_scopes.empty());
  EXPECT_TRUE(c.global_scopes.empty());
  EXPECT_TRUE(c.app_manifest_present);
}

TEST(AppContext, CarriesTheIconThePageAndTheBuiltInScripts) {
  const AppContext& c = context();
  EXPECT_EQ(c.window_icon.width, 32u);
  EXPECT_EQ(c.window_icon.height, 32u);
  EXPECT_EQ(c.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(c.window_icon.rgba, builtin_window_icon().rgba);
  EXPECT_EQ(c.assets.get("/index.html")->size(), 531u);
  EXPECT_EQ(c.global_api_scripts.scripts, builtin_global_api_scripts());
  // The framework's own script, then the three extensions' (as far as built).
  std::size_t count = c.global_api_scripts.scripts.size();
  EXPECT_TRUE(count == 0 || count == 1 || count == 4) << count;
  for (std::string_view script : c.global_api_scripts.scripts) EXPECT_FALSE(script.empty());
  EXPECT_EQ(c.global_api_scripts.scripts,
            (std::vector<std::string_view>{webview::page_api_script(), webview::clipboard_page_script(),
                                           webview::dialog_page_script(),
                                           webview::opener_page_script()}));
}

TEST(SingleInstanceSocket, IsNamedAfterTheIdentifierWithoutDotsOrHyphens) {
  // The guard derives its socket's name from the shell's identifier.
  EXPECT_EQ(webview::single_instance_socket_path(context().settings.app_identifier, "/tmp"),
            "/tmp/com_norvale_desktop_si.sock");
}

TEST(FrameworkContext, AnswersTheFrameworksQuestionsFromTheContext) {
  FrameworkContext framework(app_context(builtin_asset_table()));
  const webview::ApplicationContext& app = framework;
  EXPECT_EQ(app.product_name(), "Norvale");
  EXPECT_EQ(app.version_text(), "1.4.0");
  EXPECT_EQ(app.app_identifier(), "com.norvale.desktop");
  EXPECT_EQ(app.window_icon().rgba.size(), 4096u);
  EXPECT_EQ(app.asset("/index.html")->size(), 531u);
  EXPECT_FALSE(app.asset("/").has_value());
  EXPECT_TRUE(app.global_page_api());
  EXPECT_EQ(app.global_api_scripts().size(), framework.context().global_api_scripts.scripts.size());
  EXPECT_EQ(app.extension_settings("shell"), std::optional<std::string>(R"({"open":true})"));
  for (const char* other : {"clipboard-manager", "dialog", "single-instance", ""}) {
    EXPECT_FALSE(app.extension_settings(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace norvale::shell_config
