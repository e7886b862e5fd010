// Kept apart: Xlib's headers define macros (Status, None, Bool) that clash
// with ordinary C++ names.
#include <gdk/gdkx.h>

#include "x11_time.h"

namespace norvale::webview::detail {

guint32 server_time_of(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}

}  // namespace norvale::webview::detail
