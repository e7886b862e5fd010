// Windows sized for the display's scale on every X11 desktop.
#pragma once

namespace norvale::webview::detail {

// Desktops other than GNOME say that a display is scaled with Xft.dpi alone
// (192 for twice the pixels). GTK then enlarges its text but not its windows,
// and WebKit zooms the page while its form controls grow twice: a page too
// small for its window with oversized controls. So a whole factor in Xft.dpi
// becomes the window scale, and the text keeps its size at that scale, as
// GNOME's own settings have it. A scale that GDK_SCALE or the desktop's
// settings set already is left alone. Call once, after GTK is initialised.
void follow_display_dpi();

}  // namespace norvale::webview::detail
