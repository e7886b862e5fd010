// The application menu, described in JSON by the core's pages, and its clicks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/common/result.h"
#include "norvale/webview/app.h"
#include "norvale/webview_extensions/menu.h"

namespace norvale::shell {

struct MenuAction {
  std::string channel;
  nlohmann::json args;  // always an array
};

using MenuRegistry = std::unordered_map<std::string, MenuAction>;

// A map behind its own mutex, created empty on first use.
template <typename Map>
struct SharedMap {
  std::mutex mutex;
  Map map;
};
template <typename Map>
std::unique_ptr<SharedMap<Map>> init_shared_map() {
  return std::make_unique<SharedMap<Map>>();
}

// Item id -> action of every plain item of the menu in the menu bar.
SharedMap<MenuRegistry>& menu_actions();

// Hands out "nv:1", "nv:2", ...: never reset, so a rebuilt menu gets new ids.
std::string next_menu_item_id();

// The title of a description: `label` when it is a text, else "".
std::string menu_label(const nlohmann::json& item);
// Doubles every "&", so that the menu's mnemonic rule shows it as written.
std::string escape_menu_label(std::string_view text);

// Reads a list of item descriptions into native entries, filling `registry`
// with the actions of the accepted plain items.
Result<std::vector<webview_extensions::MenuEntry>> parse_menu_items(const nlohmann::json& items,
                                                                    MenuRegistry& registry);

// Replaces the application menu and its registry with the menu that
// `description` gives; a description without entries changes nothing.
Status apply_menu_json(const webview::App& app, const nlohmann::json& description);

// The built-in menu: Norvale (About, Preferences, Hide, Hide Others, Show All,
// Quit) and Edit.
nlohmann::json default_menu_description();
Status install_default_menu(const webview::App& app);

// A click: sends "shell:" + the item's channel with its args to every page,
// while the window "main" exists. Main thread.
void on_menu_event(const webview::App& app, const std::string& menu_id);

}  // namespace norvale::shell
