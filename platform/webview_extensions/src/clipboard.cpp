#include "norvale/webview_extensions/clipboard.h"

#include <gtk/gtk.h>

#include <climits>
#include <string>

#include "norvale/common/unicode.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"

namespace norvale::glib {
template <>
struct Free<GtkTargetList> {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
}  // namespace norvale::glib

namespace norvale::webview_extensions {
namespace {

// GTK's own set_text stops at the first U+0000, both when it takes the text
// and when it hands it out; this owner hands out every byte.
void hand_out_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
  const auto* owned = static_cast<const std::string*>(text);
  gtk_selection_data_set_text(data, owned->data(), static_cast<gint>(owned->size()));
}

void drop_text(GtkClipboard*, gpointer text) { delete static_cast<std::string*>(text); }

// GTK's table of the text targets; the table knows its length only here.
class TextTargets {
 public:
  TextTargets() {
    glib::Owned<GtkTargetList> list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add_text_targets(list.get(), 0);
    entries_ = gtk_target_table_new_from_list(list.get(), &count_);
  }
  ~TextTargets() { gtk_target_table_free(entries_, count_); }
  TextTargets(const TextTargets&) = delete;
  TextTargets& operator=(const TextTargets&) = delete;
  const GtkTargetEntry* entries() const { return entries_; }
  guint count() const { return static_cast<guint>(count_); }

 private:
  GtkTargetEntry* entries_ = nullptr;
  gint count_ = 0;
};

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr ? nullptr : gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Status write_clipboard_text(std::string_view text) {
  if (!is_valid_utf8(text)) return Error{"clipboard text is not valid UTF-8"};
  // The toolkit counts a selection's bytes in an int.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return Error{"clipboard text is longer than 2 GB"};
  return event_loop::run_on_main([owned = std::string(text)]() mutable -> Status {
    GtkClipboard* clipboard = system_clipboard();
    if (clipboard == nullptr) return Error{"no display to hold the clipboard"};
    const TextTargets targets;
    auto* held = new std::string(std::move(owned));
    const bool taken = gtk_clipboard_set_with_data(clipboard, targets.entries(), targets.count(),
                                                   hand_out_text, drop_text, held);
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

}  // namespace norvale::webview_extensions
