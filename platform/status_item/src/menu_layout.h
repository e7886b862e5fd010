// com.canonical.dbusmenu's wire form of menu items, their properties and
// layouts, built from plain copies of the items. The tree belongs to the main
// thread; a large answer is copied there, which is quick, and built and sent
// on another thread, which is the slow part.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "norvale/native_menu/native_menu.h"

namespace norvale::status_item {

// One menu object as the bus shows it.
struct ItemCopy {
  std::int32_t id = 0;  // its bus id: 0 for the shown root
  native_menu::NodeKind kind = native_menu::NodeKind::Item;
  std::string text;  // as the tree holds it
  bool enabled = true;
  bool checked = false;
  // Layouts only: how many whole subtrees follow it in the copy as its
  // children (none past the depth asked for).
  std::uint32_t children = 0;
};

ItemCopy copy_item(const native_menu::Node& node, std::int32_t bus_id);

// The property names a caller asked for; none asks for every property.
class PropertyNames {
 public:
  explicit PropertyNames(const gchar* const* names);
  bool wanted(const char* name) const;

 private:
  std::vector<std::string> names_;
};

// a{sv}: the item's properties that `names` asks for. Floating.
GVariant* item_properties(const ItemCopy& item, const PropertyNames& names);

// (ia{sv}av) of a subtree copied in pre-order, its top first (see
// `copy_layout`). Floating.
GVariant* item_layout(const std::vector<ItemCopy>& items, const PropertyNames& names);

// `top` and its descendants down to `depth` levels below it (-1: all), in
// pre-order; `bus_id` names each object on the bus.
template <typename BusId>
std::vector<ItemCopy> copy_layout(const native_menu::Node& top, int depth, BusId bus_id) {
  std::vector<ItemCopy> items;
  // Depth first with an explicit stack: each entry is an object still to be
  // copied and how many levels below it are wanted.
  std::vector<std::pair<const native_menu::Node*, int>> waiting{{&top, depth}};
  while (!waiting.empty()) {
    auto [node, levels] = waiting.back();
    waiting.pop_back();
    ItemCopy& copy = items.emplace_back(copy_item(*node, bus_id(*node)));
    if (levels == 0) continue;
    const auto& children = node->children();
    copy.children = static_cast<std::uint32_t>(children.size());
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      waiting.emplace_back(child->get(), levels < 0 ? -1 : levels - 1);
    }
  }
  return items;
}

}  // namespace norvale::status_item
