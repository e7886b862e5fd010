// The shell's reading of menu descriptions ("app:setMenu"): the value model
// and the registry of item actions, as parse_menu_items builds them. Needs no
// display: nothing here reaches the toolkit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mac_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json description = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (description.is_discarded()) return 0;
  // The list is either the description itself or its "menus" member.
  const nlohmann::json* list = &description;
  if (description.is_object() && description.contains("menus")) list = &description["menus"];
  norvale::shell::MenuRegistry registry;
  auto entries = norvale::shell::parse_menu_items(*list, registry);
  if (!entries && entries.error().empty()) std::abort();
  for (const auto& [id, action] : registry)
    if (id.empty() || !action.args.is_array()) std::abort();
  return 0;
}
