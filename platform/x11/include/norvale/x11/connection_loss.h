// The end of a program whose X server went away (logout, a crashed server, a
// dropped forwarded display).
//
// Xlib cannot go on once the connection breaks: its default handler prints its
// own message and exits with status 1, and a call that waits for the server
// after a handler has returned crashes. So the program says beforehand how it
// ends, and the handler never hands control back to Xlib.
#pragma once

#include <functional>
#include <string_view>

namespace norvale::x11 {

// Called with the display's name (":1") on the thread whose Xlib call found the
// connection gone. It must end the process (exit_with_message, _exit ...); should
// it return, the process ends with status 1 all the same.
using ConnectionLost = std::function<void(std::string_view display_name)>;

// Replaces Xlib's process-wide I/O error handler. Every display of the process
// shares it; the last handler set wins, and an empty one gives Xlib its own back.
void on_connection_lost(ConnectionLost handler);

}  // namespace norvale::x11
