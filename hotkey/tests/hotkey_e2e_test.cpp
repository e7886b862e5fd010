// norvale-os-hotkey as the core runs it, each test on a private Xvfb, the
// chord pressed through XTest by xdotool.
#include <gtest/gtest.h>

#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"

namespace {

using namespace std::chrono_literals;
using norvale::test::ChildOptions;
using norvale::test::ChildProcess;
using norvale::test::GuiSession;
using norvale::test::GuiSessionOptions;

// start_timeout covers launch up to the listening line and waits for exit; event_timeout covers
// one key action reaching the file.
constexpr auto start_timeout = 10000ms;
constexpr auto event_timeout = 5000ms;
// How long to watch for a rewrite that must not come. The program answers in
// well under a millisecond; this only has to outlast scheduling noise.
constexpr auto quiet_period = 400ms;

// The program path comes from the build through the NORVALE_HOTKEY_PROGRAM macro.
const std::string program = NORVALE_HOTKEY_PROGRAM;

using norvale::test::read_file;

// Nonempty and digits only: the fire file must hold a bare decimal timestamp with no newline.
bool is_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Counts completed rewrites of one file: every open-for-write that is closed again.
// The queue merges an event with an identical unread one before it, so two
// quick rewrites would count once; watching the opens as well keeps the
// close events apart.
class RewriteWatcher {
 public:
  // Watches the directory rather than the file, so the file need not exist yet. If inotify cannot
  // start, fd_ stays negative and ok() reports it.
  RewriteWatcher(const std::string& directory, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, directory.c_str(), IN_OPEN | IN_CLOSE_WRITE);
  }
  ~RewriteWatcher() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Reads whatever events are already queued without waiting, then returns the running total.
  int count() {
    drain(0ms);
    return count_;
  }
  // True once the count has reached `target`.
  bool wait_for_count(int target, std::chrono::milliseconds timeout) {
    // The time left is recomputed on each round, so several partial drains still end at one
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count_ < target) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      drain(left);
    }
    return true;
  }

 private:
  // Waits up to wait for the descriptor to become readable, then reads until the nonblocking read
  // returns nothing more. Each record is a fixed header followed by len name bytes, so the cursor
  // steps over both.
  void drain(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    // Aligned for inotify_event so the cast records can be read in place.
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // Only close-after-write of the watched name counts; events on the directory itself have
        // len zero and no name.
        if ((event->mask & IN_CLOSE_WRITE) && event->len > 0 && name_ == event->name) ++count_;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

// True while the child has not ended. Unlike ChildProcess::wait, this neither
// kills nor reaps it.
bool still_running(const ChildProcess& child) {
  siginfo_t info{};
  // WNOHANG returns at once, with si_pid zero while the child has not ended. WNOWAIT leaves it
  // waitable for ChildProcess to reap later. An error, such as a child already reaped, counts as
  // not running.
  if (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

// Sessions here start a display without a session bus.
GuiSessionOptions display_only() {
  GuiSessionOptions options;
  options.session_bus = false;
  return options;
}

// The first argument is always the program path, so usage lines show its file name. Standard input
// is not piped, and the caller's other options, such as env, pass through.
std::unique_ptr<ChildProcess> start_hotkey(const std::vector<std::string>& arguments,
                                           ChildOptions options = {}) {
  options.argv = {program};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.pipe_stdin = false;
  return std::make_unique<ChildProcess>(std::move(options));
}

class HotkeyProgramTest : public ::testing::Test {
 protected:
  // A display that failed to start stops each test here with the session's error.
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    fire_ = dir_.str() + "/fire";
  }

  // Starts the program and waits for its listening line.
  std::unique_ptr<ChildProcess> start_listening(const std::string& chord, const std::string& fire) {
    auto child = start_hotkey({"--fire", fire, "--chord", chord});
    auto line = child->read_stderr_line(start_timeout);
    // The listening line marks the chord as registered, so presses sent after it cannot be missed;
    // the chord must be echoed exactly as passed.
    EXPECT_EQ(line.value_or("<nothing>"), "[norvale-os-hotkey] listening: " + chord);
    return child;
  }

  void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(session_.run(argv), 0) << arguments.back();
  }
  void press_and_release(const std::string& keys) { xdotool({"key", "--delay", "0", keys}); }

  // Still running, and nothing more on either stream than what was read.
  void expect_quiet_and_running(ChildProcess& child) {
    EXPECT_TRUE(still_running(child)) << "the program ended";
    child.kill_now(SIGTERM);
    auto exit = child.wait(start_timeout);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->exited);  // ended by the signal, not by itself
    EXPECT_EQ(child.stdout_text(), "");
    EXPECT_EQ(child.stderr_text(), "");
  }

  // Each test gets its own display and scratch folder; fire_ is set from dir_ in SetUp.
  GuiSession session_{display_only()};
  norvale::test::ScratchFolder dir_{"hotkey-e2e"};
  std::string fire_;
};

