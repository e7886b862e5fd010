// com.canonical.dbusmenu, version 3: the server side that exports one native
// menu tree to status-bar hosts.
//
// Changes to the tree are collected and sent once per pass of the main loop:
// at most one LayoutUpdated and one ItemsPropertiesUpdated, however many
// commands changed the menu in between. GetLayout and GetGroupProperties are
// answered from a copy, built on a thread of GLib's pool, and no change is
// sent before an answer copied earlier.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gio/gio.h>

#include "norvale/common/result.h"
#include "norvale/glib/handles.h"
#include "norvale/glib/once.h"
#include "norvale/native_menu/native_menu.h"
#include "norvale/status_item/status_item.h"

struct _NvDbusmenu;

namespace norvale::status_item {

class DbusMenuServer {
 public:
  static constexpr const char* kObjectPath = "/MenuBar";

  DbusMenuServer();
  ~DbusMenuServer();
  DbusMenuServer(const DbusMenuServer&) = delete;
  DbusMenuServer& operator=(const DbusMenuServer&) = delete;

  Status export_on(GDBusConnection* connection, native_menu::Menu menu);
  void show(native_menu::Menu menu);
  // Sends what is waiting now instead of at the end of the pass.
  void send_pending();

  // True while answers built on other threads are on their way. GDBus writes
  // a message under its connection's lock, so a send of the main thread would
  // wait for a big answer: other signals of the item wait until
  // `on_all_answered` instead.
  bool answering() const { return answers_->in_flight > 0; }
  void set_on_all_answered(std::function<void()> listener) { on_all_answered_ = std::move(listener); }

  std::uint64_t layout_signals() const { return layout_signals_; }
  std::uint64_t property_signals() const { return property_signals_; }

  // Answers on their way from other threads; shared with them, so that one
  // finishing after the server has gone finds it gone. Main thread only.
  struct Answers {
    DbusMenuServer* server = nullptr;
    std::size_t in_flight = 0;
  };

 private:
  static gboolean on_get_layout(_NvDbusmenu*, GDBusMethodInvocation*, gint parent, gint depth,
                                const gchar* const* names, DbusMenuServer* self);
  static gboolean on_get_group_properties(_NvDbusmenu*, GDBusMethodInvocation*, GVariant* ids,
                                          const gchar* const* names, DbusMenuServer* self);
  static gboolean on_get_property(_NvDbusmenu*, GDBusMethodInvocation*, gint id, const gchar* name,
                                  DbusMenuServer* self);
  static gboolean on_event(_NvDbusmenu*, GDBusMethodInvocation*, gint id, const gchar* event_id,
                           GVariant* data, guint timestamp, DbusMenuServer* self);
  static gboolean on_event_group(_NvDbusmenu*, GDBusMethodInvocation*, GVariant* events,
                                 DbusMenuServer* self);
  static gboolean on_about_to_show(_NvDbusmenu*, GDBusMethodInvocation*, gint id, DbusMenuServer* self);
  static gboolean on_about_to_show_group(_NvDbusmenu*, GDBusMethodInvocation*, GVariant* ids,
                                         DbusMenuServer* self);

  native_menu::Node* lookup(std::int32_t id) const;
  std::int32_t bus_id(const native_menu::Node& node) const;
  // Takes over `invocation` and answers it with what `build` makes, on
  // another thread.
  void answer_elsewhere(GDBusMethodInvocation* invocation, std::function<GVariant*()> build);
  bool handle_event(std::int32_t id, const char* event_id);
  void on_change(const native_menu::MenuChange& change);
  void send_in_order();
  void all_answered();

  glib::Object<_NvDbusmenu> skeleton_;
  native_menu::Menu menu_;
  std::uint32_t revision_ = 1;
  bool layout_pending_ = false;
  std::int32_t layout_parent_ = 0;
  std::set<std::int32_t> changed_items_;
  std::shared_ptr<Answers> answers_;
  std::function<void()> on_all_answered_;
  glib::Once pending_{[this] { send_in_order(); }};
  std::uint64_t layout_signals_ = 0;
  std::uint64_t property_signals_ = 0;
};

}  // namespace norvale::status_item
