#pragma once

#include <gdk/gdk.h>

namespace norvale::webview::detail {

// The X server's current time for `window`: window managers ignore focus
// requests without a real time stamp. GDK_CURRENT_TIME off X11.
guint32 server_time_of(GdkWindow* window);

}  // namespace norvale::webview::detail
