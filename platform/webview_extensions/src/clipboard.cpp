#include "norvale/webview/clipboard.h"

#include <gtk/gtk.h>

#include <climits>
#include <string>

#include "main_thread.h"
#include "norvale/common/unicode.h"

namespace norvale::webview {
namespace {

// GTK's own set_text stops at the first U+0000, both when it takes the text
// and when it hands it out; this owner hands out every byte.
void hand_out_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
  const auto* owned = static_cast<const std::string*>(text);
  gtk_selection_data_set_text(data, owned->data(), static_cast<gint>(owned->size()));
}

void drop_text(GtkClipboard*, gpointer text) { delete static_cast<std::string*>(text); }

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr ? nullptr : gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Status write_clipboard_text(std::string_view text) {
  if (!is_valid_utf8(text)) return Error{"clipboard text is not valid UTF-8"};
  // The toolkit counts a selection's bytes in an int.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Error{"clipboard text is longer than 2 GB"};
  return detail::run_on_main_and_wait([owned = std::string(text)]() mutable -> Status {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return Error{"no display to hold the clipboard"};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* held = new std::string(std::move(owned));
    const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), hand_out_text,
                                                   drop_text, held);
    gtk_target_table_free(targets, count);
    if (!taken) {
      delete held;
      return Error{"the clipboard could not be taken"};
    }
    // Every target may go to the clipboard manager when the application ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  });
}

void hand_clipboard_to_manager() {
  // Returns at once when no clipboard manager runs or the text is no longer ours.
  if (GtkClipboard* clipboard = system_clipboard()) gtk_clipboard_store(clipboard);
}

}  // namespace norvale::webview
