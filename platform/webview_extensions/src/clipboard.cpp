#include "norvale/webview/clipboard.h"

#include <gtk/gtk.h>

#include <string>

#include "main_thread.h"

namespace norvale::webview {

Status write_clipboard_text(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return Error{"clipboard text is not valid UTF-8"};
  }
  std::string owned(text);
  return detail::run_on_main_and_wait([&owned]() -> Status {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return Error{"no display to hold the clipboard"};
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, owned.data(), static_cast<gint>(owned.size()));
    return {};
  });
}

}  // namespace norvale::webview
