/*
 * Two blocking loops, each meant for its own thread: each takes events from a native queue and
 * posts each one to the main event loop as an AppEvent.
 */
#include "forwarders.h"

#include "norvale/native_menu/native_menu.h"

namespace norvale::tray {

void forward_menu_events(EventLoopProxy proxy) {
  while (auto click = native_menu::menu_events().receive()) {
    if (!proxy.send_event(AppEvent{AppEvent::MenuClick{std::move(click->id)}})) return;
  }
}

void forward_tray_events(EventLoopProxy proxy) {
  while (auto mouse = status_item::mouse_events().receive()) {
    if (!proxy.send_event(AppEvent{AppEvent::TrayMouse{std::move(*mouse)}})) return;
  }
}

}  // namespace norvale::tray
