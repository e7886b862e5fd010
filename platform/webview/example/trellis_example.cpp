// A small program on the Trellis framework: two labelled windows on pages of a
// loopback server, one page command of its own, events between the pages, and
// the admission check refusing what it does not grant.
//
//   trellis_example            (closing both windows ends it)
#include <cstdio>
#include <string>

#include "loopback_server.h"
#include "norvale/common/embedded_file.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/webview/app.h"
#include "norvale/webview_extensions/application_menu.h"
#include "norvale/webview/tasks.h"
#include "test_context.h"

NORVALE_EMBEDDED_FILE(trellis_example_main_html);
NORVALE_EMBEDDED_FILE(trellis_example_replay_html);

using namespace norvale;
using namespace norvale::webview;
using namespace norvale::webview_extensions;

namespace {

std::string embedded(const unsigned char* bytes, unsigned long size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

Task<void> greet(CommandRequest request) {
  std::string name = request.args().value("name", std::string("stranger"));
  // Whatever might wait goes to the blocking pool, off the workers.
  auto job = [name] {
    return "hello, " + name + ", from the " + std::string(kFrameworkVersion) + " framework";
  };
  auto text = co_await spawn_blocking(std::move(job));
  std::printf("[example] greet from window %s\n", request.window().label().c_str());
  request.resolve(text);
}

}  // namespace

int main() {
  prepare_process();
  webview::testing::LoopbackServer server({"127.0.0.1"});
  server.add_page("/main.html", embedded(trellis_example_main_html, trellis_example_main_html_size));
  server.add_page("/replay.html", embedded(trellis_example_replay_html, trellis_example_replay_html_size));

  auto context = std::make_shared<webview::testing::TestContext>(std::set<std::string, std::less<>>{
      "greet", "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:window|close"});

  auto app =
      AppBuilder()
          .page_command_handler([](CommandRequest& request) {
            if (request.command() != "greet") return false;
            spawn(greet(std::move(request)));
            return true;
          })
          .setup([&server](App& app) -> Status {
            // A menu whose one item greets every page; the Edit roles act on the page.
            app.on_menu_event([](const App& app, const std::string& id) {
              if (id == "example:greet") (void)app.emit("example:ping", "from the menu");
            });
            webview_extensions::Menu menu;
            menu.entries.push_back({webview_extensions::Submenu{"&Example", true, {}}});
            auto& example = std::get<webview_extensions::Submenu>(menu.entries.back().value);
            example.entries.push_back(
                {webview_extensions::MenuItem{"example:greet", "&Greet every page", true, "Ctrl+G"}});
            example.entries.push_back(webview_extensions::separator());
            example.entries.push_back(
                {webview_extensions::PredefinedItem{webview_extensions::PredefinedRole::quit, std::nullopt}});
            menu.entries.push_back({webview_extensions::Submenu{"&Edit", true, {}}});
            auto& edit = std::get<webview_extensions::Submenu>(menu.entries.back().value);
            for (auto role :
                 {webview_extensions::PredefinedRole::cut, webview_extensions::PredefinedRole::copy,
                  webview_extensions::PredefinedRole::paste, webview_extensions::PredefinedRole::select_all})
              edit.entries.push_back({webview_extensions::PredefinedItem{role, std::nullopt}});
            if (auto set = webview_extensions::set_application_menu(app, menu); !set) return set.take_error();

            for (const char* label : {"main", "replay"}) {
              auto address = url::Url::parse(server.origin(0) + "/" + label + ".html");
              if (!address) return address.take_error();
              auto window = WindowBuilder(app, label, WebviewUrl::external(*address))
                                .title(std::string("Trellis example: ") + label)
                                .inner_size(560, 420)
                                .build();
              if (!window) return window.take_error();
            }
            return {};
          })
          .build(context);
  if (!app) {
    std::fprintf(stderr, "[example] %s\n", app.error().c_str());
    return 1;
  }
  std::move(*app).run([](const App&, RunEvent& event) {
    if (event.kind == RunEventKind::exit_requested) std::printf("[example] last window closed\n");
  });
}
