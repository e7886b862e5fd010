// The X11 hot-key manager against a private Xvfb, driven through XTest by xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "norvale/global_hotkey/hotkey_manager.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/scratch_folder.h"

// After our headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace norvale::global_hotkey {
namespace {

using namespace std::chrono_literals;

// Bounds every wait for an event, so a chord that never fires fails its test after five seconds
// instead of blocking the run.
constexpr auto event_timeout = 5000ms;

// Hot keys need only the X display, so the session is started without a session bus.
norvale::test::GuiSessionOptions display_only() {
  norvale::test::GuiSessionOptions options;
  options.session_bus = false;
  return options;
}

class HotkeyManagerTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps gtest from running the test body, so the bodies dereference
  // manager_ without checking it.
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    auto created = create_hotkey_manager();
    ASSERT_TRUE(created.ok()) << created.error();
    manager_ = std::move(*created);
  }

  // On failure this records a non-fatal error and returns 0, which the manager never hands out
  // because it numbers identities from 1, so later expectations report mismatches instead of
  // passing by accident.
  std::uint32_t must_register(Chord chord) {
    auto identity = register_chord(*manager_, chord);
    EXPECT_TRUE(identity.ok()) << key_code_name(chord.key) << ": " << identity.error();
    return identity.value_or(0u);
  }

  // xdotool key: press and release with the modifiers, no delay between events.
  void press(const std::string& keys) {
    // ASSERT in a void helper returns only from the helper; the calling test carries on after a
    // failed xdotool run.
    ASSERT_EQ(session_.run({"xdotool", "key", "--delay", "0", keys}), 0) << keys;
  }

  // Each call consumes exactly one event, in arrival order, so a test must expect every event its
  // presses produce, in the order they were pressed.
  void expect_event(std::uint32_t identity, HotkeyState state, const std::string& what) {
    auto event = next_hotkey_event(*manager_, event_timeout);
    ASSERT_TRUE(event.ok()) << what << ": " << event.error();
    EXPECT_EQ(event->identity, identity) << what;
    EXPECT_EQ(event->state, state) << what;
  }

  // One xdotool `key` call produces these two events: the press, then its release.
  void expect_press_and_release(std::uint32_t identity, const std::string& what) {
    expect_event(identity, HotkeyState::Pressed, what + " (press)");
    expect_event(identity, HotkeyState::Released, what + " (release)");
  }

  // Declared before manager_, so the session is built first and destroyed last, after the manager
  // has closed its display connection.
  norvale::test::GuiSession session_{display_only()};
  HotkeyManagerPtr manager_;
};

// The chord modifiers used by most tests.
const ModifierSet ctrl_alt{Modifier::Control, Modifier::Alt};

// Pairs a chord key with the keysym xdotool is given to press that same physical key.
struct KeyAndKeysym {
  Key key;
  std::string keysym;  // what the US layout of Xvfb puts on that key
};

// Covers 65 of the key_count keys: 10 digits, 26 letters, the 17 named keys and F1 to F12; F13 to
// F24 are not in this list.
std::vector<KeyAndKeysym> keys_with_us_keysyms() {
  std::vector<KeyAndKeysym> keys;
  // For example, n = 0 gives Digit0 with keysym "0".
  for (int n = 0; n < 10; ++n) keys.push_back({digit_key(n), std::to_string(n)});
  // For example, n = 3 gives KeyD with keysym "d".
  for (int n = 0; n < 26; ++n) keys.push_back({letter_key(n), std::string(1, static_cast<char>('a' + n))});
  const KeyAndKeysym named[] = {
      {Key::Tab, "Tab"},
      {Key::End, "End"},
      {Key::Home, "Home"},
      {Key::Comma, "comma"},
      {Key::Enter, "Return"},
      {Key::Space, "space"},
      {Key::Period, "period"},
      {Key::Delete, "Delete"},
      {Key::PageUp, "Prior"},
      {Key::Insert, "Insert"},
      {Key::ArrowUp, "Up"},
      {Key::PageDown, "Next"},
      {Key::Backspace, "BackSpace"},
      {Key::ArrowLeft, "Left"},
      {Key::ArrowDown, "Down"},
      {Key::ArrowRight, "Right"},
      {Key::Escape, "Escape"},
  };
  keys.insert(keys.end(), std::begin(named), std::end(named));
  // function_key counts from 1, so n = 1 is F1 and n = 12 is F12.
  for (int n = 1; n <= 12; ++n) keys.push_back({function_key(n), "F" + std::to_string(n)});
  return keys;
}

TEST_F(HotkeyManagerTest, EveryKeyFiresOnItsOwnPhysicalKey) {
  // Control+Shift rather than Control+Alt: the X keymap binds Control+Alt+F1
  // to F12 to console switching, and the server keeps those presses.
  const ModifierSet ctrl_shift{Modifier::Control, Modifier::Shift};
  const auto keys = keys_with_us_keysyms();
  std::vector<std::uint32_t> identities;
  // Every key is registered before any is pressed; because translate reports the first grab with a
  // matching keycode, a key that resolved to another key's keycode shows up as the wrong identity.
  for (const auto& k : keys) identities.push_back(must_register({ctrl_shift, k.key}));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    press("ctrl+shift+" + keys[i].keysym);
    expect_press_and_release(identities[i], keys[i].keysym);
  }
}

