/*
 * Shows a file open or save panel on the main thread and gives back the chosen location as a URI.
 * save_file_blocking and pick_file_blocking hand run_panel to event_loop::run_on_main; run_panel
 * builds a PanelQuestion and asks either the panel host, when panel_host() yields one, or GTK's
 * native file chooser. When saving, a written path that differs from the chosen file and already
 * exists gets its own GTK question. If the user refuses, the panel opens again at the same folder
 * and name. FileLocation::to_path turns the URI back into a local path.
 */
#include "norvale/webview_extensions/dialog.h"

#include <gtk/gtk.h>

#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"
#include "panel_host.h"

namespace norvale::webview_extensions {
namespace {

using detail::ask_panel_host;
using detail::panel_host;
using detail::PanelAnswer;
using detail::PanelQuestion;

// Null when there is no default application or it is not a GtkApplication. GTK accepts a null
// parent, so the panel or question then shows without a transient parent.
GtkWindow* active_application_window() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// Each FileFilter becomes one GtkFileFilter with one glob per extension, so "png" becomes "*.png".
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* native = gtk_file_filter_new();
    gtk_file_filter_set_name(native, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // A bare "*" is kept as is so it matches every name. The temporary string lives until the
      // end of this full expression, which covers the call.
      gtk_file_filter_add_pattern(native, extension == "*" ? "*" : ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, native);  // takes the floating reference
  }
}

// GTK's own texts, so the question reads like the one the panel asks.
const char* gtk_text(const char* text) { return g_dgettext("gtk30", text); }

// Main thread only. The question the panel asks before it replaces a file,
// for a file that the panel did not see.
bool user_allows_replacing(const std::filesystem::path& path) {
  // Display names are UTF-8 forms of the file name and of its folder's last segment, ready to be
  // placed into the message text.
  glib::Owned<gchar> name(g_filename_display_basename(path.c_str()));
  glib::Owned<gchar> folder(g_filename_display_basename(path.parent_path().c_str()));
  GtkWidget* question = gtk_message_dialog_new(
      active_application_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      gtk_text("A file named “%s” already exists.  Do you want to replace it?"), name.get());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      gtk_text("The file already exists in “%s”.  Replacing it will overwrite its contents."), folder.get());
  gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
  GtkWidget* replace = gtk_dialog_add_button(GTK_DIALOG(question), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(replace), "destructive-action");
  // Accept is the default response, so pressing Enter replaces the file.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  // Runs a nested loop until a button is pressed or the window is closed. Closing gives a response
  // other than accept, which counts as a refusal.
  const int answer = gtk_dialog_run(GTK_DIALOG(question));
  // gtk_dialog_run does not destroy the dialog, so it is destroyed here before the answer is
  // returned.
  gtk_widget_destroy(question);
  return answer == GTK_RESPONSE_ACCEPT;
}

// The panel asked about the chosen file itself; a written path that differs
// from it is asked about here.
bool may_write(const FileDialog& dialog, GFile* chosen) {
  // With no written_path mapping, the written file is the chosen one, which the panel has already
  // asked about.
  if (!dialog.written_path) return true;
  glib::Owned<gchar> chosen_path(g_file_get_path(chosen));
  // A URI with no local path cannot be checked here, so writing is allowed.
  if (!chosen_path) return true;
  // For example, a mapping from "/tmp/a" to "/tmp/a.txt" leads to a question only when
  // "/tmp/a.txt" already exists.
  const std::filesystem::path written = dialog.written_path(chosen_path.get());
  std::error_code ignored;
  // An error while checking existence counts as the file not existing, so no question is asked.
  if (written == chosen_path.get() || !std::filesystem::exists(written, ignored)) return true;
  return user_allows_replacing(written);
}

