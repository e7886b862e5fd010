// norvale-tray: the status-bar icon and its menu, driven by one JSON command
// per line on standard input, answering with one JSON event per line.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "app_event.h"
#include "command_execution.h"
#include "command_reader.h"
#include "forwarders.h"
#include "menu_registry.h"
#include "norvale/common/fatal.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/native_menu/native_menu.h"
#include "norvale/status_item/status_item.h"
#include "tray_event.h"

namespace norvale::tray {
namespace {

template <typename F>
void spawn_detached(F body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    exit_with_message(std::string("failed to spawn thread: ") + e.what(), 101);
  }
}

[[noreturn]] void run() {
  EventLoop loop;
  loop.set_activation_policy(event_loop::ActivationPolicy::Accessory);
  loop.set_dock_visibility(false);

  // From here on the reader may answer bad lines, even before "ready".
  spawn_detached([proxy = loop.create_proxy()]() mutable { read_commands(std::move(proxy)); });

  native_menu::Menu root;
  MenuRegistry registry(root);
  auto built = status_item::StatusItem::build({.menu = root, .tooltip = "norvale-tray"});
  if (!built) {
    emit(TrayEvent{TrayEvent::Error{std::nullopt, "failed to initialise tray icon: " + built.error()}});
    // The reader still runs: leave without destructors.
    _exit(1);
  }
  std::unique_ptr<status_item::StatusItem> item = std::move(*built);
  StatusItemTrayIcon tray(*item);

  spawn_detached([proxy = loop.create_proxy()]() mutable { forward_menu_events(std::move(proxy)); });
  spawn_detached([proxy = loop.create_proxy()]() mutable { forward_tray_events(std::move(proxy)); });

  emit(TrayEvent{TrayEvent::Ready{}});

  // The last signals and replies on the bus must leave before the process does.
  loop.add_exit_hook([&item] { item->flush(); });
  MainState state{tray, std::move(registry), {}};
  loop.run([&state](event_loop::LoopEvent<AppEvent> event, event_loop::ControlFlow& flow) {
    handle_app_event(std::move(event), flow, state);
  });
}

}  // namespace
}  // namespace norvale::tray

int main() {
  norvale::prepare_process();
  norvale::tray::run();
}
