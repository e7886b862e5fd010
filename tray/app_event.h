// AppEvent: the one message the reader and the forwarders post to the main
// thread, and the main thread's handler of it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "command_execution.h"
#include "command_validation.h"
#include "menu_registry.h"
#include "norvale/event_loop/event_loop.h"
#include "norvale/status_item/status_item.h"

namespace norvale::tray {

struct AppEvent {
  // A validated command; `cmd_id` as read, before validation.
  struct Command {
    std::optional<std::string> cmd_id;
    ProcessedCommand command;
  };
  // A click on a menu item, by the item's id.
  struct MenuClick {
    std::string id;
  };
  // A mouse event on the tray icon, unfiltered.
  struct TrayMouse {
    status_item::MouseEvent event;
  };

  std::variant<Command, MenuClick, TrayMouse> value;
};

using EventLoop = event_loop::EventLoop<AppEvent>;
using EventLoopProxy = event_loop::EventLoopProxy<AppEvent>;

// Everything the main thread owns once the loop runs; no other thread touches it.
struct MainState {
  TrayIcon& tray;
  MenuRegistry registry;
  StateIcons state_icons;
};

// The "button" of the "tray_click" event a mouse event is reported as: left and
// right releases and double clicks; nothing for presses, middle clicks and
// pointer movements.
std::optional<std::string> tray_click_button(const status_item::MouseEvent& event);

// Main thread: executes commands and reports clicks, for every event the loop
// delivers.
void handle_app_event(event_loop::LoopEvent<AppEvent> event, event_loop::ControlFlow& flow, MainState& state);

}  // namespace norvale::tray
