#include "norvale/x11/connection_loss.h"

#include <unistd.h>

#include <utility>

// After our headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace norvale::x11 {

namespace {

ConnectionLost& connection_lost() {
  static ConnectionLost handler;
  return handler;
}

// Runs inside Xlib with the connection dead. The exit handler that libX11 1.7
// added runs after this one and may return, but the call that met the error
// then crashes (XNextEvent reads an empty queue), so the way out is here.
int end_process(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  if (const ConnectionLost& handler = connection_lost()) handler(name ? name : "");
  _exit(1);
}

}  // namespace

void on_connection_lost(ConnectionLost handler) {
  const bool set = static_cast<bool>(handler);
  connection_lost() = std::move(handler);
  XSetIOErrorHandler(set ? end_process : nullptr);
}

}  // namespace norvale::x11
