/*
 * Implements the menu tree. Each Node gets its own export number when built; a menu owns its
 * children through shared pointers, while each child points back through a weak parent link. The
 * root keeps an index from export number to every object below it, and append, remove and
 * remove_each keep that index in step by walking the subtree that moves. Every real change,
 * structural or a property, is reported by climbing parent links to the root's listener. The
 * handles only wrap a freshly made Node, and activate turns a click into an optional check flip
 * plus a queued MenuEvent.
 */
#include "norvale/native_menu/native_menu.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

namespace norvale::native_menu {

namespace {
// The counter starts at 1, so no object is ever given 0. Because fetch_add is atomic, objects
// built on different threads still get distinct numbers.
std::int32_t next_export_id() {
  // 0 names the shown root to the exporter; every object gets its own number.
  static std::atomic<std::int32_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}
// Visits `top` and everything below it, without recursion: the library sets
// no limit on nesting.
template <typename Visit>
void for_each_in_subtree(Node& top, Visit visit) {
  // Walks depth first with an explicit stack. The order of visits does not matter, because callers
  // only add or erase index entries.
  std::vector<Node*> waiting{&top};
  while (!waiting.empty()) {
    Node* node = waiting.back();
    waiting.pop_back();
    visit(*node);
    for (const auto& child : node->children()) waiting.push_back(child.get());
  }
}
}  // namespace

Node::Node(NodeKind kind, std::string id, std::string text, bool enabled, bool checked)
    : kind_(kind),
      export_id_(next_export_id()),
      id_(std::move(id)),
      text_(std::move(text)),
      enabled_(enabled),
      checked_(checked) {}

// Climbs parent links until it reaches a Root and calls that root's listener. A subtree that hangs
// in no root drops the change silently. `hold` keeps each parent alive while its fields are read.
void Node::notify(const MenuChange& change) const {
  const Node* node = this;
  std::shared_ptr<const Node> hold;
  while (true) {
    if (node->kind_ == NodeKind::Root) {
      if (node->listener_) node->listener_(change);
      return;
    }
    hold = node->parent_.lock();
    if (!hold) return;
    node = hold.get();
  }
}

// Setting an equal value returns before any notice. For example, calling set_checked(true) twice
// yields only one Properties change.
void Node::set_text(std::string text) {
  if (text_ == text) return;
  text_ = std::move(text);
  notify({MenuChange::What::Properties, export_id_});
}

void Node::set_enabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  notify({MenuChange::What::Properties, export_id_});
}

void Node::set_checked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  notify({MenuChange::What::Properties, export_id_});
}

Status Node::append(const std::shared_ptr<Node>& child) {
  if (!is_menu()) return Error{"only menus and submenus have items"};
  if (!child) return Error{"no menu item given"};
  if (child->kind_ == NodeKind::Root) return Error{"a root menu cannot be an item of another menu"};
  if (!child->parent_.expired()) return Error{"the menu item is already in a menu"};
  // Walks from this menu up through its ancestors. Meeting `child` on the way means it is this
  // menu or one of its ancestors, so appending it would close a cycle; an example is
  // inner.append(outer) when outer already holds inner.
  for (std::shared_ptr<const Node> up = shared_from_this(); up; up = up->parent_.lock()) {
    if (up.get() == child.get()) return Error{"a submenu cannot contain itself"};
  }
  child->parent_ = weak_from_this();
  children_.push_back(child);
  // If this menu hangs in no root, nothing is indexed yet. The entries appear later, when an
  // ancestor is appended under a root, because that walk covers the whole subtree, built-apart
  // children included.
  if (Node* top = root()) {
    for_each_in_subtree(*child, [top](Node& node) { top->index_[node.export_id_] = &node; });
  }
  notify({MenuChange::What::Layout, export_id_});
  return {};
}

