/*
 * Plays the desktop side of the StatusNotifierItem protocol for tests: it can own the watcher's
 * bus name and serve its object, count and optionally refuse item registrations, and call the
 * registered item's properties and dbusmenu methods, returning replies as printed GVariant text. A
 * private GMainContext runs on its own thread, and every GLib source is added and removed there
 * through on_host_thread. Test threads block on the shared mutex and condition variable that the
 * bus callbacks update. The constructor connects and subscribes to signals, start_watcher then
 * optionally exports the watcher object and claims the name, and the destructor drops both before
 * it quits the loop and closes the connection.
 */
#include "norvale/test_support/tray_host.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "norvale/glib/handles.h"

namespace norvale::test {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

using glib::Owned;

// Prints without type annotations, so a string comes out in single quotes, e.g. 'Quit';
// find_menu_id relies on that quoting when it compares labels.
std::string print(GVariant* value) { return Owned<gchar>(g_variant_print(value, FALSE)).get(); }

// The value inside a "(v)" reply.
Owned<GVariant> boxed_value(GVariant* reply) {
  GVariant* value = nullptr;
  // With the "v" format g_variant_get hands back a new reference, which the returned Owned
  // releases.
  g_variant_get(reply, "(v)", &value);
  return Owned<GVariant>(value);
}

// Converts one dbusmenu layout tuple (ia{sv}av) of id, properties and children into a
// HostMenuNode, storing each property value as printed text and recursing into every child.
HostMenuNode read_node(GVariant* layout) {
  HostMenuNode node;
  Owned<GVariant> properties(g_variant_get_child_value(layout, 1));
  Owned<GVariant> children(g_variant_get_child_value(layout, 2));
  g_variant_get_child(layout, 0, "i", &node.id);
  for (gsize i = 0, n = g_variant_n_children(properties.get()); i < n; ++i) {
    const gchar* key = nullptr;
    GVariant* raw = nullptr;
    // The key is borrowed from properties and is copied into the map right away; the value is a
    // new reference owned by value. A repeated key keeps its last value.
    g_variant_get_child(properties.get(), i, "{&sv}", &key, &raw);
    Owned<GVariant> value(raw);
    node.properties[key] = print(value.get());
  }
  for (gsize i = 0, n = g_variant_n_children(children.get()); i < n; ++i) {
    Owned<GVariant> boxed(g_variant_get_child_value(children.get(), i));
    // Each child is an element of an av array, so it is unboxed before recursing into its own
    // (ia{sv}av) tuple.
    Owned<GVariant> child(g_variant_get_variant(boxed.get()));
    node.children.push_back(read_node(child.get()));
  }
  return node;
}

}  // namespace

// Holds the host thread's loop and connection plus the state shared between bus callbacks and test
// threads; the fields from registrations to item, and name_owned and name_answered, are read and
// written under mutex, and the callbacks notify changed after each update.
struct TrayHost::Impl {
  Owned<GMainContext> context{g_main_context_new()};
  // The loop runs this private context, not the global default one, so the host's callbacks are
  // dispatched only by the host thread.
  Owned<GMainLoop> loop{g_main_loop_new(context.get(), FALSE)};
  glib::Object<GDBusConnection> connection;
  std::thread thread;
  std::string error;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> registrations;
  // Counts every RegisterStatusNotifierItem call, refused ones included.
  std::size_t attempts = 0;
  // How many upcoming registrations are answered with the D-Bus error named by refusal instead of
  // being recorded.
  std::size_t refusals_left = 0;
  std::string refusal;
  std::map<std::string, std::size_t> signal_counts;
  std::map<std::string, std::string> last_arguments;
  std::string item;  // the bus name calls go to

  Owned<GDBusNodeInfo> watcher_info{g_dbus_node_info_new_for_xml(kWatcherXml, nullptr)};
  // Zero while no name request or object is held, which start_watcher, export_watcher and
  // stop_watcher use as the flag.
  guint owner_id = 0;
  guint object_id = 0;
  bool name_owned = false;
  // Set by either name callback, so start_watcher can tell the bus has answered; name_owned says
  // which answer it was.
  bool name_answered = false;
  guint subscription = 0;