// F21 to F24 are refused before any keyboard lookup, so their error is exactly the short text,
// without the XKB part that the missing-key error adds.
TEST_F(HotkeyManagerTest, F13ToF20RegisterAndF21ToF24AreRefusedByName) {
  for (int n = 13; n <= 20; ++n) must_register({ctrl_alt, function_key(n)});
  for (int n = 21; n <= 24; ++n) {
    auto refused = register_chord(*manager_, {ctrl_alt, function_key(n)});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no key code exists for F" + std::to_string(n));
  }
}

TEST_F(HotkeyManagerTest, KeyMissingFromTheKeyboardIsRefused) {
  // Upload a keymap without the F13 position.
  std::string keymap;
  // Dumps the server's current keymap as XKB text into `keymap`.
  ASSERT_EQ(session_.run({"xkbcomp", "-xkb", session_.display(), "-"}, &keymap), 0);
  std::string without_fk13;
  for (std::size_t start = 0; start < keymap.size();) {
    std::size_t end = keymap.find('\n', start);
    if (end == std::string::npos) end = keymap.size();
    std::string line = keymap.substr(start, end - start);
    // Keeps every line except those that mention <FK13>, so the uploaded keymap has no key at that
    // position.
    if (line.find("<FK13>") == std::string::npos) without_fk13 += line + "\n";
    start = end + 1;
  }
  const norvale::test::ScratchFolder folder("keymap");
  const std::string path = (folder / "no-fk13.xkb").string();
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(without_fk13.c_str(), file);
  std::fclose(file);
  // Uploads the edited keymap; -w0 keeps xkbcomp from printing warnings.
  ASSERT_EQ(session_.run({"xkbcomp", "-w0", path, session_.display()}), 0);
  std::remove(path.c_str());

  // A fresh manager reads the new keymap.
  auto manager = create_hotkey_manager();
  ASSERT_TRUE(manager.ok()) << manager.error();
  // Only substrings are checked, since this message also names the XKB key.
  auto refused = register_chord(**manager, {ctrl_alt, Key::F13});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("F13"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("no key code"), std::string::npos) << refused.error();
}

// With the grab on Control+Alt only, X does not deliver presses whose modifiers differ from it,
// whether extra or missing.
TEST_F(HotkeyManagerTest, ChordWithExtraModifierDoesNotFire) {
  const std::uint32_t d = must_register({ctrl_alt, Key::KeyD});
  const std::uint32_t e = must_register({ctrl_alt, Key::KeyE});
  press("ctrl+alt+shift+d");
  press("super+ctrl+alt+d");
  press("ctrl+d");
  press("ctrl+alt+e");
  // Events arrive in order, so anything the first three had fired would come first.
  expect_press_and_release(e, "ctrl+alt+e");
  // D still fires afterwards, so the unmatched presses left its registration intact.
  press("ctrl+alt+d");
  expect_press_and_release(d, "ctrl+alt+d");
}

// Passes only when the keys xdotool uses for alt and super set Mod1 and Mod4, the masks that
// x_modifier_mask grabs for Alt and Super.
TEST_F(HotkeyManagerTest, ModifierAliasesAndSuperMapToTheirMasks) {
  const std::uint32_t shift_super = must_register({{Modifier::Shift, Modifier::Super}, Key::KeyK});
  const std::uint32_t all =
      must_register({{Modifier::Control, Modifier::Alt, Modifier::Shift, Modifier::Super}, Key::Digit5});
  press("shift+super+k");
  expect_press_and_release(shift_super, "shift+super+k");
  press("ctrl+alt+shift+super+5");
  expect_press_and_release(all, "ctrl+alt+shift+super+5");
}

// Num_Lock and Caps_Lock toggle, so the presses go through NumLock on, then both on, then CapsLock
// only: three of the four lock variants that grab registers.
TEST_F(HotkeyManagerTest, ChordFiresWithNumLockAndCapsLockOn) {
  const std::uint32_t d = must_register({ctrl_alt, Key::KeyD});
  press("Num_Lock");
  press("ctrl+alt+d");
  expect_press_and_release(d, "with NumLock");
  press("Caps_Lock");
  press("ctrl+alt+d");
  expect_press_and_release(d, "with NumLock and CapsLock");
  press("Num_Lock");
  press("ctrl+alt+d");
  expect_press_and_release(d, "with CapsLock");
}

TEST_F(HotkeyManagerTest, HeldChordReportsOnePressAndOneRelease) {
  const std::uint32_t d = must_register({ctrl_alt, Key::KeyD});
  // keydown leaves Control, Alt and D held until the keyup below.
  ASSERT_EQ(session_.run({"xdotool", "keydown", "--delay", "0", "ctrl+alt+d"}), 0);
  expect_event(d, HotkeyState::Pressed, "keydown");
  // Long enough for the server's auto-repeat (660 ms delay, then 25 Hz) to send repeats.
  std::this_thread::sleep_for(1500ms);
  // D comes up before the modifiers, so they are still down at its release.
  ASSERT_EQ(session_.run({"xdotool", "keyup", "--delay", "0", "d", "alt", "ctrl"}), 0);
  expect_event(d, HotkeyState::Released, "keyup after holding");
  // A normal press after the hold fires again, so the release cleared the grab's pressed state.
  press("ctrl+alt+d");
  expect_press_and_release(d, "next press");
}

