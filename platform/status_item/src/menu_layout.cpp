#include "menu_layout.h"

#include <cstring>

#include "bus_text.h"

namespace norvale::status_item {

using native_menu::NodeKind;

namespace {

// dbusmenu labels mark a mnemonic with "_"; a literal one is doubled.
std::string menu_label(const std::string& text) {
  std::string label;
  for (char c : bus_text(text)) {
    if (c == '_') label.push_back('_');
    label.push_back(c);
  }
  return label;
}

}  // namespace

ItemCopy copy_item(const native_menu::Node& node, std::int32_t bus_id) {
  return {bus_id, node.kind(), node.text(), node.enabled(), node.checked(), 0};
}

PropertyNames::PropertyNames(const gchar* const* names) {
  for (auto n = names; n && *n; ++n) names_.emplace_back(*n);
}

bool PropertyNames::wanted(const char* name) const {
  if (names_.empty()) return true;
  for (const auto& n : names_) {
    if (n == name) return true;
  }
  return false;
}

GVariant* item_properties(const ItemCopy& item, const PropertyNames& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Values are made only when asked for.
  auto add = [&](const char* name, auto make) {
    if (names.wanted(name)) g_variant_builder_add(&builder, "{sv}", name, make());
  };
  auto label = [&] { return g_variant_new_string(menu_label(item.text).c_str()); };
  auto enabled = [&] { return g_variant_new_boolean(item.enabled); };
  auto submenu = [] { return g_variant_new_string("submenu"); };
  switch (item.kind) {
    case NodeKind::Separator: add("type", [] { return g_variant_new_string("separator"); }); break;
    case NodeKind::Root: add("children-display", submenu); break;
    case NodeKind::Submenu:
      add("label", label);
      add("enabled", enabled);
      add("children-display", submenu);
      break;
    case NodeKind::Item:
      add("label", label);
      add("enabled", enabled);
      break;
    case NodeKind::Check:
      add("label", label);
      add("enabled", enabled);
      add("toggle-type", [] { return g_variant_new_string("checkmark"); });
      add("toggle-state", [&] { return g_variant_new_int32(item.checked ? 1 : 0); });
      break;
  }
  return g_variant_builder_end(&builder);
}

GVariant* item_layout(const std::vector<ItemCopy>& items, const PropertyNames& names) {
  if (items.empty()) return nullptr;
  // One builder, opened and closed along the pre-order copy: no recursion,
  // however deep the menu.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("(ia{sv}av)"));
  // Children still to be closed at each open level.
  std::vector<std::uint32_t> open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemCopy& item = items[i];
    if (i > 0) {
      g_variant_builder_open(&builder, G_VARIANT_TYPE_VARIANT);
      g_variant_builder_open(&builder, G_VARIANT_TYPE("(ia{sv}av)"));
    }
    g_variant_builder_add(&builder, "i", item.id);
    g_variant_builder_add_value(&builder, item_properties(item, names));
    g_variant_builder_open(&builder, G_VARIANT_TYPE("av"));
    open.push_back(item.children);
    // Close every level whose children are all written.
    while (!open.empty() && open.back() == 0) {
      open.pop_back();
      g_variant_builder_close(&builder);  // av
      if (open.empty()) break;            // the top's own tuple is ended below
      g_variant_builder_close(&builder);  // (ia{sv}av)
      g_variant_builder_close(&builder);  // v
      --open.back();
    }
  }
  return g_variant_builder_end(&builder);
}

}  // namespace norvale::status_item
