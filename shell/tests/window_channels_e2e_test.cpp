// The window channels while GTK's own save panel is open over the main
// window, as a user meets it (no panel host: the panel's grab is the point),
// and requests whose arguments the bridge refuses.
#include <gtest/gtest.h>

#include <thread>

#include "shell_session.h"

namespace norvale::shell::test {
namespace {

// The main page opens the replay window, then starts a save without awaiting it, so the panel
// stays open while the page keeps calling window channels. Each later step waits for a report the
// test posts after checking the display, which keeps page and test in lockstep. The replay page
// closes its own window once the test has seen the panel.
constexpr auto kUnderPanelScenario = R"JS(
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
if (role === 'main') (async () => {
  await attempt('app:openReplayWindow');
  await waitForReport('replay-loaded');
  await report('main-loaded');
  await waitForReport('test-focused-main');
  attempt('app:saveTextFile', { content: 'never written', defaultFileName: 'under-panel.txt', reveal: false })
      .then((answer) => report('save-answered', { answer }));
  await waitForReport('test-saw-replay-closed');
  const maximized = [await attempt('app:windowIsMaximized')];
  const toggled = await attempt('app:windowToggleMaximize');
  await pause(1000);
  maximized.push(await attempt('app:windowIsMaximized'));
  await report('main-toggled', { maximized, toggled });
  await waitForReport('test-saw-maximized');
  await report('main-minimized', { answer: await attempt('app:windowMinimize') });
  await waitForReport('test-saw-minimized');
  await report('main-shown', { answer: await attempt('app:showMainWindow') });
  await waitForReport('test-saw-shown');
  const closed = await attempt('app:windowClose');
  await pause(3000);
  await report('main-still-open', { closed });
})();
if (role === 'replay') (async () => {
  await report('replay-loaded');
  await waitForReport('test-saw-panel');
  const closed = await attempt('app:windowClose');
  await pause(3000);
  await report('replay-still-open', { closed });
})();
)JS";

TEST(ShellWindowChannels, WorkWhileTheSavePanelIsOpenAndClosingTheLastWindowQuits) {
  ShellSession session(kUnderPanelScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u)
      << json(session.reports()).dump() << shell->stderr_text();
  // The exact title "Norvale" picks out the main window; the replay window is titled "Norvale
  // Replay".
  const std::string main_window = session.window_with_title("Norvale");
  ASSERT_FALSE(main_window.empty());
  // GTK's panel sits over the active window.
  session.gui().run({"xdotool", "windowactivate", "--sync", main_window});
  // Posted only after the synchronous activation has finished, so the save the page starts here
  // opens its panel over the main window.
  session.post_report({{"event", "test-focused-main"}});
  std::vector<std::string> panel;
  // Polls for up to 200 × 50 ms = 10 s for a window named exactly "Save File".
  for (int i = 0; i < 200 && panel.empty(); ++i) {
    panel = session.gui().find_windows({"--name", "^Save File$"});
    if (panel.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(panel.size(), 1u) << shell->stderr_text();
  session.gui().screenshot("under-panel-open");

  // The other window closes while the panel holds GTK's grab.
  session.post_report({{"event", "test-saw-panel"}});
  // Gives the replay window up to 10 s to disappear after its page asks to close.
  for (int i = 0; i < 200 && !session.window_with_title("Norvale Replay").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(session.window_with_title("Norvale Replay").empty()) << json(session.reports()).dump();
  // The same single window id as before: closing the replay window neither closed nor reopened the
  // panel.
  EXPECT_EQ(session.gui().find_windows({"--name", "^Save File$"}), panel);
  session.post_report({{"event", "test-saw-replay-closed"}});

  const auto toggled = session.wait_for("main-toggled");
  ASSERT_EQ(toggled.size(), 1u) << json(session.reports()).dump();
  // The maximized state read before the toggle and 1 s after it, so [false, true]. The toggle
  // itself answers null.
  EXPECT_EQ(toggled[0]["maximized"], json({false, true}));
  EXPECT_EQ(toggled[0]["toggled"], nullptr);
  // The window manager's own state must agree with what the page read.
  EXPECT_NE(session.window_state(main_window).find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos);
  session.post_report({{"event", "test-saw-maximized"}});

  const auto minimized = session.wait_for("main-minimized");
  ASSERT_EQ(minimized.size(), 1u) << json(session.reports()).dump();
  // Minimize answers null. The hidden state reaches the window manager later, so it is polled for
  // up to 5 s.
  EXPECT_EQ(minimized[0]["answer"], nullptr);
  auto hidden = [&] {
    return session.window_state(main_window).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  };
  for (int i = 0; i < 100 && !hidden(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(hidden());
  session.post_report({{"event", "test-saw-minimized"}});

  const auto shown = session.wait_for("main-shown");
  ASSERT_EQ(shown.size(), 1u) << json(session.reports()).dump();
  // showMainWindow answers true, and the hidden flag must clear within 5 s.
  EXPECT_EQ(shown[0]["answer"], true);
  for (int i = 0; i < 100 && hidden(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(hidden());
  session.gui().screenshot("under-panel-shown-again");
  session.post_report({{"event", "test-saw-shown"}});

  // Closing the last window under its panel ends the panel and the shell.
  auto exit = shell->wait(30s);
  ASSERT_TRUE(exit) << json(session.reports()).dump() << shell->stderr_text();
  EXPECT_TRUE(exit->exited && exit->status == 0) << shell->stderr_text();
  // A timeout of 0 only reads reports already in. Neither page reports, because each close took
  // effect within its 3 s pause, and the main one ended the shell.
  EXPECT_TRUE(session.wait_for("main-still-open", 1, 0s).empty());
  EXPECT_TRUE(session.wait_for("replay-still-open", 1, 0s).empty());
}

// The replay page opens a panel over itself, then closes its window while that panel is open. Only
// after the test has seen both vanish does the main page start its own save and wait for the
// answer. It then closes the main window, the last one.
constexpr auto kPanelOverReplayScenario = R"JS(
if (role === 'main') (async () => {
  await attempt('app:openReplayWindow');
  await waitForReport('replay-closing');
  await waitForReport('test-saw-replay-closed');
  const saved = await attempt('app:saveTextFile', { content: 'never written', reveal: false });
  await report('main-saved', { saved });
  await attempt('app:windowClose');
})();
if (role === 'replay') (async () => {
  await report('replay-loaded');
  await waitForReport('test-focused-replay');
  attempt('app:saveTextFile', { content: 'never written', reveal: false });
  await waitForReport('test-saw-panel');
  await report('replay-closing');
  await attempt('app:windowClose');
})();
)JS";

// The panel goes with the window it stands over; the other window lives on
// and shows panels as before.
TEST(ShellWindowChannels, ClosingAWindowEndsItsPanelAndTheOtherWindowLivesOn) {
  ShellSession session(kPanelOverReplayScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  ASSERT_EQ(session.wait_for("replay-loaded").size(), 1u)
      << json(session.reports()).dump() << shell->stderr_text();
  // Activated first, so the panel the replay page opens stands over the replay window.
  session.gui().run({"xdotool", "windowactivate", "--sync", session.window_with_title("Norvale Replay")});
  session.post_report({{"event", "test-focused-replay"}});
  auto panels = [&] { return session.gui().find_windows({"--name", "^Save File$"}); };
  for (int i = 0; i < 200 && panels().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(panels().size(), 1u) << shell->stderr_text();

  session.post_report({{"event", "test-saw-panel"}});
  // Waits up to 10 s until both the replay window and its panel are gone.
  for (int i = 0; i < 200 && !(session.window_with_title("Norvale Replay").empty() && panels().empty()); ++i)
    std::this_thread::sleep_for(50ms);
  session.gui().screenshot("panel-over-replay-closed");
  EXPECT_TRUE(session.window_with_title("Norvale Replay").empty());
  EXPECT_TRUE(panels().empty());
  EXPECT_FALSE(session.window_with_title("Norvale").empty());

  session.post_report({{"event", "test-saw-replay-closed"}});
  // The main page's own save, started only after test-saw-replay-closed, must open a fresh panel.
  for (int i = 0; i < 200 && panels().empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(panels().size(), 1u) << shell->stderr_text();
  session.gui().run({"xdotool", "windowactivate", "--sync", panels().front()});
  // Escape cancels the panel, which the page receives as {canceled: true}.
  session.gui().run({"xdotool", "key", "Escape"});
  const auto saved = session.wait_for("main-saved");
  ASSERT_EQ(saved.size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(saved[0]["saved"], json({{"canceled", true}}));
  // The main page closes its window after the answer; as the last window, this ends the shell with
  // status 0.
  auto exit = shell->wait(30s);
  ASSERT_TRUE(exit) << shell->stderr_text();
  EXPECT_TRUE(exit->exited && exit->status == 0) << shell->stderr_text();
}

// nested(10000) wraps the menu item in 10000 arrays, far past the limit; nested(900) stays under
// the limit of 1000. The page sends both and then asks for the version.
constexpr auto kDeepMenuScenario = R"JS(
if (role === 'main') (async () => {
  const nested = (levels) => {
    let value = { label: 'Deep', channel: 'menu:deep' };
    for (let i = 0; i < levels; ++i) value = [value];
    return value;
  };
  const r = {};
  r.deep = await attempt('app:rebuildMenu', { menus: nested(10000) });
  r.withinLimit = await attempt('app:rebuildMenu', { menus: nested(900) });
  r.version = await attempt('app:getVersion');
  await report('menus-checked', r);
})();
)JS";

TEST(ShellWindowChannels, AMenuDescriptionNestedTooDeepIsRefusedNamingTheLimit) {
  ShellSession session(kDeepMenuScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  const auto checked = session.wait_for("menus-checked");
  ASSERT_EQ(checked.size(), 1u) << json(session.reports()).dump() << shell->stderr_text();
  // The whole request is refused with an error naming the depth limit.
  EXPECT_EQ(checked[0]["deep"]["error"],
            "invalid arguments of command shell_invoke: arrays and objects nested more than 1000 deep");
  // The 900-deep description is accepted.
  EXPECT_EQ(checked[0]["withinLimit"], true);
  // Asked after the refusal, getVersion shows the bridge still answers.
  EXPECT_EQ(checked[0]["version"], "1.4.0");
}

}  // namespace
}  // namespace norvale::shell::test
