// A system-wide hot-key service: register chords, then wait for their presses
// and releases.
//
// Everything runs on the thread that created the manager; the manager is not
// shared between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "norvale/common/result.h"
#include "norvale/global_hotkey/key_chord.h"

namespace norvale::global_hotkey {

class HotkeyManager;

struct HotkeyManagerDeleter {
  void operator()(HotkeyManager* manager) const;
};
using HotkeyManagerPtr = std::unique_ptr<HotkeyManager, HotkeyManagerDeleter>;

enum class HotkeyState { Pressed, Released };

struct HotkeyEvent {
  std::uint32_t identity = 0;  // what register_chord returned for the chord
  HotkeyState state = HotkeyState::Pressed;
};

// Says how the process ends when the display it listens on goes away (the X
// server ends): `lost` gets the display's name and must end the process, since
// no call of the service can return from there. Set it before the manager is
// created; without it, Xlib prints its own message and exits with status 1.
void on_display_lost(std::function<void(std::string_view display)> lost);

// Connects to the hot-key service. The error text says why it cannot start.
Result<HotkeyManagerPtr> create_hotkey_manager();

// Registers `chord` system-wide until the process ends and returns the identity
// that its events carry. Fails without touching anything when another client
// already owns the chord or the key does not exist on this keyboard.
Result<std::uint32_t> register_chord(HotkeyManager& manager, const Chord& chord);

// Waits without limit for the next press or release of a registered chord.
// A chord held down fires once: repeats while it is held are not reported.
Result<HotkeyEvent> next_hotkey_event(HotkeyManager& manager);

// The same, giving up with an error after `timeout`.
Result<HotkeyEvent> next_hotkey_event(HotkeyManager& manager, std::chrono::milliseconds timeout);

}  // namespace norvale::global_hotkey
