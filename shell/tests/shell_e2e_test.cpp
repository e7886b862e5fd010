// norvale-shell as the core runs it: real windows under Xvfb, pages served by
// the stand-in core, and what the pages saw reported back.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "norvale/test_support/scratch_folder.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

// Main checks the bridge's shape and channels with odd names and arguments. It toggles maximize
// with one-second pauses, sends a raw invoke whose channel is a number, and opens the replay
// window with id "a b". Main then waits for the test to see the replay window minimized before
// redirecting it to an import key. The replay page reports its bridge and every fragment change,
// then minimizes itself.
constexpr auto kBridgeScenario = R"JS(
if (role === 'main') (async () => {
  const r = { bridge: bridgeShape() };
  r.version = await attempt('app:getVersion');
  r.platform = await attempt('app:getPlatform', 'ignored');
  r.unsupported = await attempt(' app:getVersion');
  r.caseChanged = await attempt('app:GetVersion');
  r.clipboard = await attempt('app:writeClipboardText', { b: 1, a: [2, 'x'] });
  r.openNothing = [await attempt('app:openExternalUrl'), await attempt('app:openExternalUrl', 5),
                   await attempt('app:openExternalUrl', '')];
  r.takeUnknown = await attempt('replay:takePendingImport', '  imp_1  ');
  r.takeNothing = await attempt('replay:takePendingImport');
  r.rebuildNothing = await attempt('app:rebuildMenu');
  r.rebuildBadRole = await attempt('app:rebuildMenu', [{ type: 'predefined', role: 'Copy' }]);
  r.showMain = await attempt('app:showMainWindow');
  r.maximized = [await attempt('app:windowIsMaximized')];
  r.toggle = [await attempt('app:windowToggleMaximize')];
  await new Promise((done) => setTimeout(done, 1000));
  r.maximized.push(await attempt('app:windowIsMaximized'));
  r.toggle.push(await attempt('app:windowToggleMaximize'));
  await new Promise((done) => setTimeout(done, 1000));
  r.maximized.push(await attempt('app:windowIsMaximized'));
  r.badRequest = await window.__TRELLIS__.core.invoke('shell_invoke', { channel: 5, args: [] })
      .then(() => 'resolved', (e) => 'rejected');
  r.openReplay = await attempt('app:openReplayWindow', { id: 'a b' });
  await report('main-checked', r);
  await waitForReport('test-saw-minimized', 1, 60);
  r.redirect = await attempt('app:openReplayWindow', { importKey: 'imp_7', id: '' });
  await report('main-redirected', { redirect: r.redirect });
})();

if (role === 'replay') (async () => {
  window.addEventListener('hashchange', () => report('replay-hash-changed'));
  await report('replay-loaded', { bridge: bridgeShape() });
  await report('replay-minimized', { answer: await attempt('app:windowMinimize') });
})();
)JS";

