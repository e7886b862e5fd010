// The framework's four extensions, ready to add to an AppBuilder:
//
//   AppBuilder()
//       .extension(single_instance_extension(on_second_instance))
//       .extension(opener_extension())
//       .extension(clipboard_extension())
//       .extension(dialog_extension())
//
// Three of them have a global page script, which an application whose context
// turns the global page API on lists after the framework's own (page_api.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/webview/app.h"

namespace norvale::webview_extensions {

inline constexpr std::string_view kSingleInstanceExtensionName = "single-instance";

// Runs on a worker of the task runtime for every second launch, with the
// arguments it was started with (program name first) and its working directory.
using SecondInstanceCallback = std::function<void(const webview::App& app, std::vector<std::string> arguments,
                                                  std::string working_directory)>;

// "single-instance": at setup, a launch that finds a running instance of the
// same application identifier hands over its working directory and arguments
// and exits with status 0; otherwise it becomes the running instance.
webview::Extension single_instance_extension(SecondInstanceCallback on_second_instance);

// "shell": the page command plugin:shell|open {path} opens a URL that the
// opener's scope allows (the extension's setting "open", opener.h).
webview::Extension opener_extension();

// "clipboard-manager": plugin:clipboard-manager|write_text {text}.
webview::Extension clipboard_extension();

// "dialog": plugin:dialog|save and plugin:dialog|open {options: {title,
// defaultPath, filters: [{name, extensions}]}} answer the chosen path or null.
webview::Extension dialog_extension();

// Global page scripts: window.__TRELLIS__.clipboardManager, .dialog and .shell.
std::string_view clipboard_page_script();
std::string_view dialog_page_script();
std::string_view opener_page_script();

}  // namespace norvale::webview_extensions
