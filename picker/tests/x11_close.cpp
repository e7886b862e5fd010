/*
 * Opens its own connection to the named display and sends the window a WM_PROTOCOLS client message
 * carrying WM_DELETE_WINDOW, then closes the connection.
 */
#include "x11_close.h"

#include <X11/Xlib.h>

bool send_delete_window(const std::string& display_name, const std::string& window_id) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // The window id is parsed as a decimal number.
  event.xclient.window = std::stoul(window_id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  // XCloseDisplay flushes the request buffer, so the event leaves here.
  XCloseDisplay(display);
  return sent;
}