TEST_F(HotkeyProgramTest, PressAndReleaseEachRewriteTheFileWithDigitsOnly) {
  // The older, longer content must stay untouched until the chord fires and then be replaced
  // whole.
  std::ofstream(fire_) << "an older, longer content left by someone else\n";
  // The watcher exists before the program starts, so no rewrite can slip past it.
  RewriteWatcher rewrites(dir_.str(), "fire");
  ASSERT_TRUE(rewrites.ok());
  auto child = start_listening("Ctrl+Alt+D", fire_);
  EXPECT_EQ(read_file(fire_), "an older, longer content left by someone else\n");

  // keydown alone is the press, and its rewrite must come without any release.
  xdotool({"keydown", "--delay", "0", "ctrl+alt+d"});
  ASSERT_TRUE(rewrites.wait_for_count(1, event_timeout));
  const std::string pressed = read_file(fire_);
  EXPECT_TRUE(is_digits(pressed)) << pressed;
  EXPECT_EQ(pressed.size(), 13u) << pressed;

  xdotool({"keyup", "--delay", "0", "ctrl+alt+d"});
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  const std::string released = read_file(fire_);
  EXPECT_TRUE(is_digits(released)) << released;
  EXPECT_EQ(released.size(), 13u);
  // The release timestamp must not be earlier than the press one, e.g. 1700000000123 then
  // 1700000000125.
  EXPECT_GE(std::stoull(released), std::stoull(pressed));

  // A third rewrite during the quiet period would mean a duplicate fire.
  std::this_thread::sleep_for(quiet_period);
  EXPECT_EQ(rewrites.count(), 2);
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, HeldChordRewritesOnceForThePressAndOnceForTheRelease) {
  RewriteWatcher rewrites(dir_.str(), "fire");
  auto child = start_listening("Ctrl+Alt+D", fire_);
  xdotool({"keydown", "--delay", "0", "ctrl+alt+d"});
  ASSERT_TRUE(rewrites.wait_for_count(1, event_timeout));
  // Past the server's auto-repeat delay (660 ms), repeats come at 25 Hz.
  std::this_thread::sleep_for(1500ms);
  // Auto-repeat while the chord is held must add no rewrites.
  EXPECT_EQ(rewrites.count(), 1);
  // xdotool lets the modifiers go before the key, as a hand often does.
  xdotool({"keyup", "--delay", "0", "ctrl+alt+d"});
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  std::this_thread::sleep_for(quiet_period);
  EXPECT_EQ(rewrites.count(), 2);
  expect_quiet_and_running(*child);
}

// Modifiers must match exactly: an extra Shift or Super, or a missing Ctrl or Alt, must not fire.
TEST_F(HotkeyProgramTest, ChordWithOtherModifiersDoesNotFire) {
  RewriteWatcher rewrites(dir_.str(), "fire");
  auto child = start_listening("Ctrl+Alt+D", fire_);
  press_and_release("ctrl+alt+shift+d");
  press_and_release("super+ctrl+alt+d");
  press_and_release("ctrl+d");
  press_and_release("alt+d");
  press_and_release("d");
  // The chord itself, last: its two rewrites show that the earlier presses
  // have been handled too.
  press_and_release("ctrl+alt+d");
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  std::this_thread::sleep_for(quiet_period);
  EXPECT_EQ(rewrites.count(), 2);
  expect_quiet_and_running(*child);
}

