// Native menus: a tree of reference-counted menu objects and the process-wide
// queue of clicks.
//
// Everything but `menu_events()` belongs to the main thread. The tree is plain
// data; whoever shows it (the status item's menu exporter) listens for changes
// on the root menu and reports clicks back through `activate`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/event_loop/channel.h"

namespace norvale::native_menu {

enum class NodeKind { Root, Item, Check, Submenu, Separator };

// What changed in a tree, for the code that shows it.
struct MenuChange {
  enum class What { Layout, Properties };
  What what;
  // Layout: the menu whose list of children changed. Properties: the item whose
  // text, enabled or checked state changed.
  std::int32_t node;
};

using ChangeListener = std::function<void(const MenuChange&)>;

// One object of a menu tree. Reached through the typed handles below; the
// exporter reads it directly.
class Node : public std::enable_shared_from_this<Node> {
 public:
  Node(NodeKind kind, std::string id, std::string text, bool enabled, bool checked);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind() const { return kind_; }
  // A process-wide number that names the object to the exporter; never 0.
  std::int32_t export_id() const { return export_id_; }
  // The id a click is reported with; empty for separators and root menus.
  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }
  bool enabled() const { return enabled_; }
  bool checked() const { return checked_; }
  const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
  std::shared_ptr<Node> parent() const { return parent_.lock(); }

  void set_text(std::string text);
  void set_enabled(bool enabled);
  void set_checked(bool checked);

  // Menus only (root and submenu). An object sits in at most one menu at a time.
  Status append(const std::shared_ptr<Node>& child);
  Status remove(const Node& child);
  // Menus only: takes out those of `children` that are its children, in one
  // pass over the menu however many they are (one `remove` each would cost
  // the menu's length each); the others are left alone. Answers how many.
  std::size_t remove_each(const std::vector<const Node*>& children);

  // Root menus only: the object with `export_id` anywhere in the tree, the
  // root included, in constant time. Other objects find nothing.
  std::shared_ptr<Node> find(std::int32_t export_id);

  // Root menus only: told of every change anywhere in the tree.
  void set_listener(ChangeListener listener) { listener_ = std::move(listener); }

 private:
  void notify(const MenuChange& change) const;
  bool is_menu() const { return kind_ == NodeKind::Root || kind_ == NodeKind::Submenu; }
  // The root menu this object hangs in (itself for a root), or null.
  Node* root();

  NodeKind kind_;
  std::int32_t export_id_;
  std::string id_;
  std::string text_;
  bool enabled_;
  bool checked_;
  std::vector<std::shared_ptr<Node>> children_;
  std::weak_ptr<Node> parent_;
  ChangeListener listener_;
  // Root menus only: every object below the root by export id. The tree owns
  // each of them, so a pointer is valid while its entry stands; appending or
  // removing a subtree adds or drops its entries, at a cost linear in its size.
  std::unordered_map<std::int32_t, Node*> index_;
};

// Base of the typed handles: copying a handle shares the object.
class MenuElement {
 public:
  const std::shared_ptr<Node>& node() const { return node_; }
  const std::string& id() const { return node_->id(); }

 protected:
  explicit MenuElement(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  std::shared_ptr<Node> node_;
};

class MenuItem : public MenuElement {
 public:
  MenuItem(std::string id, std::string text, bool enabled);
  const std::string& text() const { return node_->text(); }
  bool is_enabled() const { return node_->enabled(); }
  void set_text(std::string text) { node_->set_text(std::move(text)); }
  void set_enabled(bool enabled) { node_->set_enabled(enabled); }
};

// A click flips the checked state before the click is queued.
class CheckMenuItem : public MenuElement {
 public:
  CheckMenuItem(std::string id, std::string text, bool enabled, bool checked);
  const std::string& text() const { return node_->text(); }
  bool is_enabled() const { return node_->enabled(); }
  bool is_checked() const { return node_->checked(); }
  void set_text(std::string text) { node_->set_text(std::move(text)); }
  void set_enabled(bool enabled) { node_->set_enabled(enabled); }
  void set_checked(bool checked) { node_->set_checked(checked); }
};

class Separator : public MenuElement {
 public:
  Separator();
};

class Submenu : public MenuElement {
 public:
  Submenu(std::string id, std::string text, bool enabled);
  const std::string& text() const { return node_->text(); }
  bool is_enabled() const { return node_->enabled(); }
  void set_text(std::string text) { node_->set_text(std::move(text)); }
  void set_enabled(bool enabled) { node_->set_enabled(enabled); }
  Status append(const MenuElement& item) const { return node_->append(item.node()); }
  Status remove(const MenuElement& item) const { return node_->remove(*item.node()); }
};

// The menu a status item shows.
class Menu : public MenuElement {
 public:
  Menu();
  Status append(const MenuElement& item) const { return node_->append(item.node()); }
  Status remove(const MenuElement& item) const { return node_->remove(*item.node()); }
  std::size_t remove_each(const std::vector<const Node*>& items) const { return node_->remove_each(items); }
};

// A click as the queue reports it.
struct MenuEvent {
  std::string id;
};

// The process-wide click queue.
event_loop::Channel<MenuEvent>& menu_events();

// What a click on `node` does, on the main thread: a check item flips its
// state, then the click is queued. Disabled items, separators, submenus and
// root menus ignore clicks.
void activate(Node& node);

}  // namespace norvale::native_menu