// A layout that moves characters off the US keys, with the keysyms xdotool must send to reach the
// US "a" and "q" positions.
struct LayoutCase {
  std::string layout;
  std::string keysym_on_ac01;  // what the layout puts on the US "a" key
  std::string keysym_on_ad01;  // and on the US "q" key
};

class HotkeyLayoutTest : public HotkeyManagerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(HotkeyLayoutTest, ChordStaysOnThePhysicalKey) {
  // Switches the display's layout before a manager is made for it.
  ASSERT_EQ(session_.run({"setxkbmap", "-display", session_.display(), GetParam().layout}), 0);
  auto manager = create_hotkey_manager();
  ASSERT_TRUE(manager.ok()) << manager.error();
  // Assigning destroys the fixture's first manager, which closes its display connection.
  manager_ = std::move(*manager);
  const std::uint32_t a = must_register({ctrl_alt, Key::KeyA});
  const std::uint32_t q = must_register({ctrl_alt, Key::KeyQ});
  // xdotool looks the keysym up in the new layout, so for "fr" pressing q reaches the AC01 key and
  // must fire KeyA's identity.
  press("ctrl+alt+" + GetParam().keysym_on_ac01);
  expect_press_and_release(a, GetParam().keysym_on_ac01);
  press("ctrl+alt+" + GetParam().keysym_on_ad01);
  expect_press_and_release(q, GetParam().keysym_on_ad01);
}

// The third argument names each instance after its layout, such as "fr" or "ru".
INSTANTIATE_TEST_SUITE_P(Layouts, HotkeyLayoutTest,
                         ::testing::Values(LayoutCase{"fr", "q", "a"},
                                           LayoutCase{"ru", "Cyrillic_ef", "Cyrillic_shorti"}),
                         [](const auto& info) { return info.param.layout; });

// Grabs of our own, beside the manager's, to stand for another client.
class OtherClient {
 public:
  // A connection of its own makes its grabs come from a client other than the manager.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  // True when the server accepted the grab.
  bool grab(KeySym keysym, unsigned int modifiers) {
    // Static because the error handler is a captureless lambda, which converts to the function
    // pointer XSetErrorHandler takes and can reach only statics.
    static bool failed;
    failed = false;
    // Replaces the process-wide handler just for this grab; XSync makes any error arrive before
    // the previous handler, the manager's own once one exists, is put back.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return failed = true, 0; });
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !failed;
  }

 private:
  Display* display_;
};

TEST_F(HotkeyManagerTest, ChordHeldByAnotherClientIsRefusedAndLeavesNoGrabBehind) {
  OtherClient other;
  ASSERT_TRUE(other.ok());
  // The other client holds only the NumLock variant (Mod2 in Xvfb's map), so
  // the plain variant succeeds first and must be given back.
  ASSERT_TRUE(other.grab(XK_d, ControlMask | Mod1Mask | Mod2Mask));
  // The manager grabs the plain variant first, then gets BadAccess on the NumLock variant and must
  // ungrab the plain one.
  auto refused = register_chord(*manager_, {ctrl_alt, Key::KeyD});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "registration failed for KeyD: another client already holds this chord");
  // The other client can now take the plain variant, which shows the manager gave it back.
  EXPECT_TRUE(other.grab(XK_d, ControlMask | Mod1Mask));
}

TEST_F(HotkeyManagerTest, SecondManagerOnTheSameChordIsRefused) {
  must_register({ctrl_alt, Key::KeyD});
  // A second manager opens its own connection, so the server treats it as a separate client.
  auto second = create_hotkey_manager();
  ASSERT_TRUE(second.ok()) << second.error();
  // The server refuses this grab because the first manager's connection holds the same chord.
  auto refused = register_chord(**second, {ctrl_alt, Key::KeyD});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("KeyD"), std::string::npos);
}

struct NoDisplayCase {
  const char* name;
  const char* display;  // nullptr: unset
  std::string error;
};

// Each case sets or clears DISPLAY for the whole process before a manager is created.
TEST(HotkeyManagerWithoutDisplay, CreationFailsWithTheReason) {
  const NoDisplayCase cases[] = {
      {"unset", nullptr, "no X display: DISPLAY is not set"},
      {"empty", "", "no X display: DISPLAY is not set"},
      {"no server", ":65001", "cannot open X display \":65001\""},
  };
  for (const auto& c : cases) {
    // setenv with overwrite 1 replaces any DISPLAY left by the previous case.
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    auto manager = create_hotkey_manager();
    ASSERT_FALSE(manager.ok()) << c.name;
    EXPECT_EQ(manager.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace norvale::global_hotkey
