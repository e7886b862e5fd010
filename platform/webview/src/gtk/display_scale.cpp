#include "display_scale.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace norvale::webview::detail {

namespace {

constexpr double kUnscaledDpi = 96;

// 1.5 (144 dpi) stays 1: GTK enlarges the text alone, as GNOME does for a
// text scale; nearly whole factors count as whole.
int whole_scale(double dpi) { return static_cast<int>(dpi / kUnscaledDpi + 0.25); }

}  // namespace

void follow_display_dpi() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || g_getenv("GDK_SCALE")) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor || gdk_monitor_get_scale_factor(monitor) != 1) return;
  GtkSettings* settings = gtk_settings_get_default();
  gint dpi_1024ths = 0;  // GTK keeps the resolution in 1024ths of a dot per inch
  g_object_get(settings, "gtk-xft-dpi", &dpi_1024ths, nullptr);
  const int scale = whole_scale(dpi_1024ths / 1024.0);
  if (scale < 2) return;
  gdk_x11_display_set_window_scale(display, scale);
  g_object_set(settings, "gtk-xft-dpi", dpi_1024ths / scale, nullptr);
}

}  // namespace norvale::webview::detail
