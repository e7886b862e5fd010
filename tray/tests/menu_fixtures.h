// Big menus for the tests and benchmarks that load them into norvale-tray.
#pragma once

#include <string>

namespace norvale::tray::test {

// A "set_menu" line (with "cmd_id" "menu", no line feed) of `submenus`
// submenus of 99 items each, every third a check item: 100 items per submenu,
// the submenu counted. Item `i` of submenu `s` has the id "s.i" and the title
// "Item s.i".
inline std::string big_menu_line(int submenus) {
  std::string out = R"({"cmd_id":"menu","action":"set_menu","items":[)";
  for (int s = 0; s < submenus; ++s) {
    if (s) out += ',';
    out += R"({"type":"submenu","id":"s)" + std::to_string(s) + R"(","title":"Submenu )" + std::to_string(s) +
           R"(","items":[)";
    for (int i = 0; i < 99; ++i) {
      std::string id = std::to_string(s) + "." + std::to_string(i);
      if (i) out += ',';
      out += R"({"type":")" + std::string(i % 3 == 0 ? "check" : "item") + R"(","id":")" + id +
             R"(","title":"Item )" + id + "\"}";
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace norvale::tray::test
