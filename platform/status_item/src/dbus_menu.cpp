/*
 * Serves the native menu tree over the dbusmenu interface. export_on creates the generated
 * skeleton, connects one handler per method, and listens on the root for changes. Bus id 0 names
 * the shown root; every other id is looked up through the root's index. GetLayout and
 * GetGroupProperties answers are copied on the main thread, then built and sent on a GLib pool
 * thread. Changes collect into one pending layout parent plus a set of changed items, and go out
 * at most once per main-loop pass. They are held back while any copied answer is still in flight,
 * so no signal overtakes an older answer.
 */
#include "dbus_menu.h"

#include <cstring>
#include <functional>

#include "dbusmenu_generated.h"
#include "menu_layout.h"

namespace norvale::status_item {

using native_menu::Node;
using native_menu::NodeKind;

namespace {

// A big answer is copied here and built and sent on a thread of GLib's pool:
// the main thread then holds only for the copy, and clicks and commands wait
// for no layout. What the thread needs travels with the task.
struct Answer {
  // Adopts the reference the handler was given; the pool thread releases it into the reply.
  glib::Object<GDBusMethodInvocation> invocation;
  std::function<GVariant*()> build;  // the reply's parameters, floating
  // Shared with the server, so a task that finishes after the server is gone still counts down and
  // finds `server` null.
  std::shared_ptr<DbusMenuServer::Answers> answers;
};

}  // namespace

// The back-pointer is cleared in the destructor, so late task completions do not call into a
// destroyed server.
DbusMenuServer::DbusMenuServer() : answers_(std::make_shared<Answers>()) { answers_->server = this; }

DbusMenuServer::~DbusMenuServer() {
  // The listener captures `this`, so it is removed before the server goes, and later tree changes
  // no longer reach on_change.
  answers_->server = nullptr;
  if (menu_.node()) menu_.node()->set_listener(nullptr);
  if (skeleton_) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton_.get()));
}

Status DbusMenuServer::export_on(GDBusConnection* connection, native_menu::Menu menu) {
  skeleton_ = glib::Object<NvDbusmenu>::adopt(nv_dbusmenu_skeleton_new());
  NvDbusmenu* skeleton = skeleton_.get();
  nv_dbusmenu_set_version(skeleton, 3);
  nv_dbusmenu_set_text_direction(skeleton, "ltr");
  nv_dbusmenu_set_status(skeleton, "normal");
  const gchar* no_paths[] = {nullptr};
  nv_dbusmenu_set_icon_theme_path(skeleton, no_paths);

  g_signal_connect(skeleton, "handle-get-layout", G_CALLBACK(on_get_layout), this);
  g_signal_connect(skeleton, "handle-get-group-properties", G_CALLBACK(on_get_group_properties), this);
  g_signal_connect(skeleton, "handle-get-property", G_CALLBACK(on_get_property), this);
  g_signal_connect(skeleton, "handle-event", G_CALLBACK(on_event), this);
  g_signal_connect(skeleton, "handle-event-group", G_CALLBACK(on_event_group), this);
  g_signal_connect(skeleton, "handle-about-to-show", G_CALLBACK(on_about_to_show), this);
  g_signal_connect(skeleton, "handle-about-to-show-group", G_CALLBACK(on_about_to_show_group), this);

  glib::ErrorSlot error;
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton), connection, kObjectPath,
                                        error.out())) {
    return Error{error.message()};
  }
  // The menu is taken and listened to only after the export succeeded.
  menu_ = std::move(menu);
  menu_.node()->set_listener([this](const native_menu::MenuChange& c) { on_change(c); });
  return {};
}

void DbusMenuServer::show(native_menu::Menu menu) {
  // Showing the same root again changes nothing. Otherwise the old root stops reporting, and the
  // Layout notice on the new root maps to parent 0 in on_change, which means a whole-tree layout.
  if (menu_.node() == menu.node()) return;
  menu_.node()->set_listener(nullptr);
  menu_ = std::move(menu);
  menu_.node()->set_listener([this](const native_menu::MenuChange& c) { on_change(c); });
  on_change({native_menu::MenuChange::What::Layout, menu_.node()->export_id()});
}

// The shown root is item 0 on the bus; every other object keeps its own number.
std::int32_t DbusMenuServer::bus_id(const Node& node) const {
  // Compares addresses, so a root that is not the one shown keeps its export number.
  return &node == menu_.node().get() ? 0 : node.export_id();
}

