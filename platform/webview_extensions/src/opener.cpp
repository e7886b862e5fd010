#include "norvale/webview/opener.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "glib_handles.h"

namespace norvale::webview {
namespace {

using detail::ErrorSlot;
using detail::GCharPtr;
using detail::GObjectPtr;

// A file manager that does not answer must not hold up the caller for long.
constexpr int kFileManagerTimeoutMs = 3000;

constexpr std::string_view kOpenSchemes[] = {"mailto:", "tel:", "http://", "https://"};

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

Status launch_default_for_uri(const char* uri) {
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out())) return Error{error.message()};
  return {};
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
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));

  ErrorSlot bus_error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    ErrorSlot call_error;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, call_error.out());
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }

  GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
  if (!folder) return Error{"no folder holds " + path.string()};
  GCharPtr folder_uri(g_file_get_uri(folder.get()));
  return launch_default_for_uri(folder_uri.get());
}

}  // namespace norvale::webview
