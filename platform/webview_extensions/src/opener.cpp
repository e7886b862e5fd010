#include "norvale/webview_extensions/opener.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>
#include <memory>

#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"

namespace norvale::webview_extensions {
namespace {

constexpr std::string_view kOpenSchemes[] = {"mailto:", "tel:", "http://", "https://"};

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

Status launch_default_for_uri(const char* uri) {
  glib::ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out())) return Error{error.message()};
  return {};
}

// One reveal shows one window. The folder opens only when no file manager
// could be asked or it refused; one that takes its time may still show the
// file, so it is left to it.
struct Reveal {
  std::string file_uri;
  std::string folder_uri;
};

bool file_manager_may_still_show(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
}

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  glib::ErrorSlot error;
  glib::Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!reply && !file_manager_may_still_show(error.get()))
    (void)launch_default_for_uri(reveal->folder_uri.c_str());
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  auto bus = glib::Object<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!bus) {
    (void)launch_default_for_uri(reveal->folder_uri.c_str());
    return;
  }
  const gchar* uris[] = {reveal->file_uri.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_items_shown, reveal.release());
}

}  // namespace

OpenerScope OpenerScope::from_settings(std::optional<std::string_view> settings_json) {
  OpenerScope scope;
  if (!settings_json) return scope;
  auto settings = nlohmann::json::parse(*settings_json, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object()) return scope;
  auto open = settings.find("open");
  scope.enabled_ = open != settings.end() && open->is_boolean() && open->get<bool>();
  return scope;
}

bool OpenerScope::allows(std::string_view url) const {
  if (!enabled_) return false;
  for (std::string_view scheme : kOpenSchemes) {
    if (!url.starts_with(scheme)) continue;
    // A scheme, one word character and one more character that is no line
    // break: whatever follows is any text, so nothing further is read.
    const std::string_view rest = url.substr(scheme.size());
    return rest.size() >= 2 && is_word_character(rest[0]) && rest[1] != '\n' && rest[1] != '\r';
  }
  return false;
}

Status open_url(std::string_view url) {
  std::string text(url);
  return launch_default_for_uri(text.c_str());
}

Status reveal_file(const std::filesystem::path& path) {
  auto file = glib::Object<GFile>::adopt(g_file_new_for_path(path.c_str()));
  auto folder = glib::Object<GFile>::adopt(g_file_get_parent(file.get()));
  if (!folder) return Error{"no folder holds " + path.string()};
  glib::Owned<gchar> file_uri(g_file_get_uri(file.get()));
  glib::Owned<gchar> folder_uri(g_file_get_uri(folder.get()));
  // The answers arrive on the main loop; nobody waits for them.
  event_loop::post_to_main([reveal = Reveal{file_uri.get(), folder_uri.get()}] {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, new Reveal(reveal));
  });
  return {};
}

}  // namespace norvale::webview_extensions