Node* DbusMenuServer::lookup(std::int32_t id) const {
  if (id == 0) return menu_.node().get();
  // find on the root also matches the root's own export number. That match is refused here, so the
  // root answers only to 0. Objects removed from the tree are no longer in the index and find
  // nothing.
  auto found = menu_.node()->find(id);
  if (!found || found == menu_.node()) return nullptr;
  return found.get();
}

void DbusMenuServer::answer_elsewhere(GDBusMethodInvocation* invocation, std::function<GVariant*()> build) {
  // Counted before the task starts, so send_in_order holds back signals from this moment on.
  ++answers_->in_flight;
  auto task = glib::Object<GTask>::adopt(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        // Back on the main thread, after the reply went out.
        auto* answer = static_cast<Answer*>(g_task_get_task_data(G_TASK(result)));
        auto& answers = *answer->answers;
        --answers.in_flight;
        // This runs on the main thread. The last answer to finish re-schedules the pending signals
        // through all_answered.
        if (answers.server && answers.in_flight == 0) answers.server->all_answered();
      },
      nullptr));
  // The task data may be dropped on either thread: it holds nothing of the
  // main thread's.
  g_task_set_task_data(
      task.get(),
      new Answer{glib::Object<GDBusMethodInvocation>::adopt(invocation), std::move(build), answers_},
      [](gpointer data) { delete static_cast<Answer*>(data); });
  g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* answer = static_cast<Answer*>(data);
    // release hands the invocation's reference to the reply call. build returns a floating variant
    // that the reply consumes.
    g_dbus_method_invocation_return_value(answer->invocation.release(), answer->build());
    g_task_return_boolean(task, TRUE);
  });
}

gboolean DbusMenuServer::on_get_layout(NvDbusmenu*, GDBusMethodInvocation* invocation, gint parent,
                                       gint depth, const gchar* const* names, DbusMenuServer* self) {
  Node* node = self->lookup(parent);
  if (!node) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", parent);
    return TRUE;
  }
  // Copies the subtree to the requested depth on the main thread, with bus ids already mapped. The
  // revision is captured at the same moment, so the answer pairs the copied state with its
  // revision.
  auto items = copy_layout(*node, depth, [self](const Node& n) { return self->bus_id(n); });
  self->answer_elsewhere(
      invocation, [revision = self->revision_, items = std::move(items), names = PropertyNames(names)] {
        return g_variant_new("(u@(ia{sv}av))", revision, item_layout(items, names));
      });
  return TRUE;
}

gboolean DbusMenuServer::on_get_group_properties(NvDbusmenu*, GDBusMethodInvocation* invocation,
                                                 GVariant* ids, const gchar* const* names,
                                                 DbusMenuServer* self) {
  gsize count = 0;
  const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
  std::vector<ItemCopy> items;
  items.reserve(count);
  // Ids the menu does not hold are left out of the answer.
  for (gsize i = 0; i < count; ++i) {
    // The copy keeps the id as the caller asked it, so the answer echoes 0 for the root.
    if (Node* node = self->lookup(values[i])) items.push_back(copy_item(*node, values[i]));
  }
  self->answer_elsewhere(invocation, [items = std::move(items), names = PropertyNames(names)] {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (const auto& item : items) {
      g_variant_builder_add(&builder, "(i@a{sv})", item.id, item_properties(item, names));
    }
    return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder));
  });
  return TRUE;
}

gboolean DbusMenuServer::on_get_property(NvDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                         const gchar* name, DbusMenuServer* self) {
  // Answered on the main thread. The properties are built for this one name, then the value is
  // picked out; an unknown item and an unknown property give the same InvalidArgs error.
  Node* node = self->lookup(id);
  const gchar* names[] = {name, nullptr};
  glib::Owned<GVariant> properties;
  glib::Owned<GVariant> value;
  if (node) {
    properties = glib::sink(item_properties(copy_item(*node, id), PropertyNames(names)));
    value.reset(g_variant_lookup_value(properties.get(), name, nullptr));
  }
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no property %s on menu item %d", name, id);
    return TRUE;
  }
  // The single value is wrapped in a variant, as the method's out argument is one.
  nv_dbusmenu_complete_get_property(skeleton, invocation, g_variant_new_variant(value.get()));
  return TRUE;
}

// Answers false only for an unknown id. Any event on a known object counts as handled.
bool DbusMenuServer::handle_event(std::int32_t id, const char* event_id) {
  Node* node = lookup(id);
  if (!node) return false;
  // "hovered", "opened" and "closed" mean nothing to the program.
  if (std::strcmp(event_id, "clicked") == 0) native_menu::activate(*node);
  return true;
}

gboolean DbusMenuServer::on_event(NvDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                  const gchar* event_id, GVariant*, guint, DbusMenuServer* self) {
  if (!self->handle_event(id, event_id)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", id);
    return TRUE;
  }
  nv_dbusmenu_complete_event(skeleton, invocation);
  return TRUE;
}

