// Start-up, the run sequence and the ways the shell quits.
#pragma once

#include <string>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"
#include "norvale/webview_extensions/quit.h"

namespace norvale::shell {

// The process's entry: runs the shell and never returns.
[[noreturn]] void shell_main();

// Builds the application (extensions, handler, hook, context on an 8 MiB
// thread) and gives the main thread to its event loop.
[[noreturn]] void run();

// Once the loop is ready, on the main thread: menu listener, default menu,
// activation policy, the quit hook, and the main window (whose failure is the
// only one that stops start-up).
Status setup_app(webview::App& app);

// Exit requests run the exit hook and go ahead. The framework raises no reopen
// on Linux: a second launch raises the main window (on_second_instance).
void on_run_event(const webview::App& app, webview::RunEvent& event);

// The quit hook (the menu's quit item and its shortcut): the exit hook, then
// "quit now".
webview_extensions::QuitAnswer on_should_terminate();

// A second launch raises (or recreates) the main window; its arguments are unused.
void on_second_instance(const webview::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

}  // namespace norvale::shell
