// The program the end-to-end tests drive: opens the windows named on its
// command line, answers a few page commands, and takes orders on standard
// input from a thread of its own (so every order also checks that the
// framework carries calls from other threads to the main thread).
//
//   trellis_test_app [--window LABEL=URL]... [--prevent-exit-once] [--fail-setup]
//
// URL "app:/PATH" is a page of the built-in table. Lines on standard output:
// "setup", "ready", "REPORT <name> <json>", "destroyed <label>",
// "exit-requested code=<n|none>[ prevented]", and the answers to orders.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norvale/common/embedded_file.h"
#include "norvale/common/json_text.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/test_support/child_process.h"
#include "norvale/webview/app.h"
#include "norvale/webview/tasks.h"
#include "test_context.h"

NORVALE_EMBEDDED_FILE(trellis_test_index_br);

using namespace norvale;
using namespace norvale::webview;

namespace {

using norvale::test::say;

std::set<std::string, std::less<>> allowed_commands() {
  return {"echo",
          "fail",
          "big",
          "report",
          "unhandled",
          "slow",
          "late",
          "plugin:event|listen",
          "plugin:event|unlisten",
          "plugin:event|emit",
          "plugin:event|emit_to",
          "plugin:window|close",
          "plugin:window|hide",
          "plugin:window|show",
          "plugin:window|maximize",
          "plugin:window|unmaximize",
          "plugin:window|toggle_maximize",
          "plugin:window|minimize",
          "plugin:window|set_focus",
          "plugin:window|is_maximized",
          "plugin:window|start_dragging",
          "plugin:window|create",
          "plugin:app|trellis_version",
          "plugin:app|name",
          "plugin:ext|hello",
          "plugin:ext|other"};
}

// Runs as a task on the runtime's workers.
Task<void> answer_later(CommandRequest request) {
  if (request.command() == "echo") {
    // Round trip through the blocking pool and back, as a file panel would.
    auto job = [args = request.args()] { return args; };
    auto args = co_await spawn_blocking(std::move(job));
    request.resolve(args);
  } else if (request.command() == "fail") {
    request.reject(request.args().value("text", std::string("failed")));
  } else if (request.command() == "late") {
    // After `after` seconds on the blocking pool, as a file panel the user
    // takes their time with: the error `refusal` when it is a text, else `answer`.
    const double after = request.args().value("after", 0.0);
    auto job = [after] {
      std::this_thread::sleep_for(std::chrono::duration<double>(after));
      return after;
    };
    [[maybe_unused]] const double waited = co_await spawn_blocking(std::move(job));
    if (auto refusal = request.args().find("refusal");
        refusal != request.args().end() && refusal->is_string())
      request.reject(refusal->get<std::string>());
    else request.resolve(request.args().value("answer", nlohmann::json()));
  } else if (request.command() == "slow") {
    // Answers with what the main thread says, reached from a task.
    auto label = co_await on_main([&] { return request.window().label(); });
    request.resolve(label);
  } else if (const std::size_t values = request.args().value("values", std::size_t{0}); values > 0) {
    // Many small values: the numbers 0 .. values - 1 in an array.
    std::string text = "[";
    text.reserve(values * 10 + 2);
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += ',';
      text += std::to_string(i);
    }
    text += ']';
    request.responder().resolve_json_text(std::move(text));
  } else {
    // A text `unit` repeated; by default characters of every UTF-8 length
    // and an escape, so that the pieces a big answer travels in are cut
    // inside and between all of them.
    const std::size_t repeat = request.args().value("repeat", std::size_t{0});
    std::string unit = "a\\u00e9 \xC3\xA9\xE5\xBD\x95\xF0\x9F\x98\x80\\\"";
    if (auto given = request.args().find("unit"); given != request.args().end() && given->is_string()) {
      unit = json_string_literal(given->get<std::string>());
      unit = unit.substr(1, unit.size() - 2);
    }
    std::string text = "\"";
    text.reserve(unit.size() * repeat + 2);
    for (std::size_t i = 0; i < repeat; ++i) text += unit;
    text += '"';
    request.responder().resolve_json_text(std::move(text));
  }
}

// Page commands of the application itself; each runs as a task.
bool handle_command(CommandRequest& request) {
  const std::string& name = request.command();
  if (name == "unhandled") return false;
  if (name == "report") {
    say("REPORT " + request.args().value("name", std::string("?")) + " " +
        request.args().value("value", nlohmann::json()).dump());
    request.resolve(true);
    return true;
  }
  if (name != "echo" && name != "fail" && name != "big" && name != "slow" && name != "late") return false;
  // Coroutine arguments live in the task's frame; lambda captures would not.
  spawn(answer_later(std::move(request)));
  return true;
}

