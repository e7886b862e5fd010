// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.
#pragma once

#include <string>

// Sends WM_DELETE_WINDOW to the window, as a window manager does when the user
// closes it.
bool send_delete_window(const std::string& display_name, const std::string& window_id);
