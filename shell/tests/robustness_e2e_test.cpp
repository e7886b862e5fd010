// norvale-shell against what pages, launchers and desktops do to it: hostile
// requests, requests at the same moment, a launcher that goes first, a page
// process that dies, and a clipboard that must outlive the shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "norvale/test_support/fake_desktop.h"
#include "norvale/test_support/files.h"
#include "norvale/test_support/processes.h"
#include "norvale/test_support/scratch_folder.h"
#include "norvale/test_support/wait.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

using norvale::test::parent_of;
using norvale::test::read_file;

// Processes below `ancestor` whose command is `name`.
std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name) {
  return norvale::test::named(norvale::test::descendants_of(ancestor), name);
}

std::string stand_in(const std::string& name) {
  return std::string(NORVALE_BINARY_DIR) + "/tests/support/" + name;
}

// Runs only in the main window. The helper wraps each raw API promise so that a rejection becomes
// an {ok: false, error} object instead of throwing. It sends URLs of 200,000, 10,000,000 and
// 100,000 letters; four window sizes that are too large, negative, fractional, or have a negative
// height; and a channel name and clipboard text that each hold a NUL. It sends one ordinary
// request last, to show the bridge still answers.
constexpr auto kHostileScenario = R"JS(
if (role === 'main') (async () => {
  const api = window.__TRELLIS__;
  const outcome = (promise) => promise.then((value) => ({ ok: true, value }),
      (e) => ({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));
  const r = {};
  r.openLong = await outcome(api.shell.open('https://example.com/' + 'a'.repeat(200000)));
  r.openHuge = await outcome(api.shell.open('https://example.com/' + 'a'.repeat(10000000)));
  r.openMedium = await outcome(api.shell.open('https://example.com/' + 'b'.repeat(100000)));
  r.sizes = [];
  for (const [width, height] of [[1e300, 600], [-5e20, 600], [800.5, 600], [800, -1]]) {
    r.sizes.push(await outcome(api.core.invoke('plugin:window|create',
        { options: { label: 'made', url: '/', width, height } })));
  }
  r.channelWithNul = await attempt('app:a\u0000b');
  r.clipboardWithNul = await attempt('app:writeClipboardText', 'before\u0000after');
  r.version = await attempt('app:getVersion');
  await report('hostile-done', r);
})();
)JS";

TEST(ShellRobustness, HostilePageRequestsAreAnsweredAndTheShellLivesOn) {
  ShellSession session(kHostileScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  norvale::test::FakeDesktop desktop;
  // The shell gets the fake desktop's environment, so URLs it opens are recorded by the fake
  // desktop and never reach a real browser.
  auto shell = session.start_shell(desktop.environment());

  auto done = session.wait_for("hostile-done");
  // Asserts exactly one report before indexing it. A failure prints every report and the shell's
  // standard error.
  ASSERT_EQ(done.size(), 1u) << json(session.reports()).dump() << shell->stderr_text();
  const json& r = done[0];
  // Answered, whatever the desktop made of them (an argument of 200,000
  // bytes is more than a program may be given).
  EXPECT_TRUE(r["openLong"].contains("ok")) << r["openLong"].dump().substr(0, 300);
  EXPECT_TRUE(r["openHuge"].contains("ok")) << r["openHuge"].dump().substr(0, 300);
  // 100,000 bytes fit in one program argument, so this open must succeed and resolve to null.
  EXPECT_EQ(r["openMedium"], json({{"ok", true}, {"value", nullptr}}));
  // The first opening the fake desktop records must be the 100,000-letter URL.
  EXPECT_EQ(desktop.wait_for_opened(1),
            std::vector<std::string>{"https://example.com/" + std::string(100000, 'b')});

  // Shows how rejected numbers are printed: 1e300 appears as "1e+300", and the height -1 appears
  // as "-1.0". The loop below adds the same note about the allowed range to each message.
  const char* sizes[] = {"invalid window width: 1e+300", "invalid window width: -5e+20",
                         "invalid window width: 800.5", "invalid window height: -1.0"};
  // Guards the indexing below: the page must have sent exactly four answers.
  ASSERT_EQ(r["sizes"].size(), std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(
        r["sizes"][i],
        json({{"ok", false},
              {"error", std::string(sizes[i]) + " (a whole number of logical pixels from 1 to 32767)"}}));
  }
  // The explicit length of 44 keeps the embedded NUL and the "b" after it. Without it, the string
  // would stop at the NUL. So the error names the whole channel as sent.
  EXPECT_EQ(r["channelWithNul"]["error"], std::string("[norvale-shell] unsupported channel: app:a\0b", 44));
  // Clipboard text that holds a NUL is accepted, not rejected.
  EXPECT_EQ(r["clipboardWithNul"], true);
  std::string clipboard;
  session.gui().run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
  // All 12 bytes, "before", NUL and "after", must come back out of the clipboard. The stored text
  // is not cut at the NUL.
  EXPECT_EQ(clipboard, std::string("before\0after", 12));
  EXPECT_EQ(r["version"], "1.4.0");
  // After all these requests the shell process must still be running.
  EXPECT_TRUE(shell->running());
  // None of the bad sizes may show up as a GTK warning about gtk_window_set_default_size on
  // standard error.
  EXPECT_EQ(shell->stderr_text().find("gtk_window_set_default_size"), std::string::npos)
      << shell->stderr_text();
}

// Main reports its load and continues only on its first load, so a main window that is created
// again does nothing more. Main asks for three replay windows at once, with ids 1, 2 and 3. The
// replay page reports every fragment change. Once main is gone, the replay page asks three times
// at once to show main.
constexpr auto kConcurrentScenario = R"JS(
if (role === 'main') (async () => {
  await report('main-loaded');
  if ((await waitForReport('main-loaded')).length > 1) return;
  const answers = await Promise.all(['1', '2', '3'].map((id) => attempt('app:openReplayWindow', { id })));
  await report('main-opened-replay', { answers });
  await waitForReport('test-close-main');
  await attempt('app:windowClose');
})();
if (role === 'replay') (async () => {
  window.addEventListener('hashchange', () => report('replay-shows'));
  await report('replay-shows');
  await waitForReport('test-main-closed');
  const answers = await Promise.all([1, 2, 3].map(() => attempt('app:showMainWindow')));
  await report('replay-showed-main', { answers });
})();
)JS";