Result<Window> open_window(const App& app, const std::string& spec) {
  auto equals = spec.find('=');
  if (equals == std::string::npos) return Error{"bad --window " + spec};
  std::string label = spec.substr(0, equals);
  std::string target = spec.substr(equals + 1);
  std::optional<WebviewUrl> url;
  if (target.rfind("app:", 0) == 0) {
    url = WebviewUrl::app(target.substr(4));
  } else {
    auto parsed = url::Url::parse(target);
    if (!parsed) return parsed.take_error();
    url = WebviewUrl::external(*parsed);
  }
  return WindowBuilder(app, label, *url)
      .title("trellis-test-" + label)
      .inner_size(640, 480)
      .min_inner_size(320, 240)
      .initialization_script("window.__initScriptRan = (window.__initScriptRan || 0) + 1;")
      .build();
}

void print_result(const std::string& what, const Status& status) {
  say(what + (status ? " ok" : " error " + status.error()));
}

// Orders on standard input, one per line.
void read_orders(const App& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string order;
    words >> order;
    if (order == "emit") {
      std::string event, payload;
      words >> event;
      std::getline(words, payload);
      auto value = nlohmann::json::parse(payload, nullptr, false);
      print_result("emit " + event, app.emit(event, value));
    } else if (order == "emit-to") {
      std::string label, event, payload;
      words >> label >> event;
      std::getline(words, payload);
      print_result("emit-to " + event,
                   app.emit_to(label, event, nlohmann::json::parse(payload, nullptr, false)));
    } else if (order == "op") {
      std::string label, op;
      words >> label >> op;
      auto window = app.get_window(label);
      if (!window) {
        say("op " + label + " " + op + " error no window");
        continue;
      }
      Status status;
      if (op == "minimize") status = window->minimize();
      else if (op == "unminimize") status = window->unminimize();
      else if (op == "maximize") status = window->maximize();
      else if (op == "unmaximize") status = window->unmaximize();
      else if (op == "show") status = window->show();
      else if (op == "hide") status = window->hide();
      else if (op == "focus") status = window->set_focus();
      else if (op == "close") status = window->close();
      else status = Error{"unknown op"};
      print_result("op " + label + " " + op, status);
    } else if (order == "state") {
      std::string label;
      words >> label;
      auto window = app.get_window(label);
      if (!window) {
        say("state " + label + " gone");
        continue;
      }
      auto maximized = window->is_maximized();
      auto minimized = window->is_minimized();
      auto visible = window->is_visible();
      say("state " + label + " maximized=" + (maximized.value_or(false) ? "1" : "0") + " minimized=" +
          (minimized.value_or(false) ? "1" : "0") + " visible=" + (visible.value_or(false) ? "1" : "0"));
    } else if (order == "windows") {
      std::string labels;
      for (const auto& w : app.windows()) labels += " " + w.label();
      say("windows" + labels);
    } else if (order == "exit") {
      int code = 0;
      words >> code;
      app.exit(code);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  prepare_process();
  std::vector<std::string> windows;
  bool prevent_exit_once = false;
  bool fail_setup = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--window" && i + 1 < argc) windows.push_back(argv[++i]);
    else if (arg == "--prevent-exit-once") prevent_exit_once = true;
    else if (arg == "--fail-setup") fail_setup = true;
  }

  Extension ext;
  ext.name = "ext";
  ext.setup = [](App&) -> Status {
    say("ext-setup");
    return {};
  };
  ext.on_command = [](CommandRequest& request) {
    if (request.command_in_area() != "hello") return false;
    request.resolve("hello from ext");
    return true;
  };
  ext.page_script = "window.__extScriptRan = true;";

  auto context = std::make_shared<testing::TestContext>(
      allowed_commands(),
      std::string(reinterpret_cast<const char*>(trellis_test_index_br), trellis_test_index_br_size));
  auto app = AppBuilder()
                 .extension(std::move(ext))
                 .page_command_handler(handle_command)
                 .setup([&](App& app) -> Status {
                   say("setup");
                   if (fail_setup) return Error{"the test asked for it"};
                   for (const auto& spec : windows) {
                     auto window = open_window(app, spec);
                     if (!window) return window.take_error();
                   }
                   std::thread(read_orders, app).detach();
                   return {};
                 })
                 .build(context);
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
    return 3;
  }
  std::move(*app).run([&](const App&, RunEvent& event) {
    switch (event.kind) {
      case RunEventKind::ready: say("ready"); break;
      case RunEventKind::window_event:
        if (event.window_event == WindowEventKind::destroyed) say("destroyed " + event.label);
        break;
      case RunEventKind::exit_requested: {
        std::string code = event.exit_code ? std::to_string(*event.exit_code) : "none";
        if (prevent_exit_once) {
          prevent_exit_once = false;
          event.prevent_exit();
          say("exit-requested code=" + code + " prevented");
        } else {
          say("exit-requested code=" + code);
        }
        break;
      }
      default: break;
    }
  });
}
