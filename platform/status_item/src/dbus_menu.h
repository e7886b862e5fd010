// com.canonical.dbusmenu, version 3: the server side that exports one native
// menu tree to status-bar hosts.
//
// Changes to the tree are collected and sent once per pass of the main loop:
// at most one LayoutUpdated and one ItemsPropertiesUpdated, however many
// commands changed the menu in between.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <gio/gio.h>

#include "norvale/common/result.h"
#include "norvale/glib/handles.h"
#include "norvale/native_menu/native_menu.h"
#include "norvale/status_item/status_item.h"

struct _NvDbusmenu;

namespace norvale::status_item {

class DbusMenuServer {
 public:
  static constexpr const char* kObjectPath = "/MenuBar";

  DbusMenuServer() = default;
  ~DbusMenuServer();
  DbusMenuServer(const DbusMenuServer&) = delete;
  DbusMenuServer& operator=(const DbusMenuServer&) = delete;

  Status export_on(GDBusConnection* connection, native_menu::Menu menu);
  void show(native_menu::Menu menu);
  // Sends what is waiting now instead of at the end of the pass.
  void send_pending();

  std::uint64_t layout_signals() const { return layout_signals_; }
  std::uint64_t property_signals() const { return property_signals_; }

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
  GVariant* properties_of(const native_menu::Node& node, const gchar* const* names) const;
  GVariant* layout_of(const native_menu::Node& node, int depth, const gchar* const* names) const;
  bool handle_event(std::int32_t id, const char* event_id);
  void on_change(const native_menu::MenuChange& change);
  void schedule();

  glib::Object<_NvDbusmenu> skeleton_;
  native_menu::Menu menu_;
  std::uint32_t revision_ = 1;
  bool layout_pending_ = false;
  std::int32_t layout_parent_ = 0;
  std::set<std::int32_t> changed_items_;
  glib::SourceId pending_source_;
  std::uint64_t layout_signals_ = 0;
  std::uint64_t property_signals_ = 0;
};

}  // namespace norvale::status_item
