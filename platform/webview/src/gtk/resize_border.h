// The resize border of an undecorated, resizable window: the window system
// draws no frame to grab, so the window keeps a few pixels along each edge,
// and a larger square at each corner, that resize it with the pointer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace norvale::webview::detail {

// Gives `window` the border, above everything it shows (the menu bar
// included). The border shows the matching resize cursors, steps aside while
// the window is maximised, full-screen or tiled, and never covers what the
// page in `webview` lets users click (its own title-bar controls, say): where
// the pointer meets one of them on the border, the page gets the pointer.
// `world` is the script world that asks the page what lies under the pointer.
void add_resize_border(GtkWindow* window, WebKitWebView* webview, const char* world);

}  // namespace norvale::webview::detail