TEST(ShellEndToEnd, BridgeAndChannelsInBothWindows) {
  ShellSession session(kBridgeScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  // The locale given here must come back to the page as bootstrapLocale.
  auto shell = session.start_shell({{"NORVALE_LOCALE", "zh-CN"}});

  auto checked = session.wait_for("main-checked");
  ASSERT_EQ(checked.size(), 1u) << json(session.reports()).dump();
  const json& r = checked[0];
  EXPECT_EQ(r["bridge"],
            json({{"members", {"coreUrl", "platform", "bootstrapLocale", "invoke", "send", "on", "once"}},
                  {"coreUrl", session.core_url()},
                  {"platform", "linux"},
                  {"bootstrapLocale", "zh-CN"},
                  {"globalUrl", session.core_url()},
                  {"hosted", true}}));
  EXPECT_EQ(r["version"], "1.4.0");
  EXPECT_EQ(r["platform"], "linux");
  // Channel names are matched exactly: the leading space is kept, so the message has two spaces
  // after the colon.
  EXPECT_EQ(r["unsupported"]["error"], "[norvale-shell] unsupported channel:  app:getVersion");
  // A change of case alone is enough to make a channel unsupported.
  EXPECT_EQ(r["caseChanged"]["error"], "[norvale-shell] unsupported channel: app:GetVersion");
  EXPECT_EQ(r["clipboard"], true);
  // openExternalUrl answers true for a missing argument, a number and an empty string alike.
  EXPECT_EQ(r["openNothing"], json({true, true, true}));
  // An unknown key, even padded with blanks, and a missing key both give {ok: false}, not an
  // error.
  EXPECT_EQ(r["takeUnknown"], json({{"ok", false}}));
  EXPECT_EQ(r["takeNothing"], json({{"ok", false}}));
  EXPECT_EQ(r["rebuildNothing"], true);
  // A predefined menu role the shell does not know rejects the whole rebuild, and the message
  // names the role.
  EXPECT_EQ(r["rebuildBadRole"]["error"], "unknown predefined role: Copy");
  EXPECT_EQ(r["showMain"], true);
  // The window starts unmaximized, is maximized after the first toggle and unmaximized after the
  // second. Each toggle answers null, and the one-second pauses give the window manager time to
  // act.
  EXPECT_EQ(r["maximized"], json({false, true, false}));
  EXPECT_EQ(r["toggle"], json({nullptr, nullptr}));
  // With a non-string channel, the raw invoke rejects its promise instead of resolving with an
  // error object.
  EXPECT_EQ(r["badRequest"], "rejected");
  EXPECT_EQ(r["openReplay"], true);

  std::string clipboard;
  session.gui().run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
  // The object {b: 1, a: [2, 'x']} is written as JSON with its keys sorted, so a comes before b.
  EXPECT_EQ(clipboard, R"({"a":[2,"x"],"b":1})");

  auto loaded = session.wait_for("replay-loaded");
  ASSERT_EQ(loaded.size(), 1u);
  // The id "a b" is percent-encoded as a%20b and placed after standalone=1 in the fragment.
  EXPECT_EQ(loaded[0]["hash"], "#/replay-session?standalone=1&id=a%20b");
  EXPECT_EQ(loaded[0]["bridge"]["coreUrl"], session.core_url());

  auto minimized = session.wait_for("replay-minimized");
  ASSERT_EQ(minimized.size(), 1u);
  // Minimizing answers null.
  EXPECT_EQ(minimized[0]["answer"], nullptr);
  auto replay_hidden = [&] {
    return session.window_state(session.window_with_title("Norvale Replay")).find("_NET_WM_STATE_HIDDEN") !=
           std::string::npos;
  };
  // Waits for up to 10 s for the window manager to mark the replay window hidden.
  for (int i = 0; i < 200 && !replay_hidden(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(replay_hidden());
  // Only the replay window is minimized; main stays visible.
  EXPECT_EQ(session.window_state(session.window_with_title("Norvale")).find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);
  session.post_report({{"event", "test-saw-minimized"}});

  // Redirecting the open replay window changes only its fragment: same document.
  auto changed = session.wait_for("replay-hash-changed");
  ASSERT_EQ(changed.size(), 1u);
  // Same docId, so the redirect changed the fragment without loading a new document.
  EXPECT_EQ(changed[0]["docId"], loaded[0]["docId"]);
  // The empty id is dropped; only importKey stays in the fragment.
  EXPECT_EQ(changed[0]["hash"], "#/replay-session?standalone=1&importKey=imp_7");
  EXPECT_EQ(session.wait_for("replay-loaded").size(), 1u);
  EXPECT_EQ(session.wait_for("main-redirected")[0]["redirect"], true);

  // A zero timeout makes one pass: no page reported an error at any point.
  EXPECT_TRUE(session.wait_for("page-error", 1, 0s).empty()) << json(session.reports()).dump();
}

// Every window reports its role's load. On its first load, main opens the replay window, waits for
// it and closes itself. When main is loaded again, it announces closing-all and closes. The replay
// window then closes 300 ms later, leaving no window.
constexpr auto kLifecycleScenario = R"JS(
(async () => {
  await report(role + '-loaded');
  if (role !== 'main') return;
  const loads = (await waitForReport('main-loaded', 1)).length;
    if (loads === 1) {
    await attempt('app:openReplayWindow');
    await waitForReport('replay-loaded');
    await attempt('app:windowClose');
  } else {
    // Recreated by the second launch: now close both windows.
    await report('closing-all');
    await attempt('app:windowClose');
  }
})();
if (role === 'replay') (async () => {
  await waitForReport('closing-all');
  await new Promise((done) => setTimeout(done, 300));
  await attempt('app:windowClose');
})();
)JS";

// A stand-in launcher: counts the SIGTERMs it gets while the shell runs.
std::vector<std::string> counting_launcher(const std::string& terms_file) {
  // The sh process traps TERM by appending a "term" line to the file, then runs the appended shell
  // in the background. A trapped signal makes wait return early, so the loop waits again while the
  // child lives. The launcher outlives a SIGTERM and exits with the shell's status; "launcher"
  // becomes $0.
  return {"/bin/sh", "-c",
          "trap 'echo term >> \"" + terms_file +
              "\"' TERM; \"$@\" & child=$!; "
              "while kill -0 $child 2>/dev/null; do wait $child; status=$?; done; exit $status",
          "launcher"};
}

TEST(ShellEndToEnd, SecondLaunchRaisesMainAndClosingBothQuitsAndEndsLauncher) {
  ShellSession session(kLifecycleScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const norvale::test::ScratchFolder scratch("terms");
  const std::string terms = scratch / "first";
  auto launcher = session.start_shell({{"NORVALE_LAUNCHED_BY_TRAY", "1"}}, counting_launcher(terms));

  ASSERT_EQ(session.wait_for("replay-loaded").size(), 1u) << json(session.reports()).dump();
  // Main closed itself; the replay window keeps the shell running.
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  // Main is gone, yet the replay window keeps the shell and its launcher running.
  EXPECT_TRUE(session.window_with_title("Norvale").empty());
  EXPECT_TRUE(launcher->running());

  // Under a launcher of its own too: a second launch must never end anybody.
  const std::string second_terms = scratch / "second";
  // The second launch runs under its own counting launcher, with its own terms file.
  auto second = session.start_shell({{"NORVALE_LAUNCHED_BY_TRAY", "1"}}, counting_launcher(second_terms));
  auto second_exit = second->wait(60s);
  ASSERT_TRUE(second_exit);
  EXPECT_TRUE(second_exit->exited);
  // The second launch hands over and ends with status 0.
  EXPECT_EQ(second_exit->status, 0);

  // The second launch recreated main, which then closes both windows.
  ASSERT_EQ(session.wait_for("main-loaded", 2).size(), 2u);
  // Once both windows are closed, the first launcher ends and exits with the shell's status, 0.
  auto exit = launcher->wait(60s);
  ASSERT_TRUE(exit) << json(session.reports()).dump() << launcher->stderr_text();
  EXPECT_TRUE(exit->exited) << json(session.reports()).dump() << launcher->stderr_text();
  EXPECT_EQ(exit->status, 0);
  std::ifstream in(terms);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The first launcher received exactly one SIGTERM while its shell ran.
  EXPECT_EQ(all, "term\n");
  // The trap's append would have created this file, so the second launcher never got a SIGTERM.
  EXPECT_FALSE(std::filesystem::exists(second_terms));
}

// A shell that cannot start says why in one line and ends with status 1, not
// with an abort and its core dump.
TEST(ShellEndToEnd, AShellThatCannotStartEndsWithItsMessageAndStatus1) {
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    const char* message;
  };
  const Case cases[] = {
      {"no display",
       {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
       "error while building Norvale shell: cannot open a display for GTK\n"},
      {"a display nobody serves",
       {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", std::nullopt}},
       "error while building Norvale shell: cannot open a display for GTK\n"},
      {"a core address without a scheme",
       {{"NORVALE_CORE_URL", "127.0.0.1:9374"}},
       "Failed to setup app: relative URL without a base\n"},
  };
  // An empty scenario is enough: every case fails before any page loads.
  ShellSession session("");
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shell = session.start_shell(c.env);
    auto exit = shell->wait(30s);
    ASSERT_TRUE(exit);
    // A normal exit, not a signal, so the shell did not abort.
    EXPECT_TRUE(exit->exited) << "ended by signal " << exit->status;
    EXPECT_EQ(exit->status, 1);
    const std::string err = shell->stderr_text();
    EXPECT_TRUE(err.ends_with(c.message)) << err;
    // Together with ends_with, this means the message occurs exactly once: its first position is
    // the text's length minus the message's length.
    EXPECT_EQ(err.find(c.message), err.size() - std::string_view(c.message).size()) << err;
  }
}

}  // namespace
}  // namespace norvale::shell::test

namespace norvale::shell::test {
namespace {

// Both pages listen on three menu channels and pause 300 ms before going on. Main opens the replay
// window and, once replay listens, reports main-listening. When told, main rebuilds the menu as
// one Tools submenu holding a Custom item with arguments and an item whose channel has a blank.
// Main then closes itself when told.
constexpr auto kMenuScenario = R"JS(
(async () => {
  for (const channel of ['menu:about', 'menu:file-preferences', 'menu:custom'])
    window.norvaleShell.on(channel, (payload) => report('menu-event', { channel, payload }));
  await new Promise((done) => setTimeout(done, 300));
  if (role === 'main') {
    await attempt('app:openReplayWindow');
    await waitForReport('replay-listening');
    await report('main-listening');
    await waitForReport('test-rebuild');
    const rebuilt = await attempt('app:rebuildMenu', { menus: [{ type: 'submenu', label: 'Tools', children: [
      { label: 'Custom', channel: 'menu:custom', args: [7, { deep: ['x'] }] },
      { label: 'Bad name', channel: 'menu:has space' },
    ] }] });
    await report('main-rebuilt', { rebuilt });
    await waitForReport('test-close-main');
    await attempt('app:windowClose');
  } else {
    await report('replay-listening');
  }
})();
)JS";

// Activates a menu item the way the menu bar does, through the application's
// actions exported on the session bus.
bool activate_menu_item(ShellSession& session, const std::string& id) {
  // Uses the replay window's bus name, so items can still be activated after main has closed.
  std::string window = session.window_with_title("Norvale Replay");
  std::string bus;
  session.gui().run({"xprop", "-id", window, "_GTK_UNIQUE_BUS_NAME"}, &bus);
  const auto quote = bus.find('"');
  if (quote == std::string::npos) return false;
  const std::string name = bus.substr(quote + 1, bus.rfind('"') - quote - 1);
  // Passes the item id as a string in a variant array. The result is true only if gdbus exits with
  // 0; a missing bus name gives false.
  return session.gui().run({"gdbus", "call", "--session", "--dest", name, "--object-path",
                            "/com/norvale/desktop", "--method", "org.gtk.Actions.Activate", "nv-item",
                            "[<'" + id + "'>]", "{}"}) == 0;
}

std::vector<json> menu_events(ShellSession& session, std::size_t count) {
  // A count of zero waits 2 s and returns whatever exists, for checking that no new events
  // arrived.
  return session.wait_for("menu-event", count, count == 0 ? 2s : 60s);
}

TEST(ShellEndToEnd, MenuClicksReachEveryPageWhileMainExists) {
  ShellSession session(kMenuScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  ASSERT_EQ(session.wait_for("main-listening").size(), 1u) << json(session.reports()).dump();

  // The default menu: About is nv:1, Preferences nv:2 (also Ctrl+comma).
  ASSERT_TRUE(activate_menu_item(session, "nv:1"));
  // One About click reaches both pages, so two events arrive with an empty payload.
  auto events = menu_events(session, 2);
  ASSERT_EQ(events.size(), 2u);
  std::set<std::string> roles;
  for (const auto& e : events) {
    EXPECT_EQ(e["channel"], "menu:about");
    EXPECT_EQ(e["payload"], json::array());
    roles.insert(e["role"]);
  }
  EXPECT_EQ(roles, (std::set<std::string>{"main", "replay"}));

  const std::string main_window = session.window_with_title("Norvale");
  // Activates main so the Ctrl+comma keystroke goes to a shell window.
  session.gui().run({"xdotool", "windowactivate", "--sync", main_window});
  session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"});
  // The shortcut raises two more events, one per page, for four in all.
  events = menu_events(session, 4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2]["channel"], "menu:file-preferences");
  EXPECT_EQ(events[3]["channel"], "menu:file-preferences");

  // A rebuilt menu: new ids, args delivered as given, old ids send nothing.
  session.post_report({{"event", "test-rebuild"}});
  auto rebuilt = session.wait_for("main-rebuilt");
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0]["rebuilt"], true);
  // nv:1 from the old menu sends nothing after the rebuild.
  ASSERT_TRUE(activate_menu_item(session, "nv:1"));
  ASSERT_TRUE(activate_menu_item(session, "nv:4"));  // channel with a blank: no event
  ASSERT_TRUE(activate_menu_item(session, "nv:3"));
  // Only nv:3 produced events, one per page, bringing the total from four to six.
  events = menu_events(session, 6);
  ASSERT_EQ(events.size(), 6u);
  for (int i : {4, 5}) {
    EXPECT_EQ(events[i]["channel"], "menu:custom");
    // The payload is the item's args array, delivered exactly as given.
    EXPECT_EQ(events[i]["payload"], json::parse(R"([7,{"deep":["x"]}])"));
  }

  // With main closed, clicks reach nobody, not even the listening replay page.
  session.post_report({{"event", "test-close-main"}});
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  // The activation itself still succeeds through the replay window's bus name.
  ASSERT_TRUE(activate_menu_item(session, "nv:3"));
  std::this_thread::sleep_for(1s);
  // After 2 s there are still six events: with main closed, the click reached no page.
  EXPECT_EQ(menu_events(session, 0).size(), 6u);
}

}  // namespace
}  // namespace norvale::shell::test