TEST(ShellRobustness, RequestsAtTheSameMomentMakeOneWindowOnTheLastTarget) {
  ShellSession session(kConcurrentScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();

  auto opened = session.wait_for("main-opened-replay");
  ASSERT_EQ(opened.size(), 1u) << json(session.reports()).dump();
  // All three concurrent open requests are answered true, even though only one window results.
  EXPECT_EQ(opened[0]["answers"], json({true, true, true}));
  // The replay window settles on the last request's target.
  std::string last_hash;
  // Polls for up to 10 s (200 × 50 ms). It leaves only after at least 21 rounds, about 1 s, once
  // the latest hash ends in id=3. That way, a change arriving after id=3 would still be caught.
  for (int i = 0; i < 200; ++i) {
    // A count of 1 with a zero timeout makes one pass and returns every replay-shows report so
    // far. The last one holds the current hash.
    auto shown = session.wait_for("replay-shows", 1, 0s);
    if (!shown.empty()) last_hash = shown.back()["hash"];
    if (last_hash.ends_with("id=3") && i > 20) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(last_hash, "#/replay-session?standalone=1&id=3") << json(session.reports()).dump();
  // Exactly one replay window exists despite three requests.
  EXPECT_EQ(session.gui().find_windows({"--name", "^Norvale Replay$"}).size(), 1u);

  session.post_report({{"event", "test-close-main"}});
  // Waits for up to 10 s for the main window to disappear after it closes itself.
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(session.window_with_title("Norvale").empty());
  session.post_report({{"event", "test-main-closed"}});
  auto showed = session.wait_for("replay-showed-main");
  ASSERT_EQ(showed.size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(showed[0]["answers"], json({true, true, true}));
  // The three concurrent show requests rebuilt main once: one load at startup plus one more.
  EXPECT_EQ(session.wait_for("main-loaded", 2).size(), 2u);
  // Gives a late duplicate window a second to appear before counting.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session.gui().find_windows({"--name", "^Norvale$"}).size(), 1u);
  // Asking for three loads with a zero timeout returns what exists. Still two, so no third main
  // page was loaded.
  EXPECT_EQ(session.wait_for("main-loaded", 3, 0s).size(), 2u);
}

constexpr auto kQuitWhenToldScenario = R"JS(
if (role === 'main') (async () => {
  await report('main-loaded');
  await waitForReport('test-quit-now', 1, 120);
  await attempt('app:windowClose');
})();
)JS";

// The session's service manager (a subreaper) adopts the shell once its
// launcher has gone; its SIGTERM would stop the user's session services.
TEST(ShellRobustness, ALauncherThatEndedFirstIsNotReplacedByWhoeverAdoptedTheShell) {
  ShellSession session(kQuitWhenToldScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const norvale::test::ScratchFolder dir("subreaper");
  const fs::path terms = dir / "terms", launcher_pid = dir / "launcher";
  auto subreaper = session.start_shell({{"NORVALE_LAUNCHED_BY_TRAY", "1"}},
                                       {stand_in("norvale_test_subreaper"), terms.string(), "/bin/sh", "-c",
                                        "echo $$ > \"$0\"; \"$@\" & wait", launcher_pid.string()});

  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << json(session.reports()).dump();
  const pid_t launcher = std::atoi(read_file(launcher_pid).c_str());
  // Rejects a pid file that did not parse, since atoi gives 0, and rejects init.
  ASSERT_GT(launcher, 1);
  const auto shells = descendants_named(launcher, "norvale-shell");
  ASSERT_EQ(shells.size(), 1u);
  // Killing the launcher orphans the shell, so the subreaper adopts it.
  ASSERT_EQ(kill(launcher, SIGKILL), 0);
  // Gives the adoption up to 5 s. The assert after it fails the test if the shell's parent is
  // still not the subreaper.
  norvale::test::wait_until([&] { return parent_of(shells[0]) == subreaper->pid(); }, 5s);
  ASSERT_EQ(parent_of(shells[0]), subreaper->pid());

  // Lets the page close its window, which ends the shell while it is parented by the subreaper.
  session.post_report({{"event", "test-quit-now"}});
  auto exit = subreaper->wait(60s);
  ASSERT_TRUE(exit) << subreaper->stderr_text();
  // Nothing was recorded in the terms file: the shell did not send SIGTERM to the process that
  // adopted it.
  EXPECT_EQ(read_file(terms), "");
}

// The copied text holds an em dash and a check mark, each three bytes in UTF-8.
constexpr auto kCopyScenario = R"JS(
if (role === 'main') (async () => {
  const copied = await attempt('app:writeClipboardText', 'kept after the shell — ✓');
  await report('main-copied', { copied });
  await waitForReport('test-close-main');
  await attempt('app:windowClose');
})();
)JS";

// Activates the application's quit action, as the menu bar does. The shell
// ends before it answers the call, so the call's own outcome tells nothing.
void activate_quit(ShellSession& session) {
  std::string bus;
  // Reads the main window's bus name from its X property. For example, a line ending in = ":1.42"
  // yields :1.42, the text between the first and the last double quote.
  session.gui().run({"xprop", "-id", session.window_with_title("Norvale"), "_GTK_UNIQUE_BUS_NAME"}, &bus);
  const auto quote = bus.find('"');
  ASSERT_NE(quote, std::string::npos) << bus;
  const std::string name = bus.substr(quote + 1, bus.rfind('"') - quote - 1);
  // Calls org.gtk.Actions.Activate for nv-quit with an empty parameter array and empty platform
  // data. The call's result is ignored.
  session.gui().run({"gdbus", "call", "--session", "--dest", name, "--object-path", "/com/norvale/desktop",
                     "--method", "org.gtk.Actions.Activate", "nv-quit", "@av []", "{}"});
}

TEST(ShellRobustness, ClipboardTextGoesToTheClipboardManagerOnEveryWayOut) {
  const char* const roads[] = {"last window closed", "quit item"};
  // Each road gets its own copy as a std::string, so the == comparison below compares text, not
  // pointers. Each road also gets a fresh session and a fresh clipboard manager.
  for (const std::string road : roads) {
    SCOPED_TRACE(road);
    ShellSession session(kCopyScenario);
    ASSERT_TRUE(session.gui().ok()) << session.gui().error();
    norvale::test::ChildProcess manager(
        {.argv = {stand_in("norvale_test_clipboard_manager")}, .pipe_stdin = false});
    // The manager must print "ready" before the shell starts, so it is already listening when the
    // shell copies.
    ASSERT_EQ(manager.read_stdout_line(10s), "ready") << manager.stderr_text();
    auto shell = session.start_shell();

    auto copied = session.wait_for("main-copied");
    ASSERT_EQ(copied.size(), 1u) << json(session.reports()).dump();
    EXPECT_EQ(copied[0]["copied"], true);
    // Ends the shell either through the application's quit action or by letting the page close the
    // last window.
    if (road == "quit item") activate_quit(session);
    else session.post_report({{"event", "test-close-main"}});
    auto exit = shell->wait(60s);
    ASSERT_TRUE(exit);
    // Either road must end the shell normally with status 0.
    EXPECT_TRUE(exit->exited && exit->status == 0) << shell->stderr_text();

    const std::string text = "kept after the shell — ✓";
    // The manager reports the byte count it saved. The text's size is 28 bytes: 21 for "kept after
    // the shell ", 3 for the dash, 1 for the space and 3 for the check mark. That is more than its
    // 23 characters.
    EXPECT_EQ(manager.read_stdout_line(10s), "saved " + std::to_string(text.size()));
    std::string clipboard;
    // Read after the shell has ended, so the clipboard manager must now hold the text.
    session.gui().run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
    EXPECT_EQ(clipboard, text);
  }
}

constexpr auto kLoadedScenario = R"JS(
if (role === 'main') report('main-loaded');
)JS";

TEST(ShellRobustness, APageProcessThatDiesIsNamedOnStandardError) {
  ShellSession session(kLoadedScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << json(session.reports()).dump();

  // The name is cut to 15 characters, as Linux cuts a process's command name, so WebKitWebProcess
  // appears as WebKitWebProces.
  const auto pages = descendants_named(shell->pid(), "WebKitWebProces");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(kill(pages[0], SIGKILL), 0);
  // The page comes back, and the reason why it went is on record.
  EXPECT_EQ(session.wait_for("main-loaded", 2).size(), 2u);
  const std::string line =
      "[norvale-shell] window main: the web process of its page crashed; loading the page again\n";
  // Polls standard error for up to 5 s (100 × 50 ms) for the line.
  for (int i = 0; i < 100 && shell->stderr_text().find(line) == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  const std::string err = shell->stderr_text();
  EXPECT_NE(err.find(line), std::string::npos) << err;
  // The first and last positions match, so the line was written only once for one crash.
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

}  // namespace
}  // namespace norvale::shell::test
