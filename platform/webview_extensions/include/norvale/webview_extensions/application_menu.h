// The application's menu: shown as a menu bar in every window (and exported on
// the session bus for desktops that show global menus); clicks reach the
// application's menu-event listeners (App::on_menu_event) with the item's id.
//
// Predefined items act by themselves: cut, copy, paste, select all, undo and
// redo on the focused window's web page; hide iconifies every window of the
// application and show all brings them back; hide others has nothing to act
// on here; quit asks the application's quit hook (quit.h) and then ends the
// process at once.
#pragma once

#include "norvale/common/result.h"
#include "norvale/webview/app.h"
#include "norvale/webview_extensions/menu.h"

namespace norvale::webview_extensions {

// Replaces the application's menu by `menu`; the previous one is released, and
// so are its shortcuts. Callable from any thread (carried to the main thread,
// which the caller waits for).
Status set_application_menu(const webview::App& app, const Menu& menu);

}  // namespace norvale::webview_extensions
