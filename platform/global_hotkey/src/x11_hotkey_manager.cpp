// Global hot keys on X11: passive key grabs on the root window.
//
// A chord is one physical key plus modifiers. The key is found through its XKB
// key name, so a chord stays on the same key whatever layout is active. X also
// compares the lock modifiers (NumLock, CapsLock) when it matches a grab, so
// each chord is grabbed once per combination of them.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norvale/common/io.h"
#include "norvale/global_hotkey/hotkey_manager.h"
#include "norvale/x11/connection_loss.h"
#include "xkb_key_names.h"

// After our headers: Xlib defines Status as a macro.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

namespace norvale::global_hotkey {

namespace {

// Xlib reports protocol errors through one process-wide handler; the default
// one prints and exits, so ours only remembers the last error for the request
// that is being checked.
struct LastXError {
  bool seen = false;
  unsigned char code = 0;
};
LastXError last_x_error;

int remember_x_error(Display*, XErrorEvent* event) {
  last_x_error.seen = true;
  last_x_error.code = event->error_code;
  return 0;
}

struct Grab {
  unsigned int keycode = 0;
  unsigned int modifiers = 0;
  std::uint32_t identity = 0;
  bool pressed = false;  // between the press we reported and its release
};

unsigned int x_modifier_mask(ModifierSet modifiers) {
  unsigned int mask = 0;
  if (modifiers.has(Modifier::Control)) mask |= ControlMask;
  if (modifiers.has(Modifier::Alt)) mask |= Mod1Mask;
  if (modifiers.has(Modifier::Shift)) mask |= ShiftMask;
  if (modifiers.has(Modifier::Super)) mask |= Mod4Mask;
  return mask;
}

// The modifier bit that carries `keysym` (Num_Lock, Caps_Lock) in the current
// modifier map, or 0.
unsigned int modifier_mask_of(Display* display, KeySym keysym) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == keysym) {
        mask = 1u << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

std::string_view key_name_view(const char* name) {
  return std::string_view(name, strnlen(name, XkbKeyNameLength));
}

// The keycode that the keyboard gives the XKB key name, following the key
// aliases once; nothing when this keyboard has no such key.
std::optional<unsigned int> keycode_of_key_name(Display* display, std::string_view wanted) {
  XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return std::nullopt;
  std::optional<unsigned int> found;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) == Success &&
      keyboard->names != nullptr && keyboard->names->keys != nullptr) {
    auto lookup = [&](std::string_view name) -> std::optional<unsigned int> {
      for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        if (key_name_view(keyboard->names->keys[code].name) == name) return static_cast<unsigned int>(code);
      }
      return std::nullopt;
    };
    found = lookup(wanted);
    for (int i = 0; !found && i < keyboard->names->num_key_aliases; ++i) {
      const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
      if (key_name_view(alias.alias) == wanted) found = lookup(key_name_view(alias.real));
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

std::string x_error_text(Display* display, unsigned char code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

}  // namespace

class HotkeyManager {
 public:
  explicit HotkeyManager(Display* display) : display_(display) {}
  ~HotkeyManager() { XCloseDisplay(display_); }

  Result<void> start();
  Result<std::uint32_t> grab(const Chord& chord);
  Result<HotkeyEvent> next_event(std::optional<std::chrono::milliseconds> timeout);

 private:
  std::optional<HotkeyEvent> translate(XEvent& event);
  std::vector<unsigned int> lock_variants() const;

  Display* display_;
  Window root_ = 0;
  unsigned int num_lock_mask_ = 0;
  unsigned int caps_lock_mask_ = 0;
  std::uint32_t next_identity_ = 1;
  std::vector<Grab> grabs_;
};

void HotkeyManagerDeleter::operator()(HotkeyManager* manager) const { delete manager; }

Result<void> HotkeyManager::start() {
  int opcode = 0, event_base = 0, error_base = 0;
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(display_, &opcode, &event_base, &error_base, &major, &minor))
    return Error{"the X server has no usable XKEYBOARD extension"};
  // Without this, a held key reaches us as release/press pairs that look like
  // real ones; with it, as repeated presses without releases, which the grab
  // state below drops.
  Bool supported = False;
  if (!XkbSetDetectableAutoRepeat(display_, True, &supported) || !supported)
    return Error{"the X server cannot report key repeats without releases (XKB detectable auto-repeat)"};

  root_ = DefaultRootWindow(display_);
  num_lock_mask_ = modifier_mask_of(display_, XK_Num_Lock);
  caps_lock_mask_ = modifier_mask_of(display_, XK_Caps_Lock);
  if (caps_lock_mask_ == 0) caps_lock_mask_ = LockMask;
  return {};
}

std::vector<unsigned int> HotkeyManager::lock_variants() const {
  std::vector<unsigned int> variants;
  for (unsigned int mask : {0u, num_lock_mask_, caps_lock_mask_, num_lock_mask_ | caps_lock_mask_}) {
    bool known = false;
    for (unsigned int v : variants) known = known || v == mask;
    if (!known) variants.push_back(mask);
  }
  return variants;
}

Result<std::uint32_t> HotkeyManager::grab(const Chord& chord) {
  const std::string code_name(key_code_name(chord.key));
  const int key_index = static_cast<int>(chord.key);
  // The chord vocabulary follows a keyboard whose function keys end at F20;
  // F21 to F24 are refused the same way everywhere.
  if (key_index >= static_cast<int>(Key::F21)) return Error{"no key code exists for " + code_name};

  const std::string_view xkb_name = xkb_key_name(chord.key);
  const std::optional<unsigned int> keycode = keycode_of_key_name(display_, xkb_name);
  if (!keycode)
    return Error{"no key code exists for " + code_name + " on this keyboard (XKB key <" +
                 std::string(xkb_name) + ">)"};

  const unsigned int modifiers = x_modifier_mask(chord.modifiers);
  std::vector<unsigned int> grabbed;
  for (unsigned int locks : lock_variants()) {
    last_x_error = {};
    XGrabKey(display_, static_cast<int>(*keycode), modifiers | locks, root_, False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
    if (!last_x_error.seen) {
      grabbed.push_back(locks);
      continue;
    }
    const unsigned char code = last_x_error.code;
    for (unsigned int done : grabbed)
      XUngrabKey(display_, static_cast<int>(*keycode), modifiers | done, root_);
    XSync(display_, False);
    last_x_error = {};
    if (code == BadAccess)
      return Error{"registration failed for " + code_name + ": another client already holds this chord"};
    return Error{"registration failed for " + code_name + ": " + x_error_text(display_, code)};
  }

  const std::uint32_t identity = next_identity_++;
  grabs_.push_back(Grab{*keycode, modifiers, identity, false});
  return identity;
}

std::optional<HotkeyEvent> HotkeyManager::translate(XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
  const XKeyEvent& key = event.xkey;
  const unsigned int locks = num_lock_mask_ | caps_lock_mask_;
  const unsigned int modifiers =
      key.state & ~locks &
      (ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
  for (Grab& grab : grabs_) {
    if (grab.keycode != key.keycode) continue;
    if (event.type == KeyPress) {
      if (modifiers != grab.modifiers) continue;
      if (grab.pressed) return std::nullopt;  // auto-repeat while held
      grab.pressed = true;
      return HotkeyEvent{grab.identity, HotkeyState::Pressed};
    }
    // The modifiers may already be up when the key comes up, so a release
    // belongs to the chord by its keycode alone.
    if (!grab.pressed) continue;
    grab.pressed = false;
    return HotkeyEvent{grab.identity, HotkeyState::Released};
  }
  return std::nullopt;
}

Result<HotkeyEvent> HotkeyManager::next_event(std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  for (;;) {
    if (timeout) {
      while (XPending(display_) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Error{"timed out waiting for a hot-key event"};
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        const int ready = poll(&connection, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return Error{"waiting for X events failed: " + errno_text(errno)};
      }
    }
    XEvent event;
    XNextEvent(display_, &event);
    if (std::optional<HotkeyEvent> hotkey = translate(event)) return *hotkey;
  }
}

void on_display_lost(std::function<void(std::string_view display)> lost) {
  x11::on_connection_lost(std::move(lost));
}

Result<HotkeyManagerPtr> create_hotkey_manager() {
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') return Error{"no X display: DISPLAY is not set"};
  XSetErrorHandler(remember_x_error);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Error{std::string("cannot open X display \"") + display_name + "\""};
  HotkeyManagerPtr manager(new HotkeyManager(display));
  if (Result<void> started = manager->start(); !started) return started.take_error();
  return manager;
}

Result<std::uint32_t> register_chord(HotkeyManager& manager, const Chord& chord) {
  return manager.grab(chord);
}

Result<HotkeyEvent> next_hotkey_event(HotkeyManager& manager) { return manager.next_event(std::nullopt); }

Result<HotkeyEvent> next_hotkey_event(HotkeyManager& manager, std::chrono::milliseconds timeout) {
  return manager.next_event(timeout);
}

}  // namespace norvale::global_hotkey
