// org.kde.StatusNotifierItem: the icon's own object on the session bus and
// the public StatusItem (its registration is watcher_registration.cpp).
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "bus_text.h"
#include "dbus_menu.h"
#include "host_clicks.h"
#include "norvale/glib/handles.h"
#include "norvale/glib/once.h"
#include "norvale/status_item/status_item.h"
#include "sni_generated.h"
#include "watcher_registration.h"

namespace norvale::status_item {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";

// Owns the RGBA bytes moved out of the icon, so the variant can point straight at them; the
// destroy callback passed to g_variant_new_from_data deletes it once the variant is freed.
struct PixelBuffer {
  std::vector<std::uint8_t> bytes;
};

// IconPixmap: a(iiay), each pixel ARGB32 in network byte order. The RGBA
// buffer is rearranged in place and handed to the variant without a copy.
GVariant* icon_pixmap(std::optional<RgbaIcon>& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // An absent or empty icon gives an empty array. The overlay and attention pixmaps are always
  // built this way.
  if (icon && !icon->rgba.empty()) {
    // Moving the bytes out empties the caller's rgba, but the icon still holds its width and
    // height for the call below.
    auto* pixels = new PixelBuffer{std::move(icon->rgba)};
    auto& bytes = pixels->bytes;
    // Each 4-byte pixel is rotated right by one byte, from R,G,B,A to A,R,G,B. For example,
    // 10,20,30,255 becomes 255,10,20,30. The bound i + 3 < size leaves any trailing partial pixel
    // untouched.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      std::uint8_t alpha = bytes[i + 3];
      bytes[i + 3] = bytes[i + 2];
      bytes[i + 2] = bytes[i + 1];
      bytes[i + 1] = bytes[i];
      bytes[i] = alpha;
    }
    GVariant* data = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, bytes.data(), bytes.size(), TRUE,
        [](gpointer p) { delete static_cast<PixelBuffer*>(p); }, pixels);
    // The casts to gint32 rely on set_icon rejecting a width or height above 0x7fffffff before
    // this point.
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon->width),
                          static_cast<gint32>(icon->height), data);
  }
  return g_variant_builder_end(&builder);
}

GVariant* tool_tip(const std::optional<std::string>& text) {
  // The ToolTip struct holds an icon name, an icon pixmap, a title and a description. Only the
  // title slot carries the text; the other three are empty.
  return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       bus_text(text.value_or("")).c_str(), "");
}

}  // namespace

event_loop::Channel<MouseEvent>& mouse_events() {
  // Never destroyed: the forwarder thread may still wait on it at exit.
  static auto* channel = new event_loop::Channel<MouseEvent>();
  return *channel;
}

// Holds everything behind a StatusItem. The D-Bus handlers get a raw pointer to it, so the item is
// unexported in the destructor before its members are released.
struct StatusItem::Impl {
  glib::Object<GDBusConnection> connection;
  glib::Object<NvStatusNotifierItem> skeleton;
  DbusMenuServer menu_server;
  std::string bus_name;
  std::optional<std::string> title;
  // Placeholder values: build replaces this with the item's id and the desktop's double-click
  // time.
  HostClicks clicks{"", std::chrono::milliseconds(400)};
  std::unique_ptr<WatcherRegistration> registration;

  // Change signals waiting for the end of this pass of the main loop.
  bool new_icon = false;
  bool new_tool_tip = false;
  bool new_title = false;
  // While menu answers are in flight this pass sends nothing. The menu server's all-answered
  // listener schedules it again, so the held signals follow those answers.
  glib::Once pending{[this] {
    if (!menu_server.answering()) send_pending();
  }};
  std::uint64_t item_signals = 0;

