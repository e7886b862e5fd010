// Keyboard shortcuts of menu items, written "Mod+Mod+Key" ("Cmd+,", "Ctrl+Shift+Z").
//
// The Command modifier of macOS becomes Ctrl: it is the key Linux desktop
// applications use for the same shortcuts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale::webview_extensions {

enum AcceleratorModifier : std::uint8_t {
  kModifierControl = 1 << 0,
  kModifierShift = 1 << 1,
  kModifierAlt = 1 << 2,
  kModifierSuper = 1 << 3,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // AcceleratorModifier bits
  std::string key;             // X keysym name: "comma", "q", "F5", "Return"

  // GTK's accelerator syntax: "<Control><Shift>z".
  std::string gtk_accelerator() const;
  bool operator==(const Accelerator&) const = default;
};

// Modifier and key names are matched without regard to ASCII case. A text that
// names no known key, repeats a modifier, or has no key gives nothing: the
// item then simply has no shortcut.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace norvale::webview_extensions
