/*
 * Lets a program on the session bus answer a file panel in place of a person. panel_host reads the
 * host's bus name from the environment, and ask_panel_host packs one PanelQuestion into a single
 * D-Bus Show call. It then blocks in a nested main loop until that call's reply or error comes
 * back.
 */
#include "panel_host.h"

#include <gio/gio.h>

#include "norvale/glib/handles.h"

namespace norvale::webview_extensions::detail {

namespace {

struct PendingAnswer {
  GMainLoop* loop;
  glib::Owned<GVariant> reply;
  std::string error;
};

// Builds an a(sas) value with one (name, extensions) pair per filter, so an empty list gives an
// empty array. The result is floating, so the g_variant_new call that takes it with @ consumes it.
GVariant* filters_variant(const std::vector<FileFilter>& filters) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sas)"));
  for (const auto& filter : filters) {
    GVariantBuilder extensions;
    g_variant_builder_init(&extensions, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& extension : filter.extensions)
      g_variant_builder_add(&extensions, "s", extension.c_str());
    g_variant_builder_add(&builder, "(sas)", filter.name.c_str(), &extensions);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

std::optional<std::string> panel_host() {
  const char* host = g_getenv(kPanelHostVariable);
  // An empty value counts as unset, so no call is ever made to an empty bus name.
  if (host == nullptr || *host == '\0') return std::nullopt;
  return std::string(host);
}

PanelAnswer ask_panel_host(const std::string& host, const PanelQuestion& question) {
  glib::ErrorSlot bus_error;
  auto bus =
      glib::Object<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
  if (!bus) return Error{"no file panel host: " + bus_error.message()};

  glib::Owned<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
  // pending lives on this stack frame, which holds only because g_main_loop_run below does not
  // return until the callback has run and quit the loop.
  PendingAnswer pending{loop.get(), nullptr, {}};
  // A person takes as long as they like over a panel; so may the host.
  g_dbus_connection_call(
      bus.get(), host.c_str(), kPanelHostPath, kPanelHostInterface, "Show",
      g_variant_new("(ssss@a(sas))", question.saving ? "save" : "open", question.title.c_str(),
                    question.name.value_or("").c_str(), question.folder_uri.c_str(),
                    filters_variant(question.filters)),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<PendingAnswer*>(data);
        glib::ErrorSlot error;
        pending->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (!pending->reply) pending->error = error.message();
        g_main_loop_quit(pending->loop);
      },
      &pending);
  g_main_loop_run(loop.get());

  // A failed call leaves reply null and error filled in by the callback, and this is reported as
  // an error rather than as a cancel.
  if (!pending.reply) return Error{"the file panel host did not answer: " + pending.error};
  const gchar* uri = nullptr;
  // Asking for the (s) reply type means a successful reply holds exactly one string; &s borrows it
  // from reply, which outlives the copy made below.
  g_variant_get(pending.reply.get(), "(&s)", &uri);
  // An empty URI is the host's cancel, returned as an empty optional rather than an error.
  if (*uri == '\0') return std::optional<std::string>{};
  return std::optional<std::string>{uri};
}

}  // namespace norvale::webview_extensions::detail