// Each toggle leaves its lock on, so the chord is pressed with both lock states set and must still
// fire.
TEST_F(HotkeyProgramTest, ChordFiresWithNumLockAndCapsLockOn) {
  RewriteWatcher rewrites(dir_.str(), "fire");
  auto child = start_listening("Ctrl+Alt+D", fire_);
  press_and_release("Num_Lock");
  press_and_release("Caps_Lock");
  press_and_release("ctrl+alt+d");
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, ChordStaysOnItsPhysicalKeyUnderAnotherLayout) {
  // The layout is switched before the program starts, so the chord is registered under the new
  // layout.
  ASSERT_EQ(session_.run({"setxkbmap", "-display", session_.display(), "fr"}), 0);
  RewriteWatcher rewrites(dir_.str(), "fire");
  auto child = start_listening("Ctrl+Alt+A", fire_);
  press_and_release("ctrl+alt+a");  // on AZERTY "a" sits where "q" is on QWERTY
  press_and_release("ctrl+alt+q");  // the KeyA position
  // A fire is one press rewrite plus one release rewrite, so a total of 2 means exactly one of the
  // two presses matched.
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  std::this_thread::sleep_for(quiet_period);
  EXPECT_EQ(rewrites.count(), 2);
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, BlanksAroundTheChordAreEchoedUnchanged) {
  RewriteWatcher rewrites(dir_.str(), "fire");
  // Spaces and a tab around the chord are accepted and come back unchanged in the listening line.
  auto child = start_listening("  Ctrl+Alt+D \t", fire_);
  press_and_release("ctrl+alt+d");
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, SecondInstanceOnTheSameChordExitsWithRegisterFailed) {
  auto first = start_listening("Ctrl+Alt+D", fire_);
  const std::string second_fire = dir_.str() + "/second";
  // The chord in lower case still names the held chord. The second run must fail to grab it, exit
  // with status 2 and never create its own fire file.
  auto second = start_hotkey({"--fire", second_fire, "--chord", "ctrl+alt+d"});
  auto exit = second->wait(start_timeout);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 2);
  EXPECT_EQ(second->stderr_text(),
            "[norvale-os-hotkey] register failed: registration failed for KeyD: another client "
            "already holds this chord\n");
  EXPECT_EQ(second->stdout_text(), "");
  EXPECT_FALSE(std::filesystem::exists(second_fire));

  // The first instance still owns the chord.
  RewriteWatcher rewrites(dir_.str(), "fire");
  press_and_release("ctrl+alt+d");
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  expect_quiet_and_running(*first);
}

TEST_F(HotkeyProgramTest, FirePathInMissingDirectoryLosesEventsUntilItExists) {
  const std::string missing = dir_.str() + "/later";
  // The fire path's directory does not exist yet. The press is lost, the directory is not created,
  // and the program keeps running.
  auto child = start_listening("Ctrl+Alt+D", missing + "/fire");
  press_and_release("ctrl+alt+d");
  std::this_thread::sleep_for(quiet_period);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(still_running(*child)) << "the program ended";

  // Once the directory exists, the next press and release are written; the watcher goes on the new
  // directory.
  ASSERT_TRUE(std::filesystem::create_directory(missing));
  RewriteWatcher rewrites(missing, "fire");
  press_and_release("ctrl+alt+d");
  ASSERT_TRUE(rewrites.wait_for_count(2, event_timeout));
  EXPECT_TRUE(is_digits(read_file(missing + "/fire")));
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, EmptyFirePathListensAndLosesEveryEventSilently) {
  // An empty fire path is accepted; each write fails and nothing reaches either stream.
  auto child = start_listening("Ctrl+Alt+D", "");
  press_and_release("ctrl+alt+d");
  std::this_thread::sleep_for(quiet_period);
  expect_quiet_and_running(*child);
}

TEST_F(HotkeyProgramTest, LosingTheDisplayEndsWithOwnStatusLineAndStatusOne) {
  RewriteWatcher rewrites(dir_.str(), "fire");
  auto child = start_listening("Ctrl+Alt+D", fire_);
  const std::string display = session_.display();
  // When the display ends, the program must exit by itself with status 1 and name the display it
  // lost, without touching the file.
  ASSERT_TRUE(session_.end_display());
  auto exit = child->wait(start_timeout);
  ASSERT_TRUE(exit) << "still running after its display went away";
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->status;
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(child->stderr_text(), "[norvale-os-hotkey] display connection lost: " + display + "\n");
  EXPECT_EQ(child->stdout_text(), "");
  EXPECT_EQ(rewrites.count(), 0);
}

// One early-exit run: arguments added after --fire, which DISPLAY to give, and the exact status
// and standard error expected.
struct EarlyExitCase {
  std::string name;
  std::vector<std::string> arguments;
  bool with_display;  // false: DISPLAY removed, or set to the value below
  std::optional<std::string> display;
  int status;
  std::string standard_error;  // exact
};

class HotkeyEarlyExitTest : public ::testing::Test {};

