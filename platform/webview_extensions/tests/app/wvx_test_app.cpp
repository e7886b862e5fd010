// The application the end-to-end tests drive: the framework with its four
// extensions, one window "main" on a built-in page with a text field, and a
// menu that standard input replaces.
//
//   wvx_test_app --identifier ID [--open-setting JSON] [--cancel-quit] [--menu-first]
//
// With --menu-first the setup hook sets a one-item menu before it opens the
// window, as an application's start-up does.
//
// Orders on standard input, one JSON object a line:
//   {"menu": [entry...]}  entry: {"type":"item","id","label","accelerator","enabled"}
//                                {"type":"submenu","label","children":[...],"enabled"}
//                                {"type":"separator"} | {"type":"role","role","label"}
//   {"eval": "script"}    runs the script in the page of "main"
// Lines on standard output: "ready", "REPORT <name> <json>", "MENU <id>",
// "SECOND <json {arguments, working_directory}>", "QUIT", "ok menu",
// "error menu <text>".
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "norvale/common/embedded_file.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/test_support/child_process.h"
#include "norvale/webview/app.h"
#include "norvale/webview_extensions/application_menu.h"
#include "norvale/webview_extensions/extensions.h"
#include "norvale/webview/page_api.h"
#include "norvale/webview_extensions/quit.h"

// Provides the bytes and the size that asset() serves as the page.
NORVALE_EMBEDDED_FILE(wvx_test_index_html);

using namespace norvale;
using namespace norvale::webview;
using namespace norvale::webview_extensions;

namespace {

using norvale::test::say;

// Fixed answers for the framework; only the identifier and the shell setting come from the command
// line.
class ExtensionsTestContext final : public webview::ApplicationContext {
 public:
  ExtensionsTestContext(std::string identifier, std::optional<std::string> open_setting)
      : identifier_(std::move(identifier)), open_setting_(std::move(open_setting)) {
    // global_api_scripts returns a span over this vector, which nothing changes after
    // construction, so that span stays valid as long as the context does.
    scripts_ = {page_api_script(), clipboard_page_script(), dialog_page_script(), opener_page_script()};
  }
  std::string_view product_name() const override { return "Extensions Test"; }
  std::string_view version_text() const override { return "0.1.0"; }
  std::string_view app_identifier() const override { return identifier_; }
  const RgbaIcon& window_icon() const override { return icon_; }
  std::optional<std::string> asset(std::string_view path) const override {
    // Only the built-in page exists; any other path gives nullopt.
    if (path != "/index.html") return std::nullopt;
    return std::string(reinterpret_cast<const char*>(wvx_test_index_html), wvx_test_index_html_size);
  }
  bool global_page_api() const override { return true; }
  std::span<const std::string_view> global_api_scripts() const override { return scripts_; }
  std::optional<std::string> extension_settings(std::string_view extension) const override {
    // open_setting_ reaches only the extension that asks for "shell"; every other extension gets
    // nullopt.
    if (extension == "shell") return open_setting_;
    return std::nullopt;
  }
  // Every page command is admitted, so tests exercise the commands themselves and not their
  // admission.
  Admission admit(const CommandCall&) const override { return {true, {}}; }

