/*
 * Builds the webview extensions for a single-instance guard, a URL opener, clipboard writes and
 * file panels, and hands out the page scripts embedded in the binary. Each factory fills a
 * webview::Extension with a name and some of setup, on_run_event and on_command. Each on_command
 * returns false for commands it does not take, and true once it has resolved, rejected or handed
 * off the request. Commands that wait, opening a URL or showing a panel, move their responder onto
 * the blocking pool through answer_from_blocking_pool, while clipboard writes answer in place.
 * State that an extension's callbacks share lives behind a shared_ptr that each lambda captures.
 */
#include "norvale/webview_extensions/extensions.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "norvale/common/embedded_file.h"
#include "norvale/common/io.h"
#include "norvale/webview_extensions/clipboard.h"
#include "norvale/webview_extensions/dialog.h"
#include "norvale/webview_extensions/opener.h"
#include "norvale/webview_extensions/quit.h"
#include "norvale/webview_extensions/single_instance.h"
#include "norvale/webview/tasks.h"

NORVALE_EMBEDDED_FILE(norvale_wvx_clipboard_js);
NORVALE_EMBEDDED_FILE(norvale_wvx_dialog_js);
NORVALE_EMBEDDED_FILE(norvale_wvx_opener_js);

namespace norvale::webview_extensions {
namespace {

// Views the embedded bytes as characters without copying them.
std::string_view embedded(const unsigned char* bytes, unsigned long size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

// This process's own launch, as a second launch would hand it over.
SecondLaunch own_launch() {
  SecondLaunch launch;
  // /proc/self/cmdline holds the arguments, each ending in a NUL, so "app\0--x\0" splits into
  // {"app", "--x"}. The final NUL makes the loop stop at the end without adding an empty argument.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // A last argument with no trailing NUL runs to the end of the text.
    if (end == std::string::npos) end = all.size();
    launch.arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // If the current directory cannot be read, the error is dropped and working_directory is left
  // empty.
  std::error_code error;
  launch.working_directory = std::filesystem::current_path(error).string();
  return launch;
}

// Page commands do their waiting (a panel, a launched program) on the
// blocking pool, never on the main thread.
template <typename F>
void answer_from_blocking_pool(webview::CommandRequest& request, F work) {
  // The responder is taken out of the request and the args are copied by the init-capture, so the
  // work can run after the handler returns without touching the request.
  asio::post(webview::task_runtime().blocking(),
             [responder = std::make_shared<webview::Responder>(request.take_responder()),
              args = request.args(), work = std::move(work)]() mutable { work(args, *responder); });
}

// Gives nullopt for a non-object, a missing member or a member that is not a string. Numbers are
// not converted, so {"path": 5} gives nullopt.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

webview::Extension single_instance_extension(SecondInstanceCallback on_second_instance) {
  // A shared slot holding the listener. setup fills it, and both the at_quit hook and the exit
  // event reset it. A second reset finds it empty and does nothing.
  auto listener = std::make_shared<std::unique_ptr<SingleInstanceListener>>();
  webview::Extension extension;
  extension.name = std::string(kSingleInstanceExtensionName);
  extension.setup = [listener,
                     on_second_instance = std::move(on_second_instance)](webview::App& app) -> Status {
    const std::string path = single_instance_socket_path(app.context().app_identifier());
    auto claim = SingleInstanceClaim::claim(path, own_launch());
    // For example, a socket that cannot be claimed is logged, and setup still succeeds.
    if (!claim) {
      // Without the guard the application still runs; it just is not single.
      log_line("single-instance guard off: " + claim.error());
      return {};
    }
    // The launch was handed to the running instance. _exit skips stdio flushing and exit handlers,
    // so the streams are flushed first, then the process ends with status 0.
    if (claim->handed_over) {
      std::fflush(stdout);
      std::fflush(stderr);
      ::_exit(0);
    }
    *listener = std::move(claim->listener);
    (*listener)->start([app, on_second_instance](SecondLaunch launch) {
      // The second launch is passed on through the worker pool rather than run where the listener
      // reports it. A null callback drops the launch.
      asio::post(
          webview::task_runtime().workers(), [app, on_second_instance, launch = std::move(launch)]() mutable {
            if (on_second_instance) {
              on_second_instance(app, std::move(launch.arguments), std::move(launch.working_directory));
            }
          });
    });
    // Both ways out remove the socket: the loop's end, and a quit that ends the process at once.
    at_quit([listener] { listener->reset(); });
    return {};
  };
  extension.on_run_event = [listener](const webview::App&, webview::RunEvent& event) {
    if (event.kind == webview::RunEventKind::exit) listener->reset();
  };
  return extension;
}

webview::Extension opener_extension() {
  // Shared between setup, which fills it from the extension's settings, and on_command, which
  // checks each URL against it.
  auto scope = std::make_shared<OpenerScope>();
  webview::Extension extension;
  extension.name = std::string(kOpenerExtensionName);
  extension.setup = [scope](webview::App& app) -> Status {
    *scope = OpenerScope::from_settings(app.context().extension_settings(kOpenerExtensionName));
    return {};
  };
  extension.on_command = [scope](webview::CommandRequest& request) -> bool {
    // Takes only "open"; the URL comes from the "path" member of the args.
    if (request.command_in_area() != "open") return false;
    if (!scope->enabled()) {
      request.reject("the URL opener's open command is not enabled");
      return true;
    }
    auto url = text_member(request.args(), "path");
    if (!url) {
      request.reject("invalid args `path` for command `open`: expected a string");
      return true;
    }
    // allows accepts only the listed schemes, followed by a word character and one more character
    // that is not a line break.
    if (!scope->allows(*url)) {
      request.reject("not allowed to open this URL: " + *url);
      return true;
    }
    // The URL is copied into the work so that opening, which may wait on the launched program,
    // runs on the blocking pool; success resolves with null.
    answer_from_blocking_pool(request, [url = *url](const nlohmann::json&, webview::Responder& responder) {
      auto opened = open_url(url);
      if (opened) {
        responder.resolve(nullptr);
      } else {
        responder.reject("failed to open URL: " + opened.error());
      }
    });
    return true;
  };
  return extension;
}

webview::Extension clipboard_extension() {
  webview::Extension extension;
  extension.name = std::string(kClipboardExtensionName);
  // Both ways out: the loop's end, and a quit that ends the process at once.
  extension.setup = [](webview::App&) -> Status {
    at_quit(hand_clipboard_to_manager);
    return {};
  };
  extension.on_run_event = [](const webview::App&, webview::RunEvent& event) {
    // The run loop's end hands the clipboard to the manager, as the at_quit hook does for a quit.
    if (event.kind == webview::RunEventKind::exit) hand_clipboard_to_manager();
  };
  extension.on_command = [](webview::CommandRequest& request) -> bool {
    if (request.command_in_area() != "write_text") return false;
    auto text = text_member(request.args(), "text");
    if (!text) {
      request.reject("invalid args `text` for command `write_text`: expected a string");
      return true;
    }
    // Runs in place, not on the blocking pool. For example, text that is not valid UTF-8 is
    // rejected with the clipboard's own message.
    auto written = write_clipboard_text(*text);
    if (written) {
      request.resolve(nullptr);
    } else {
      request.reject(written.error());
    }
    return true;
  };
  return extension;
}

namespace {

// {title, defaultPath, filters: [{name, extensions}]}; what does not fit is left out.
FileDialog dialog_from_options(const nlohmann::json& args) {
  FileDialog dialog;
  // The options are either the args themselves or the args' "options" member when it is present.
  const nlohmann::json* options = &args;
  if (args.is_object() && args.contains("options")) options = &args["options"];
  if (auto title = text_member(*options, "title")) dialog.set_title(*title);
  if (auto default_path = text_member(*options, "defaultPath")) {
    // Only the last segment is kept: "/home/u/report.txt" becomes the proposed name "report.txt",
    // and the directory is dropped.
    dialog.set_file_name(std::filesystem::path(*default_path).filename().string());
  }
  if (options->is_object() && options->contains("filters") && (*options)["filters"].is_array()) {
    for (const auto& filter : (*options)["filters"]) {
      auto name = text_member(filter, "name");
      // A filter without a string name or an array of extensions is skipped. Non-string extensions
      // are dropped, and a filter left with none is still added.
      if (!name || !filter.contains("extensions") || !filter["extensions"].is_array()) continue;
      std::vector<std::string> extensions;
      for (const auto& extension : filter["extensions"]) {
        if (extension.is_string()) extensions.push_back(extension.get<std::string>());
      }
      dialog.add_filter(*name, std::move(extensions));
    }
  }
  return dialog;
}

// An error rejects, a cancel resolves with null, and a chosen location resolves with its local
// path. A non-local URI rejects through to_path.
void answer_panel(const Result<std::optional<FileLocation>>& chosen, webview::Responder& responder) {
  if (!chosen) return responder.reject(chosen.error());
  if (!chosen->has_value()) return responder.resolve(nullptr);
  auto path = (*chosen)->to_path();
  if (!path) return responder.reject(path.error());
  responder.resolve(path->string());
}

}  // namespace

webview::Extension dialog_extension() {
  webview::Extension extension;
  extension.name = std::string(kDialogExtensionName);
  extension.on_command = [](webview::CommandRequest& request) -> bool {
    // Both commands read the same option shape; only the panel's mode differs.
    const auto command = request.command_in_area();
    if (command == "save") {
      answer_from_blocking_pool(request, [](const nlohmann::json& args, webview::Responder& responder) {
        answer_panel(save_file_blocking(dialog_from_options(args)), responder);
      });
      return true;
    }
    if (command == "open") {
      answer_from_blocking_pool(request, [](const nlohmann::json& args, webview::Responder& responder) {
        answer_panel(pick_file_blocking(dialog_from_options(args)), responder);
      });
      return true;
    }
    return false;
  };
  return extension;
}

// Each script is a view of bytes embedded in the binary.
std::string_view clipboard_page_script() {
  return embedded(norvale_wvx_clipboard_js, norvale_wvx_clipboard_js_size);
}
std::string_view dialog_page_script() { return embedded(norvale_wvx_dialog_js, norvale_wvx_dialog_js_size); }
std::string_view opener_page_script() { return embedded(norvale_wvx_opener_js, norvale_wvx_opener_js_size); }

}  // namespace norvale::webview_extensions
