// Quitting on the user's word: the application menu's quit item and its
// shortcut. The application may answer each quit with its hook; unless the
// hook cancels, the process ends at once with status 0, after the clean-ups
// added here and without the run-event callback or static destructors.
#pragma once

#include <functional>

namespace norvale::webview_extensions {

enum class QuitAnswer { cancel, quit_now };
using QuitHook = std::function<QuitAnswer()>;

// Sets the hook that answers every quit. False, and nothing changes, when a
// hook is set already or `hook` is empty.
bool set_quit_hook(QuitHook hook);

// Asks the hook, if there is one, and ends the process unless it cancels.
// Main thread.
void request_quit();

// A clean-up that must run when a quit ends the process (which skips static
// destructors); the last one added runs first. Main thread.
void at_quit(std::function<void()> cleanup);

}  // namespace norvale::webview_extensions