  // Runs `work` on the host's thread and waits for it, so every GLib source
  // of ours is added to and removed from the host's context.
  template <typename F>
  void on_host_thread(F work) {
    // The flag, mutex and call record live on this stack frame; that works because this function
    // does not return before the callback has set done.
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    struct Call {
      F* work;
      std::mutex* m;
      std::condition_variable* cv;
      bool* done;
    } call{&work, &done_mutex, &done_cv, &done};
    // Runs the work at once if this thread may own the host context, otherwise queues it on the
    // host's loop; either way the wait below returns only after it ran.
    g_main_context_invoke(
        context.get(),
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          (*c->work)();
          std::lock_guard lock(*c->m);
          *c->done = true;
          c->cv->notify_all();
          // Removing the source makes the work run exactly once.
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
  }

  // Receives every signal on the connection but keeps only the item and dbusmenu interfaces,
  // counting each member name and keeping its latest arguments as printed text; members of the two
  // interfaces share one count per name.
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* member, GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(interface, kItemInterface) != 0 && g_strcmp0(interface, kMenuInterface) != 0) {
      return;
    }
    std::lock_guard lock(self->mutex);
    ++self->signal_counts[member];
    self->last_arguments[member] = print(parameters);
    self->changed.notify_all();
  }

  // Runs on the host thread for each watcher method call; methods other than
  // RegisterStatusNotifierItem, RegisterStatusNotifierHost included, get an empty reply and change
  // nothing.
  static void on_watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // A service given as an object path, starting with '/', is recorded under the caller's
      // unique bus name instead.
      std::string name = service[0] == '/' ? sender : service;
      {
        std::lock_guard lock(self->mutex);
        // Counted and notified before the refusal check, so refused attempts are visible too.
        ++self->attempts;
        self->changed.notify_all();
        if (self->refusals_left > 0) {
          --self->refusals_left;
          g_dbus_method_invocation_return_dbus_error(invocation, self->refusal.c_str(),
                                                     "refused by the test");
          // The invocation has been answered with the error, so the success reply below must not
          // be sent.
          return;
        }
        self->registrations.push_back(name);
        // Each accepted registration redirects later calls to the newest item.
        self->item = name;
        self->changed.notify_all();
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // IsStatusNotifierHostRegistered is always true and ProtocolVersion 0; any other name, by the
  // XML only RegisteredStatusNotifierItems, gets the accepted registrations in order.
  static GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    for (auto& r : self->registrations) g_variant_builder_add(&builder, "s", r.c_str());
    return g_variant_builder_end(&builder);
  }

  // `args` is floating, as g_variant_new makes it; the call takes it over.
  Owned<GVariant> call(const char* path, const char* interface, const char* method, GVariant* args,
                       const char* reply_type) {
    // args is taken over before the early return below, so it is released on that path too.
    Owned<GVariant> owned_args = glib::sink(args);
    std::string destination;
    {
      std::lock_guard lock(mutex);
      // Copied under the lock so use_item or a new registration can change the item while the call
      // is in flight.
      destination = item;
    }
    // With no item known yet, or no connection, nothing is sent and the caller sees a null reply.
    if (destination.empty() || !connection) return nullptr;
    // Blocks the calling test thread for up to 5000 ms; a D-Bus error or a reply not of reply_type
    // yields null, which the public wrappers turn into nullopt or false.
    return Owned<GVariant>(g_dbus_connection_call_sync(
        connection.get(), destination.c_str(), path, interface, method, owned_args.get(),
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  }
};

// Connects to the session bus on its own connection; on failure it sets error and starts no
// thread, which ok() and the destructor check.
TrayHost::TrayHost() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) {
    impl.error = "no DBUS_SESSION_BUS_ADDRESS";
    return;
  }
  glib::ErrorSlot error;
  g_main_context_push_thread_default(impl.context.get());
  impl.connection = glib::Object<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  g_main_context_pop_thread_default(impl.context.get());
  if (!impl.connection) {
    impl.error = error ? error.message() : "cannot connect";
    return;
  }
  // Keeps the test process running if the bus closes this connection.
  g_dbus_connection_set_exit_on_close(impl.connection.get(), FALSE);
  // The thread holds impl by reference; impl stays alive until the destructor has joined the
  // thread.
  impl.thread = std::thread([&impl] {
    g_main_context_push_thread_default(impl.context.get());
    g_main_loop_run(impl.loop.get());
    g_main_context_pop_thread_default(impl.context.get());
  });
  // Subscribed from the host thread so on_signal is dispatched by the host's loop; the null
  // filters match every sender, interface, member and path.
  impl.on_host_thread([&impl] {
    impl.subscription =
        g_dbus_connection_signal_subscribe(impl.connection.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, &impl, nullptr);
  });
}

// Order matters: the watcher's name and object and the signal subscription are dropped through
// on_host_thread while the loop still runs, and only then is the loop quit, the thread joined and
// the connection closed.
TrayHost::~TrayHost() {
  Impl& impl = *impl_;
  if (impl.thread.joinable()) {
    stop_watcher();
    impl.on_host_thread([&impl] {
      if (impl.subscription) g_dbus_connection_signal_unsubscribe(impl.connection.get(), impl.subscription);
    });
    g_main_loop_quit(impl.loop.get());
    impl.thread.join();
  }
  // Skipped only when connecting failed.
  if (impl.connection) g_dbus_connection_close_sync(impl.connection.get(), nullptr, nullptr);
}

