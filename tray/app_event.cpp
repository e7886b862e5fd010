/*
 * Turns each event the main loop delivers into effects on the main thread. Commands run against
 * the menu registry, tray icon and state icons and are answered with an ack or error event, menu
 * clicks are reported as clicks or check changes, and tray mouse events are filtered down to tray
 * click events, all through emit.
 */
#include "app_event.h"

#include "tray_event.h"

namespace norvale::tray {

using status_item::ButtonState;
using status_item::MouseButton;
using status_item::MouseEvent;

// Only a release counts for single clicks, so a press and release give one left or right event;
// double clicks are reported whatever the button or state.
std::optional<std::string> tray_click_button(const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::Click:
      if (event.state != ButtonState::Up) return std::nullopt;
      if (event.button == MouseButton::Left) return "left";
      if (event.button == MouseButton::Right) return "right";
      return std::nullopt;
    case MouseEvent::Kind::DoubleClick: return "double";
    case MouseEvent::Kind::Enter:
    case MouseEvent::Kind::Move:
    case MouseEvent::Kind::Leave: return std::nullopt;
  }
  // Reached only for a kind outside the listed enumerators.
  return std::nullopt;
}

namespace {

void handle_command(AppEvent::Command& command, event_loop::ControlFlow& flow, MainState& state) {
  // process consumes the command; a failure is reported under the id as it was read.
  Result<CommandOutcome> outcome =
      process(std::move(command.command), state.registry, state.tray, state.state_icons);
  if (!outcome) {
    emit(TrayEvent{TrayEvent::Error{std::move(command.cmd_id), outcome.error()}});
    return;
  }
  switch (*outcome) {
    case CommandOutcome::Ack: emit(TrayEvent{TrayEvent::Ack{std::move(command.cmd_id)}}); return;
    case CommandOutcome::Quit:
      // Whatever is queued behind "quit" is still handled before the loop stops.
      flow.set_exit(0);
      return;
  }
}

void handle_menu_click(const AppEvent::MenuClick& click, const MainState& state) {
  // The native menu flipped a check item before reporting the click, so this
  // is the state the click left.
  if (std::optional<bool> checked = state.registry.check_state(click.id)) {
    emit(TrayEvent{TrayEvent::Check{click.id, *checked}});
  } else {
    emit(TrayEvent{TrayEvent::Click{click.id}});
  }
}

}  // namespace

void handle_app_event(event_loop::LoopEvent<AppEvent> event, event_loop::ControlFlow& flow,
                      MainState& state) {
  // Wait is set first, so every event leaves the loop idle until the next one unless a quit
  // command sets exit afterward.
  flow.set_wait();
  auto* app_event = std::get_if<AppEvent>(&event);
  // Loop events other than AppEvent need nothing here.
  if (!app_event) return;
  if (auto* command = std::get_if<AppEvent::Command>(&app_event->value)) {
    handle_command(*command, flow, state);
  } else if (auto* click = std::get_if<AppEvent::MenuClick>(&app_event->value)) {
    handle_menu_click(*click, state);
  } else if (auto* mouse = std::get_if<AppEvent::TrayMouse>(&app_event->value)) {
    if (auto button = tray_click_button(mouse->event)) {
      emit(TrayEvent{TrayEvent::TrayClick{std::move(*button)}});
    }
  }
}

}  // namespace norvale::tray