// Main thread only: GTK's panel, run in its own loop until the user decides.
PanelAnswer ask_with_gtk_panel(const PanelQuestion& question) {
  const GtkFileChooserAction action =
      question.saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  // adopt takes the new chooser's reference, so the panel is released when this function returns
  // on any path.
  auto panel = glib::Object<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(question.title.c_str(), active_application_window(), action,
                                  question.saving ? "_Save" : "_Open", "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel.get()), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (!question.folder_uri.empty())
    gtk_file_chooser_set_current_folder_uri(chooser, question.folder_uri.c_str());
  if (question.saving) {
    // The panel's own overwrite question covers the chosen file, which is why may_write skips a
    // written path that equals it.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (question.name) gtk_file_chooser_set_current_name(chooser, question.name->c_str());
  }
  add_filters(chooser, question.filters);

  // Cancel, closing the panel, or any other response gives an empty optional, which callers read
  // as "nothing chosen".
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel.get())) != GTK_RESPONSE_ACCEPT) {
    return std::optional<std::string>{};
  }
  auto file = glib::Object<GFile>::adopt(gtk_file_chooser_get_file(chooser));
  // The chooser may report no file even after accept; that is treated like a cancel.
  if (!file) return std::optional<std::string>{};
  glib::Owned<gchar> uri(g_file_get_uri(file.get()));
  // The URI is returned rather than a path so that non-local locations reach the caller and are
  // judged there.
  return std::optional<std::string>{uri.get()};
}

// Main thread only: shows the panel until the user decides, asking before a
// file that the panel did not ask about is replaced.
Result<std::optional<FileLocation>> run_panel(const FileDialog& dialog, bool saving) {
  // Checked before anything is built, so having no display gives an error rather than a panel.
  if (gdk_display_get_default() == nullptr) return Error{"no display to show the file panel on"};
  // Fields in order: mode, title (the explicit one or the mode's default), no suggested name, no
  // start folder, and the filters.
  PanelQuestion question{saving,
                         dialog.title.value_or(std::string(saving ? kSavePanelTitle : kOpenPanelTitle)),
                         std::nullopt,
                         {},
                         dialog.filters};
  // A proposed "docs/report.txt" is suggested as "report.txt".
  if (saving && dialog.proposed_name) question.name = file_name_in_folder(*dialog.proposed_name);
  // Fetched once, so every round of the loop asks the same way.
  const auto host = panel_host();
  for (;;) {
    auto chosen = host ? ask_panel_host(*host, question) : ask_with_gtk_panel(question);
    if (!chosen) return chosen.take_error();
    // The panel was cancelled: the result is success with no location.
    if (!*chosen) return std::optional<FileLocation>{};
    auto file = glib::Object<GFile>::adopt(g_file_new_for_uri((*chosen)->c_str()));
    // Opening takes the choice at once; saving passes through may_write first.
    if (!saving || may_write(dialog, file.get())) return std::optional<FileLocation>{FileLocation{**chosen}};
    // As after the panel's own question: back to the panel, as the user left it.
    auto folder = glib::Object<GFile>::adopt(g_file_get_parent(file.get()));
    // After a refusal, the chosen file's folder and name are fed back so the panel reopens where
    // the user left it. A file with no parent gives an empty folder URI, which leaves GTK's
    // default folder.
    glib::Owned<gchar> name(g_file_get_basename(file.get()));
    glib::Owned<gchar> folder_uri(folder ? g_file_get_uri(folder.get()) : nullptr);
    question.name = name.get();
    question.folder_uri = folder_uri ? folder_uri.get() : "";
  }
}

}  // namespace

// Keeps only the text after the last '/', for example "a/b/c.txt" becomes "c.txt". "dir/", "." and
// ".." each give an empty string. A backslash is not treated as a separator.
std::string file_name_in_folder(std::string_view proposed) {
  const auto slash = proposed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? proposed : proposed.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

Result<std::filesystem::path> FileLocation::to_path() const {
  auto file = glib::Object<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  glib::Owned<gchar> path(g_file_get_path(file.get()));
  // URIs such as http ones have no local path, so they are rejected along with the URI.
  if (!path) return Error{"not a local file: " + uri};
  return std::filesystem::path(path.get());
}

Result<std::optional<FileLocation>> save_file_blocking(const FileDialog& dialog) {
  // The lambda takes the dialog by reference.
  return event_loop::run_on_main([&] { return run_panel(dialog, /*saving=*/true); });
}

Result<std::optional<FileLocation>> pick_file_blocking(const FileDialog& dialog) {
  return event_loop::run_on_main([&] { return run_panel(dialog, /*saving=*/false); });
}

}  // namespace norvale::webview_extensions
