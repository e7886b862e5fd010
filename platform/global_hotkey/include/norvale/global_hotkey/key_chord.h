// The vocabulary of a global hot key: modifiers and physical keys.
//
// Keys are named by the W3C UI Events KeyboardEvent `code` value, which names
// a physical key position, not the character the current layout puts there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace norvale::global_hotkey {

enum class Modifier : std::uint8_t {
  Control = 1 << 0,
  Alt = 1 << 1,
  Shift = 1 << 2,
  Super = 1 << 3,
};

// A set over the four modifiers; order and repetition play no part.
class ModifierSet {
 public:
  constexpr ModifierSet() = default;
  constexpr ModifierSet(std::initializer_list<Modifier> modifiers) {
    for (Modifier m : modifiers) add(m);
  }

  constexpr void add(Modifier m) { bits_ |= static_cast<std::uint8_t>(m); }
  constexpr bool has(Modifier m) const { return (bits_ & static_cast<std::uint8_t>(m)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }

  friend constexpr bool operator==(ModifierSet, ModifierSet) = default;

 private:
  std::uint8_t bits_ = 0;
};

// Every key a chord can name, in the order: digits, letters, the named keys, F1 to F24.
// clang-format off
enum class Key : std::uint8_t {
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Tab, End, Home, Comma, Enter, Space, Period, Delete, PageUp,
  Insert, ArrowUp, PageDown, Backspace, ArrowLeft, ArrowDown, ArrowRight, Escape,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
};
// clang-format on

inline constexpr int key_count = static_cast<int>(Key::F24) + 1;

// Digit0 + n, KeyA + n, F1 + n: the caller keeps n in range.
constexpr Key digit_key(int n) { return static_cast<Key>(static_cast<int>(Key::Digit0) + n); }
constexpr Key letter_key(int n) { return static_cast<Key>(static_cast<int>(Key::KeyA) + n); }
constexpr Key function_key(int number) { return static_cast<Key>(static_cast<int>(Key::F1) + number - 1); }

// The UI Events `code` value of the key ("KeyA", "Digit1", "ArrowUp", "F13").
std::string_view key_code_name(Key key);

// A non-empty set of modifiers and exactly one key.
struct Chord {
  ModifierSet modifiers;
  Key key = Key::KeyA;

  friend bool operator==(const Chord&, const Chord&) = default;
};

}  // namespace norvale::global_hotkey