  // The watcher registration is dropped explicitly before the item is unexported, rather than left
  // to member destruction.
  ~Impl() {
    registration.reset();
    if (skeleton) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton.get()));
  }

  // Cancelling the scheduled pass first means an explicit flush and the end of the pass never both
  // send. Each flag gives one signal, however many setters ran since the last send.
  void send_pending() {
    pending.cancel();
    NvStatusNotifierItem* item = skeleton.get();
    if (new_icon) {
      nv_status_notifier_item_emit_new_icon(item);
      ++item_signals;
    }
    if (new_tool_tip) {
      nv_status_notifier_item_emit_new_tool_tip(item);
      ++item_signals;
    }
    // A title change is two signals, NewTitle and the label signal carrying the current label with
    // an empty guide, hence the count of 2.
    if (new_title) {
      nv_status_notifier_item_emit_new_title(item);
      nv_status_notifier_item_emit_xayatana_new_label(item, nv_status_notifier_item_get_xayatana_label(item),
                                                      "");
      item_signals += 2;
    }
    new_icon = new_tool_tip = new_title = false;
  }

  void post(std::vector<MouseEvent> events) {
    for (auto& event : events) mouse_events().send(std::move(event));
  }

  // Each handler completes the invocation itself and returns TRUE, marking the call as handled.
  static gboolean on_activate(NvStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint x, gint y,
                              Impl* self) {
    // A quick second Activate yields three events: down, up and a double click.
    self->post(self->clicks.activate(x, y, HostClicks::Clock::now()));
    nv_status_notifier_item_complete_activate(item, invocation);
    return TRUE;
  }
  static gboolean on_context_menu(NvStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint x,
                                  gint y, Impl* self) {
    self->post(self->clicks.context_menu(x, y));
    nv_status_notifier_item_complete_context_menu(item, invocation);
    return TRUE;
  }
  static gboolean on_secondary_activate(NvStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint x,
                                        gint y, Impl* self) {
    self->post(self->clicks.secondary_activate(x, y));
    nv_status_notifier_item_complete_secondary_activate(item, invocation);
    return TRUE;
  }
  static gboolean on_scroll(NvStatusNotifierItem* item, GDBusMethodInvocation* invocation, gint, const gchar*,
                            Impl*) {
    // Scrolling over the icon has no mouse event of its own.
    nv_status_notifier_item_complete_scroll(item, invocation);
    return TRUE;
  }
};

StatusItem::StatusItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusItem::~StatusItem() = default;

// Order matters: connect, fill the item's properties, connect the handlers, export the menu and
// then the item, and only then register with the watcher. Any failure returns early and destroys
// impl.
Result<std::unique_ptr<StatusItem>> StatusItem::build(StatusItemAttributes attributes) {
  auto impl = std::make_unique<Impl>();
  glib::ErrorSlot error;
  // The process-wide connection; by default it would end the process when the
  // bus goes away.
  impl->connection =
      glib::Object<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!impl->connection) return Error{"cannot connect to the session bus: " + error.message()};
  g_dbus_connection_set_exit_on_close(impl->connection.get(), FALSE);
  GDBusConnection* connection = impl->connection.get();

  // The conventional well-known name is owned for tools that look for it, but
  // the watcher is told the unique name: hosts match the sender of NewIcon and
  // the other signals against the registered name, and signals always come
  // from the unique name.
  impl->bus_name = g_dbus_connection_get_unique_name(connection);
  {
    std::string conventional = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // The reply and any error are discarded, so failing to get the name does not stop the build.
    // For pid 1234 the name is org.kde.StatusNotifierItem-1234-1.
    glib::Owned<GVariant> reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", conventional.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  }

  // The desktop's double-click time is read once here; later changes to the settings file are not
  // seen.
  impl->clicks = HostClicks(attributes.id, desktop_double_click_time());
  impl->title = attributes.title;

  impl->skeleton = glib::Object<NvStatusNotifierItem>::adopt(nv_status_notifier_item_skeleton_new());
  NvStatusNotifierItem* item = impl->skeleton.get();
  nv_status_notifier_item_set_category(item, "ApplicationStatus");
  nv_status_notifier_item_set_id(item, bus_text(attributes.id).c_str());
  nv_status_notifier_item_set_title(item, bus_text(attributes.title.value_or("")).c_str());
  nv_status_notifier_item_set_status(item, "Active");
  nv_status_notifier_item_set_window_id(item, 0);
  nv_status_notifier_item_set_icon_theme_path(item, "");
  nv_status_notifier_item_set_menu(item, DbusMenuServer::kObjectPath);
  // Hosts then report left clicks instead of opening the menu themselves.
  nv_status_notifier_item_set_item_is_menu(item, FALSE);
  nv_status_notifier_item_set_icon_name(item, "");
  nv_status_notifier_item_set_icon_pixmap(item, icon_pixmap(attributes.icon));
  nv_status_notifier_item_set_overlay_icon_name(item, "");
  std::optional<RgbaIcon> none;
  nv_status_notifier_item_set_overlay_icon_pixmap(item, icon_pixmap(none));
  nv_status_notifier_item_set_attention_icon_name(item, "");
  nv_status_notifier_item_set_attention_icon_pixmap(item, icon_pixmap(none));
  nv_status_notifier_item_set_attention_movie_name(item, "");
  nv_status_notifier_item_set_tool_tip(item, tool_tip(attributes.tooltip));
  // The label mirrors the title, and set_title keeps the two equal.
  nv_status_notifier_item_set_xayatana_label(item, bus_text(attributes.title.value_or("")).c_str());
  nv_status_notifier_item_set_xayatana_label_guide(item, "");
  nv_status_notifier_item_set_xayatana_ordering_index(item, 0);

  Impl* self = impl.get();
  g_signal_connect(item, "handle-activate", G_CALLBACK(Impl::on_activate), self);
  g_signal_connect(item, "handle-context-menu", G_CALLBACK(Impl::on_context_menu), self);
  g_signal_connect(item, "handle-secondary-activate", G_CALLBACK(Impl::on_secondary_activate), self);
  g_signal_connect(item, "handle-scroll", G_CALLBACK(Impl::on_scroll), self);

  // When the last menu answer has gone out, the item's held change signals are scheduled.
  impl->menu_server.set_on_all_answered([self] { self->pending.run_soon(); });
  if (auto exported = impl->menu_server.export_on(connection, std::move(attributes.menu)); !exported) {
    return Error{"cannot export the menu: " + exported.error()};
  }
  glib::ErrorSlot export_error;
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(item), connection, kItemPath,
                                        export_error.out())) {
    return Error{"cannot export the status item: " + export_error.message()};
  }

  // Registration comes last, so the watcher is told the unique name only after both objects are
  // exported.
  impl->registration = std::make_unique<WatcherRegistration>(connection, impl->bus_name);

  return std::unique_ptr<StatusItem>(new StatusItem(std::move(impl)));
}