bool TrayHost::ok() const { return impl_->error.empty(); }
const std::string& TrayHost::error() const { return impl_->error; }

// Returns false at once if the host failed or a name request is already held. Otherwise it resets
// the answer flags, exports the object first when asked so it exists before the name is visible,
// and waits up to ten seconds for either callback; a timeout returns false with owner_id still set
// until stop_watcher.
bool TrayHost::start_watcher(bool exported) {
  Impl& impl = *impl_;
  if (!ok() || impl.owner_id) return false;
  {
    std::lock_guard lock(impl.mutex);
    impl.name_owned = false;
    impl.name_answered = false;
  }
  if (exported) export_watcher();
  impl.on_host_thread([&impl] {
    impl.owner_id = g_bus_own_name_on_connection(
        impl.connection.get(), kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          std::lock_guard lock(self->mutex);
          self->name_owned = true;
          self->name_answered = true;
          self->changed.notify_all();
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          std::lock_guard lock(self->mutex);
          self->name_owned = false;
          self->name_answered = true;
          self->changed.notify_all();
        },
        &impl, nullptr);
  });
  std::unique_lock lock(impl.mutex);
  impl.changed.wait_for(lock, std::chrono::seconds(10), [&] { return impl.name_answered; });
  return impl.name_owned;
}

// Registers the watcher object at kWatcherPath from the host thread, so its callbacks run there
// with impl as user data; a second call while registered does nothing.
void TrayHost::export_watcher() {
  Impl& impl = *impl_;
  impl.on_host_thread([&impl] {
    if (impl.object_id) return;
    static const GDBusInterfaceVTable vtable = {
        &Impl::on_watcher_call, &Impl::on_watcher_property, nullptr, {nullptr}};
    impl.object_id =
        g_dbus_connection_register_object(impl.connection.get(), kWatcherPath,
                                          impl.watcher_info->interfaces[0], &vtable, &impl, nullptr, nullptr);
  });
}

// Replaces any earlier setting: the next count registrations fail with the D-Bus error named name,
// and zero stops refusing.
void TrayHost::refuse_registrations(std::size_t count, const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  impl_->refusals_left = count;
  impl_->refusal = name;
}

// Broadcasts StatusNotifierHostRegistered from the watcher path with no destination, whether or
// not the watcher name is owned.
void TrayHost::announce_host() {
  Impl& impl = *impl_;
  impl.on_host_thread([&impl] {
    g_dbus_connection_emit_signal(impl.connection.get(), nullptr, kWatcherPath, kWatcherName,
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  });
}

std::size_t TrayHost::registration_attempts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->attempts;
}

// Releases the name and the object if held and zeroes both ids so start_watcher can run again;
// recorded registrations, attempts and the item stay.
void TrayHost::stop_watcher() {
  Impl& impl = *impl_;
  impl.on_host_thread([&impl] {
    if (impl.owner_id) g_bus_unown_name(impl.owner_id);
    if (impl.object_id) g_dbus_connection_unregister_object(impl.connection.get(), impl.object_id);
    impl.owner_id = 0;
    impl.object_id = 0;
  });
}

std::size_t TrayHost::registrations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->registrations.size();
}

// Waits until at least count registrations were accepted and returns the count-th, counting from
// one, so count must be at least one; e.g. after two registrations, count 2 returns the second at
// once.
std::optional<std::string> TrayHost::wait_for_registration(std::size_t count,
                                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->registrations.size() >= count; })) {
    return std::nullopt;
  }
  return impl_->registrations[count - 1];
}

// Points later calls at another bus name until the next accepted registration replaces it.
void TrayHost::use_item(const std::string& bus_name) {
  std::lock_guard lock(impl_->mutex);
  impl_->item = bus_name;
}

// Reads one item property through org.freedesktop.DBus.Properties.Get and returns its printed
// text.
std::optional<std::string> TrayHost::property(const std::string& name) {
  auto reply = impl_->call(kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, name.c_str()), "(v)");
  if (!reply) return std::nullopt;
  return print(boxed_value(reply.get()).get());
}