// Each case must end before listening, write nothing to standard output and never create the fire
// file. Unsupported chords give status 1 even with no display, so the chord is checked before the
// display is opened. Missing key codes give 2, like usage errors.
TEST_F(HotkeyEarlyExitTest, EachFailureWritesOneStatusLineAndItsStatus) {
  const std::string usage_tail =
      "Usage: norvale-os-hotkey [OPTIONS] --fire FIRE --chord CHORD\n"
      "Run with --help for more information.\n";
  const EarlyExitCase cases[] = {
      {"unsupported chord is reported before the display is tried",
       {"--chord", "Ctrl+Shift"},
       false,
       std::nullopt,
       1,
       "[norvale-os-hotkey] unsupported chord: Ctrl+Shift\n"},
      {"empty chord", {"--chord", ""}, false, std::nullopt, 1, "[norvale-os-hotkey] unsupported chord: \n"},
      {"unsupported chord keeps its blanks",
       {"--chord", " Ctrl+Esc "},
       true,
       std::nullopt,
       1,
       "[norvale-os-hotkey] unsupported chord:  Ctrl+Esc \n"},
      {"no display",
       {"--chord", "Ctrl+Alt+D"},
       false,
       std::nullopt,
       1,
       "[norvale-os-hotkey] manager init failed: no X display: DISPLAY is not set\n"},
      {"unreachable display",
       {"--chord", "Ctrl+Alt+D"},
       false,
       ":65003",
       1,
       "[norvale-os-hotkey] manager init failed: cannot open X display \":65003\"\n"},
      {"F21 has no key code",
       {"--chord", "Ctrl+F21"},
       true,
       std::nullopt,
       2,
       "[norvale-os-hotkey] register failed: no key code exists for F21\n"},
      {"F24 has no key code",
       {"--chord", "Alt+F24"},
       true,
       std::nullopt,
       2,
       "[norvale-os-hotkey] register failed: no key code exists for F24\n"},
      {"command line fault",
       {"--chord", "Ctrl+Alt+D", "--bogus"},
       true,
       std::nullopt,
       2,
       "The following argument was not expected: --bogus\n" + usage_tail},
  };
  // One display session is started on first need and shared by the cases that use it.
  std::optional<GuiSession> session;
  for (const EarlyExitCase& c : cases) {
    norvale::test::ScratchFolder dir{"hotkey-e2e"};
    const std::string fire = dir.str() + "/fire";
    ChildOptions options;
    if (c.with_display) {
      if (!session) session.emplace(display_only());
      ASSERT_TRUE(session->ok()) << session->error();
      options.env["DISPLAY"] = session->display();
    } else {
      // An empty optional removes DISPLAY from the child's environment; a value points it at an
      // address with no server.
      options.env["DISPLAY"] = c.display;
    }
    // A fresh fire path per case, so the absence check cannot see a file left by another case.
    std::vector<std::string> arguments = {"--fire", fire};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto child = start_hotkey(arguments, options);
    auto exit = child->wait(start_timeout);
    ASSERT_TRUE(exit) << c.name;
    EXPECT_TRUE(exit->exited) << c.name;
    EXPECT_EQ(exit->status, c.status) << c.name;
    EXPECT_EQ(child->stderr_text(), c.standard_error) << c.name;
    EXPECT_EQ(child->stdout_text(), "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(fire)) << c.name;
  }
}

TEST_F(HotkeyEarlyExitTest, HelpGoesToStandardOutputWithStatusZero) {
  ChildOptions options;
  options.env["DISPLAY"] = std::nullopt;
  // With DISPLAY removed and an invalid chord, help still wins and exits before either is checked.
  auto child = start_hotkey({"--chord", "not a chord", "-h"}, options);
  auto exit = child->wait(start_timeout);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(child->stderr_text(), "");
  EXPECT_EQ(child->stdout_text().rfind("Norvale global show-window hotkey helper\n", 0), 0u);
}

TEST_F(HotkeyEarlyExitTest, ClosedStandardStreamsDoNotStopTheStatusLine) {
  // With standard output closed, the program must still report on standard error.
  const std::string command =
      "exec 1>&- 0<&-; exec '" + program + "' --fire /nonexistent/fire --chord Ctrl+Shift";
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", command};
  options.pipe_stdin = false;
  ChildProcess child(options);
  auto exit = child.wait(start_timeout);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(child.stderr_text(), "[norvale-os-hotkey] unsupported chord: Ctrl+Shift\n");
}

}  // namespace