 private:
  std::string identifier_;
  std::optional<std::string> open_setting_;
  RgbaIcon icon_;
  std::vector<std::string_view> scripts_;
};

// Maps the role names used in orders to PredefinedRole; a name not in the table gives nullopt.
std::optional<PredefinedRole> role_named(const std::string& name) {
  static const std::pair<const char*, PredefinedRole> roles[] = {
      {"cut", PredefinedRole::cut},
      {"copy", PredefinedRole::copy},
      {"paste", PredefinedRole::paste},
      {"selectAll", PredefinedRole::select_all},
      {"undo", PredefinedRole::undo},
      {"redo", PredefinedRole::redo},
      {"hide", PredefinedRole::hide},
      {"hideOthers", PredefinedRole::hide_others},
      {"showAll", PredefinedRole::show_all},
      {"quit", PredefinedRole::quit},
      {"separator", PredefinedRole::separator},
  };
  for (const auto& [text, role] : roles) {
    if (name == text) return role;
  }
  return std::nullopt;
}

std::vector<MenuEntry> entries_from_json(const nlohmann::json& list) {
  std::vector<MenuEntry> entries;
  for (const auto& entry : list) {
    // An entry without a type is read as an item.
    const std::string type = entry.value("type", std::string("item"));
    if (type == "submenu") {
      Submenu submenu{entry.value("label", std::string()), entry.value("enabled", true),
                      entries_from_json(entry.value("children", nlohmann::json::array()))};
      // A default MenuEntry is appended first and the Submenu is then placed in its value, built
      // from children read recursively.
      entries.emplace_back().value.emplace<Submenu>(std::move(submenu));
    } else if (type == "separator") {
      entries.push_back(separator());
    } else if (type == "role") {
      std::optional<std::string> title;
      if (entry.contains("label")) title = entry["label"].get<std::string>();
      // An unknown or missing role falls back to a separator instead of failing the whole order.
      auto role = role_named(entry.value("role", std::string())).value_or(PredefinedRole::separator);
      entries.emplace_back().value.emplace<PredefinedItem>(PredefinedItem{role, std::move(title)});
    } else {
      MenuItem item{entry.value("id", std::string()), entry.value("label", std::string()),
                    entry.value("enabled", true), std::nullopt};
      // The accelerator stays nullopt unless the order names one, so an absent key and an empty
      // text stay distinct.
      if (entry.contains("accelerator")) item.accelerator = entry["accelerator"].get<std::string>();
      entries.push_back(MenuEntry{item});
    }
  }
  return entries;
}

void read_orders(const webview::App& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    // Parsing without exceptions means a malformed line gives a discarded value, which is not an
    // object and is skipped.
    auto order = nlohmann::json::parse(line, nullptr, false);
    if (!order.is_object()) continue;
    if (order.contains("menu")) {
      // From this thread on purpose: the menu is carried to the main thread.
      auto set = set_application_menu(app, Menu{entries_from_json(order["menu"])});
      say(set ? "ok menu" : "error menu " + set.error());
    } else if (order.contains("eval")) {
      // The order is dropped when there is no window named main, and the script's result is
      // ignored.
      if (auto window = app.get_window("main")) (void)window->eval(order["eval"].get<std::string>());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  std::string identifier = "dev.norvale.wvx-test";
  std::optional<std::string> open_setting;
  bool cancel_quit = false;
  bool menu_first = false;
  // Each flag is matched on its own. For example, "--identifier a.b --menu-first" gives identifier
  // a.b with menu_first set, and --identifier as the last argument keeps the default.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--identifier" && i + 1 < argc) identifier = argv[++i];
    if (arg == "--open-setting" && i + 1 < argc) open_setting = argv[++i];
    if (arg == "--cancel-quit") cancel_quit = true;
    if (arg == "--menu-first") menu_first = true;
  }

  auto context = std::make_shared<ExtensionsTestContext>(identifier, open_setting);
  webview::AppBuilder builder;
  builder
      .extension(single_instance_extension(
          [](const webview::App&, std::vector<std::string> arguments, std::string working_directory) {
            say("SECOND " +
                nlohmann::json{{"arguments", arguments}, {"working_directory", working_directory}}.dump());
          }))
      .extension(opener_extension())
      .extension(clipboard_extension())
      .extension(dialog_extension())
      .page_command_handler([](webview::CommandRequest& request) {
        // Returning false leaves every command other than report unhandled here.
        if (request.command() != "report") return false;
        say("REPORT " + request.args().value("name", std::string("?")) + " " +
            request.args().value("value", nlohmann::json()).dump());
        // The page's call is resolved with true before the handler reports that it took the
        // command.
        request.resolve(true);
        return true;
      })
      .setup([cancel_quit, menu_first](webview::App& app) -> Status {
        app.on_menu_event([](const webview::App&, const std::string& id) { say("MENU " + id); });
        // The hook prints QUIT, then cancels or quits at once depending on --cancel-quit; setup
        // fails if the hook cannot be set.
        if (!set_quit_hook([cancel_quit] {
              say("QUIT");
              return cancel_quit ? QuitAnswer::cancel : QuitAnswer::quit_now;
            })) {
          return Error{"hook not set"};
        }
        // A second set_quit_hook must be turned down, and setup fails if it succeeds, so every run
        // checks that only one hook is kept.
        if (set_quit_hook([] { return QuitAnswer::quit_now; })) return Error{"a second hook was set"};
        if (menu_first) {
          // The menu is set before any window exists, as --menu-first promises.
          auto set = set_application_menu(
              app,
              Menu{{MenuEntry{Submenu{"Norvale", true, {MenuEntry{MenuItem{"nv:1", "About", true, {}}}}}}}});
          if (!set) return set.take_error();
        }
        auto window = webview::WindowBuilder(app, "main", WebviewUrl::app("/index.html"))
                          .title("Extensions Test")
                          .inner_size(800, 600)
                          .build();
        if (!window) return window.take_error();
        // std::thread copies app into the thread, so the reader works on its own copy while stdin
        // stays open.
        std::thread(read_orders, app).detach();
        // Printed only after the window and the reader thread exist, so a test may send orders
        // once it sees this line.
        say("ready");
        return {};
      });
  auto app = builder.build(context);
  // Any failure from building, including an error returned by setup, ends the process with status
  // 1.
  if (!app) {
    std::cerr << "cannot build: " << app.error() << std::endl;
    return 1;
  }
  // The empty handler ignores every run event.
  std::move(*app).run([](const webview::App&, webview::RunEvent&) {});
}