// Unpacks the a(iiay) IconPixmap value, copying each image's width, height and bytes.
std::optional<std::vector<HostPixmap>> TrayHost::icon_pixmaps() {
  auto reply = impl_->call(kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, "IconPixmap"), "(v)");
  if (!reply) return std::nullopt;
  Owned<GVariant> value = boxed_value(reply.get());
  std::vector<HostPixmap> pixmaps;
  for (gsize i = 0, n = g_variant_n_children(value.get()); i < n; ++i) {
    gint32 width = 0;
    gint32 height = 0;
    GVariant* raw = nullptr;
    g_variant_get_child(value.get(), i, "(ii@ay)", &width, &height, &raw);
    Owned<GVariant> bytes(raw);
    gsize size = 0;
    // The pointer points into bytes, so the data is copied into the vector before bytes is
    // released.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    pixmaps.push_back({width, height, std::vector<std::uint8_t>(data, data + size)});
  }
  return pixmaps;
}

std::optional<HostMenuNode> TrayHost::layout(std::uint32_t* revision) {
  const gchar* no_names[] = {nullptr};
  // Parent id 0 and depth -1 ask for the whole tree from the root; no_names is an empty,
  // null-terminated property list for the ^as format.
  auto reply = impl_->call(kMenuPath, kMenuInterface, "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names),
                           "(u(ia{sv}av))");
  if (!reply) return std::nullopt;
  // The revision is stored only when the caller passed somewhere to put it.
  if (revision) g_variant_get_child(reply.get(), 0, "u", revision);
  Owned<GVariant> root(g_variant_get_child_value(reply.get(), 1));
  return read_node(root.get());
}

std::optional<std::string> TrayHost::menu_property(std::int32_t id, const std::string& name) {
  auto reply =
      impl_->call(kMenuPath, kMenuInterface, "GetProperty", g_variant_new("(is)", id, name.c_str()), "(v)");
  if (!reply) return std::nullopt;
  return print(boxed_value(reply.get()).get());
}

// Sends event_id with an int32 0 as data and timestamp 0; true when the call returned without
// error.
bool TrayHost::menu_event(std::int32_t id, const std::string& event_id) {
  return impl_->call(kMenuPath, kMenuInterface, "Event",
                     g_variant_new("(isvu)", id, event_id.c_str(), g_variant_new_int32(0), 0u),
                     nullptr) != nullptr;
}

// Sends one "clicked" event per id in a single EventGroup call and returns the int32 array of the
// (ai) reply.
std::optional<std::vector<std::int32_t>> TrayHost::menu_event_group(const std::vector<std::int32_t>& ids) {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  for (auto id : ids) {
    g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
  }
  auto reply =
      impl_->call(kMenuPath, kMenuInterface, "EventGroup", g_variant_new("(a(isvu))", &events), "(ai)");
  if (!reply) return std::nullopt;
  Owned<GVariant> errors(g_variant_get_child_value(reply.get(), 0));
  gsize count = 0;
  // Element size 4 matches gint32; the values are copied before errors is released.
  const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(errors.get(), &count, 4));
  return std::vector<std::int32_t>(values, values + count);
}

// True when the call succeeded; the boolean in the reply is not read.
bool TrayHost::about_to_show(std::int32_t id) {
  return impl_->call(kMenuPath, kMenuInterface, "AboutToShow", g_variant_new("(i)", id), "(b)") != nullptr;
}

// Like context_menu and secondary_activate, true only when the item answered without a D-Bus
// error.
bool TrayHost::activate(int x, int y) {
  return impl_->call(kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", x, y), nullptr) != nullptr;
}

bool TrayHost::context_menu(int x, int y) {
  return impl_->call(kItemPath, kItemInterface, "ContextMenu", g_variant_new("(ii)", x, y), nullptr) !=
         nullptr;
}

bool TrayHost::secondary_activate(int x, int y) {
  return impl_->call(kItemPath, kItemInterface, "SecondaryActivate", g_variant_new("(ii)", x, y), nullptr) !=
         nullptr;
}

// A member never received counts as 0.
std::size_t TrayHost::signal_count(const std::string& member) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->signal_counts.find(member);
  return found == impl_->signal_counts.end() ? 0 : found->second;
}

// Counts are cumulative since the host started, so count must include signals already seen; e.g.
// after one signal of a member, waiting for count 1 returns at once.
bool TrayHost::wait_for_signal(const std::string& member, std::size_t count,
                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    auto found = impl_->signal_counts.find(member);
    return found != impl_->signal_counts.end() && found->second >= count;
  });
}

// Empty when the member was never received.
std::string TrayHost::last_signal_arguments(const std::string& member) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->last_arguments.find(member);
  return found == impl_->last_arguments.end() ? std::string() : found->second;
}

// Depth-first, the node before its children in order, it returns the first id whose printed label
// equals label in single quotes, or -1 when none matches.
std::int32_t find_menu_id(const HostMenuNode& node, const std::string& label) {
  if (node.property("label") == "'" + label + "'") return node.id;
  for (const auto& child : node.children) {
    auto id = find_menu_id(child, label);
    if (id >= 0) return id;
  }
  return -1;
}

}  // namespace norvale::test