Status Node::remove(const Node& child) {
  // Matches by address, since every handle to an object shares the same Node.
  auto found =
      std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (found == children_.end()) return Error{"the menu item is not in this menu"};
  if (Node* top = root()) {
    for_each_in_subtree(**found, [top](Node& node) { top->index_.erase(node.export_id_); });
  }
  (*found)->parent_.reset();
  children_.erase(found);
  notify({MenuChange::What::Layout, export_id_});
  return {};
}

std::size_t Node::remove_each(const std::vector<const Node*>& children) {
  // A hash set makes each membership test constant time. Pointers that are not children, as well
  // as duplicates, match nothing extra.
  const std::unordered_set<const Node*> wanted(children.begin(), children.end());
  Node* top = root();
  // stable_partition keeps children that are not wanted at the front, in their order, and moves
  // the wanted ones to the back. For example, [a, b, c] with {c, a} becomes [b, a, c], with `kept`
  // at a and removed = 2.
  auto kept = std::stable_partition(children_.begin(), children_.end(),
                                    [&](const auto& child) { return !wanted.contains(child.get()); });
  const auto removed = static_cast<std::size_t>(children_.end() - kept);
  for (auto child = kept; child != children_.end(); ++child) {
    if (top) for_each_in_subtree(**child, [top](Node& node) { top->index_.erase(node.export_id_); });
    (*child)->parent_.reset();
  }
  children_.erase(kept, children_.end());
  // Sends a single Layout notice for the whole batch, and none when nothing matched.
  if (removed > 0) notify({MenuChange::What::Layout, export_id_});
  return removed;
}

// Returns null when the chain of parents ends at an object that is not a root.
Node* Node::root() {
  Node* node = this;
  while (node->kind_ != NodeKind::Root) {
    // Nothing is destroyed during the walk, so the pointer outlives the lock.
    std::shared_ptr<Node> parent = node->parent_.lock();
    if (!parent) return nullptr;
    node = parent.get();
  }
  return node;
}

std::shared_ptr<Node> Node::find(std::int32_t export_id) {
  if (kind_ != NodeKind::Root) return nullptr;
  // The root itself is not in index_, so its own number is checked separately.
  if (export_id_ == export_id) return shared_from_this();
  auto found = index_.find(export_id);
  return found == index_.end() ? nullptr : found->second->shared_from_this();
}

MenuItem::MenuItem(std::string id, std::string text, bool enabled)
    : MenuElement(std::make_shared<Node>(NodeKind::Item, std::move(id), std::move(text), enabled, false)) {}

CheckMenuItem::CheckMenuItem(std::string id, std::string text, bool enabled, bool checked)
    : MenuElement(std::make_shared<Node>(NodeKind::Check, std::move(id), std::move(text), enabled, checked)) {
}

Separator::Separator() : MenuElement(std::make_shared<Node>(NodeKind::Separator, "", "", true, false)) {}

Submenu::Submenu(std::string id, std::string text, bool enabled)
    : MenuElement(std::make_shared<Node>(NodeKind::Submenu, std::move(id), std::move(text), enabled, false)) {
}

Menu::Menu() : MenuElement(std::make_shared<Node>(NodeKind::Root, "", "", true, false)) {}

event_loop::Channel<MenuEvent>& menu_events() {
  // Never destroyed: forwarder threads may still wait on it while the process exits.
  static auto* channel = new event_loop::Channel<MenuEvent>();
  return *channel;
}

// The enabled test comes first, so a disabled check item neither flips nor queues a click.
void activate(Node& node) {
  if (!node.enabled()) return;
  switch (node.kind()) {
    // The flip, and the notice it sends, happen before the send, so whoever receives the click
    // already sees the new checked state.
    case NodeKind::Check: node.set_checked(!node.checked()); [[fallthrough]];
    case NodeKind::Item: menu_events().send(MenuEvent{node.id()}); return;
    case NodeKind::Root:
    case NodeKind::Submenu:
    case NodeKind::Separator: return;
  }
}

}  // namespace norvale::native_menu