gboolean DbusMenuServer::on_event_group(NvDbusmenu* skeleton, GDBusMethodInvocation* invocation,
                                        GVariant* events, DbusMenuServer* self) {
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  GVariantIter iter;
  g_variant_iter_init(&iter, events);
  gint32 id = 0;
  const gchar* event_id = nullptr;
  guint32 timestamp = 0;
  // An event's data means nothing here; a null pointer skips it.
  while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, &timestamp)) {
    // Every event is handled in order; only the ids of unknown objects are listed as errors.
    if (!self->handle_event(id, event_id)) g_variant_builder_add(&errors, "i", id);
  }
  nv_dbusmenu_complete_event_group(skeleton, invocation, g_variant_builder_end(&errors));
  return TRUE;
}

gboolean DbusMenuServer::on_about_to_show(NvDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                          DbusMenuServer* self) {
  if (!self->lookup(id)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with id %d", id);
    return TRUE;
  }
  // The exported tree is always up to date: nothing to refresh before showing.
  nv_dbusmenu_complete_about_to_show(skeleton, invocation, FALSE);
  return TRUE;
}

gboolean DbusMenuServer::on_about_to_show_group(NvDbusmenu* skeleton, GDBusMethodInvocation* invocation,
                                                GVariant* ids, DbusMenuServer* self) {
  GVariantBuilder updates;
  GVariantBuilder errors;
  // `updates` stays empty, since nothing needs refreshing; only unknown ids are reported as
  // errors.
  g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  gsize count = 0;
  const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
  for (gsize i = 0; i < count; ++i) {
    if (!self->lookup(values[i])) g_variant_builder_add(&errors, "i", values[i]);
  }
  nv_dbusmenu_complete_about_to_show_group(skeleton, invocation, g_variant_builder_end(&updates),
                                           g_variant_builder_end(&errors));
  return TRUE;
}

void DbusMenuServer::on_change(const native_menu::MenuChange& change) {
  if (change.what == native_menu::MenuChange::What::Layout) {
    // The revision rises on every layout change, including several in one pass.
    ++revision_;
    std::int32_t parent = change.node == menu_.node()->export_id() ? 0 : change.node;
    // Two different menus changed in one pass: the whole tree is sent again.
    layout_parent_ = layout_pending_ && layout_parent_ != parent ? 0 : parent;
    layout_pending_ = true;
  } else {
    // The set collapses repeated changes to one item into a single entry.
    changed_items_.insert(change.node);
  }
  // Once per pass, however many commands changed the menu in it.
  pending_.run_soon();
}

void DbusMenuServer::all_answered() {
  // This only schedules the send, so the signals go out in a later pass rather than inside the
  // task callback.
  pending_.run_soon();
  if (on_all_answered_) on_all_answered_();
}

void DbusMenuServer::send_in_order() {
  // A change must not overtake an answer copied before it: the caller would
  // apply the change, then the older answer over it. The last answer out
  // asks again.
  if (answers_->in_flight > 0) return;
  send_pending();
}

void DbusMenuServer::send_pending() {
  // Cancels the scheduled run, because the signals go out now; a direct call, such as from flush,
  // would otherwise send twice.
  pending_.cancel();
  NvDbusmenu* skeleton = skeleton_.get();
  if (!skeleton) return;
  // Decided before layout_pending_ is reset below.
  bool whole_tree = layout_pending_ && layout_parent_ == 0;
  if (layout_pending_) {
    nv_dbusmenu_emit_layout_updated(skeleton, revision_, layout_parent_);
    ++layout_signals_;
    layout_pending_ = false;
  }
  // A new layout of the whole tree carries every property already.
  if (!changed_items_.empty() && !whole_tree) {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    bool any = false;
    const PropertyNames every(nullptr);
    for (std::int32_t id : changed_items_) {
      // Items removed since their change find nothing and are skipped. If none remain, no signal
      // is sent.
      if (Node* node = lookup(id)) {
        g_variant_builder_add(&updated, "(i@a{sv})", id, item_properties(copy_item(*node, id), every));
        any = true;
      }
    }
    glib::Owned<GVariant> updated_value = glib::sink(g_variant_builder_end(&updated));
    if (any) {
      nv_dbusmenu_emit_items_properties_updated(skeleton, updated_value.get(),
                                                g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0));
      ++property_signals_;
    }
  }
  // Cleared in every case, including when the whole-tree layout already carried the properties.
  changed_items_.clear();
}

}  // namespace norvale::status_item