Status StatusItem::set_icon(std::optional<RgbaIcon> icon) {
  if (icon) {
    // Computed in 64 bits so that the product of two large sides cannot wrap. For example, a 16x16
    // icon needs exactly 1024 bytes, and 1020 or 1025 is rejected.
    std::uint64_t pixels = std::uint64_t{icon->width} * icon->height;
    if (icon->rgba.size() % 4 != 0 || icon->rgba.size() / 4 != pixels) {
      return Error{"the icon's buffer of " + std::to_string(icon->rgba.size()) + " bytes does not hold " +
                   std::to_string(icon->width) + "x" + std::to_string(icon->height) + " RGBA pixels"};
    }
    if (icon->width > 0x7fffffffu || icon->height > 0x7fffffffu) {
      return Error{"the icon is too large for the status item"};
    }
  }
  // The property changes at once, but NewIcon waits for the end of the pass, so several set_icon
  // calls in one pass send a single signal.
  nv_status_notifier_item_set_icon_pixmap(impl_->skeleton.get(), icon_pixmap(icon));
  impl_->new_icon = true;
  impl_->pending.run_soon();
  return {};
}

Status StatusItem::set_tooltip(const std::optional<std::string>& tooltip) {
  nv_status_notifier_item_set_tool_tip(impl_->skeleton.get(), tool_tip(tooltip));
  impl_->new_tool_tip = true;
  impl_->pending.run_soon();
  return {};
}

void StatusItem::set_title(std::optional<std::string> title) {
  // Title and label both get the bus-safe text, while impl keeps the title as given.
  std::string text = bus_text(title.value_or(""));
  nv_status_notifier_item_set_title(impl_->skeleton.get(), text.c_str());
  nv_status_notifier_item_set_xayatana_label(impl_->skeleton.get(), text.c_str());
  impl_->title = std::move(title);
  impl_->new_title = true;
  impl_->pending.run_soon();
}

void StatusItem::set_menu(native_menu::Menu menu) { impl_->menu_server.show(std::move(menu)); }

// Sends the held item signals even while menu answers are in flight, then the menu's changes, then
// blocks until the connection has written them; a failed flush is ignored.
void StatusItem::flush() {
  impl_->send_pending();
  impl_->menu_server.send_pending();
  g_dbus_connection_flush_sync(impl_->connection.get(), nullptr, nullptr);
}

const std::string& StatusItem::bus_name() const { return impl_->bus_name; }

// The order is layout signals, property signals, then item signals, where a title change counts as
// two.
SignalCounts StatusItem::signal_counts() const {
  return {impl_->menu_server.layout_signals(), impl_->menu_server.property_signals(), impl_->item_signals};
}

}  // namespace norvale::status_item
