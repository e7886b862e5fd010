// norvale-shell as the core runs it: real windows under Xvfb, pages served by
// the stand-in core, and what the pages saw reported back.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <thread>

#include "shell_session.h"

namespace norvale::shell::test {
namespace {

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
  auto shell = session.start_shell({{"NORVALE_LOCALE", "zh-CN"}});

  auto checked = session.wait_for("main-checked");
  ASSERT_EQ(checked.size(), 1u) << json(session.reports()).dump();
  const json& r = checked[0];
  EXPECT_EQ(r["bridge"], json({{"members", {"coreUrl", "platform", "bootstrapLocale", "invoke", "send", "on", "once"}},
                               {"coreUrl", session.core_url()}, {"platform", "linux"},
                               {"bootstrapLocale", "zh-CN"}, {"globalUrl", session.core_url()},
                               {"hosted", true}}));
  EXPECT_EQ(r["version"], "1.4.0");
  EXPECT_EQ(r["platform"], "linux");
  EXPECT_EQ(r["unsupported"]["error"], "[norvale-shell] unsupported channel:  app:getVersion");
  EXPECT_EQ(r["caseChanged"]["error"], "[norvale-shell] unsupported channel: app:GetVersion");
  EXPECT_EQ(r["clipboard"], true);
  EXPECT_EQ(r["openNothing"], json({true, true, true}));
  EXPECT_EQ(r["takeUnknown"], json({{"ok", false}}));
  EXPECT_EQ(r["takeNothing"], json({{"ok", false}}));
  EXPECT_EQ(r["rebuildNothing"], true);
  EXPECT_EQ(r["rebuildBadRole"]["error"], "unknown predefined role: Copy");
  EXPECT_EQ(r["showMain"], true);
  EXPECT_EQ(r["maximized"], json({false, true, false}));
  EXPECT_EQ(r["toggle"], json({nullptr, nullptr}));
  EXPECT_EQ(r["badRequest"], "rejected");
  EXPECT_EQ(r["openReplay"], true);

  std::string clipboard;
  session.gui().run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
  EXPECT_EQ(clipboard, R"({"a":[2,"x"],"b":1})");

  auto loaded = session.wait_for("replay-loaded");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]["hash"], "#/replay-session?standalone=1&id=a%20b");
  EXPECT_EQ(loaded[0]["bridge"]["coreUrl"], session.core_url());

  auto minimized = session.wait_for("replay-minimized");
  ASSERT_EQ(minimized.size(), 1u);
  EXPECT_EQ(minimized[0]["answer"], nullptr);
  auto replay_hidden = [&] {
    return session.window_state(session.window_with_title("Norvale Replay")).find("_NET_WM_STATE_HIDDEN") !=
           std::string::npos;
  };
  for (int i = 0; i < 200 && !replay_hidden(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(replay_hidden());
  EXPECT_EQ(session.window_state(session.window_with_title("Norvale")).find("_NET_WM_STATE_HIDDEN"),
            std::string::npos);
  session.post_report({{"event", "test-saw-minimized"}});

  // Redirecting the open replay window changes only its fragment: same document.
  auto changed = session.wait_for("replay-hash-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["docId"], loaded[0]["docId"]);
  EXPECT_EQ(changed[0]["hash"], "#/replay-session?standalone=1&importKey=imp_7");
  EXPECT_EQ(session.wait_for("replay-loaded").size(), 1u);
  EXPECT_EQ(session.wait_for("main-redirected")[0]["redirect"], true);

  EXPECT_TRUE(session.wait_for("page-error", 1, 0s).empty()) << json(session.reports()).dump();
}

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
  return {"/bin/sh", "-c",
          "trap 'echo term >> \"" + terms_file + "\"' TERM; \"$@\" & child=$!; "
          "while kill -0 $child 2>/dev/null; do wait $child; status=$?; done; exit $status",
          "launcher"};
}

TEST(ShellEndToEnd, SecondLaunchRaisesMainAndClosingBothQuitsAndEndsLauncher) {
  ShellSession session(kLifecycleScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const std::string terms = std::filesystem::temp_directory_path() / ("norvale-terms-" + std::to_string(getpid()));
  std::filesystem::remove(terms);
  auto launcher = session.start_shell({{"NORVALE_LAUNCHED_BY_TRAY", "1"}}, counting_launcher(terms));

  ASSERT_EQ(session.wait_for("replay-loaded").size(), 1u) << json(session.reports()).dump();
  // Main closed itself; the replay window keeps the shell running.
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(session.window_with_title("Norvale").empty());
  EXPECT_TRUE(launcher->running());

  // Under a launcher of its own too: a second launch must never end anybody.
  const std::string second_terms = terms + "-second";
  auto second = session.start_shell({{"NORVALE_LAUNCHED_BY_TRAY", "1"}}, counting_launcher(second_terms));
  auto second_exit = second->wait(60s);
  ASSERT_TRUE(second_exit);
  EXPECT_TRUE(second_exit->exited);
  EXPECT_EQ(second_exit->status, 0);

  // The second launch recreated main, which then closes both windows.
  ASSERT_EQ(session.wait_for("main-loaded", 2).size(), 2u);
  auto exit = launcher->wait(60s);
  ASSERT_TRUE(exit) << json(session.reports()).dump() << launcher->stderr_text();
  EXPECT_TRUE(exit->exited) << json(session.reports()).dump() << launcher->stderr_text();
  EXPECT_EQ(exit->status, 0);
  std::ifstream in(terms);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "term\n");
  EXPECT_FALSE(std::filesystem::exists(second_terms));
  std::filesystem::remove(terms);
}

TEST(ShellEndToEnd, CoreAddressWithoutSchemeStopsStartUp) {
  ShellSession session("");
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell({{"NORVALE_CORE_URL", "127.0.0.1:9374"}});
  auto exit = shell->wait(30s);
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->exited);
  EXPECT_EQ(exit->status, SIGABRT);
  EXPECT_NE(shell->stderr_text().find("Failed to setup app: relative URL without a base"), std::string::npos)
      << shell->stderr_text();
}

}  // namespace
}  // namespace norvale::shell::test

namespace norvale::shell::test {
namespace {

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
  std::string window = session.window_with_title("Norvale Replay");
  std::string bus;
  session.gui().run({"xprop", "-id", window, "_GTK_UNIQUE_BUS_NAME"}, &bus);
  const auto quote = bus.find('"');
  if (quote == std::string::npos) return false;
  const std::string name = bus.substr(quote + 1, bus.rfind('"') - quote - 1);
  return session.gui().run({"gdbus", "call", "--session", "--dest", name, "--object-path",
                            "/com/norvale/desktop", "--method", "org.gtk.Actions.Activate", "nv-item",
                            "[<'" + id + "'>]", "{}"}) == 0;
}

std::vector<json> menu_events(ShellSession& session, std::size_t count) {
  return session.wait_for("menu-event", count, count == 0 ? 2s : 60s);
}

TEST(ShellEndToEnd, MenuClicksReachEveryPageWhileMainExists) {
  ShellSession session(kMenuScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  ASSERT_EQ(session.wait_for("main-listening").size(), 1u) << json(session.reports()).dump();

  // The default menu: About is nv:1, Preferences nv:2 (also Ctrl+comma).
  ASSERT_TRUE(activate_menu_item(session, "nv:1"));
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
  session.gui().run({"xdotool", "windowactivate", "--sync", main_window});
  session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"});
  events = menu_events(session, 4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2]["channel"], "menu:file-preferences");
  EXPECT_EQ(events[3]["channel"], "menu:file-preferences");

  // A rebuilt menu: new ids, args delivered as given, old ids send nothing.
  session.post_report({{"event", "test-rebuild"}});
  auto rebuilt = session.wait_for("main-rebuilt");
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0]["rebuilt"], true);
  ASSERT_TRUE(activate_menu_item(session, "nv:1"));
  ASSERT_TRUE(activate_menu_item(session, "nv:4"));  // channel with a blank: no event
  ASSERT_TRUE(activate_menu_item(session, "nv:3"));
  events = menu_events(session, 6);
  ASSERT_EQ(events.size(), 6u);
  for (int i : {4, 5}) {
    EXPECT_EQ(events[i]["channel"], "menu:custom");
    EXPECT_EQ(events[i]["payload"], json::parse(R"([7,{"deep":["x"]}])"));
  }

  // With main closed, clicks reach nobody, not even the listening replay page.
  session.post_report({{"event", "test-close-main"}});
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(activate_menu_item(session, "nv:3"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(menu_events(session, 0).size(), 6u);
}

}  // namespace
}  // namespace norvale::shell::test

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kFilesScenario = R"JS(
if (role === 'main') (async () => {
  const results = {};
  results.canceled = await attempt('app:saveTextFile', { content: 'never written' });
  results.fixedUp = await attempt('app:saveTextFile',
      { content: 'héllo\n', defaultFileName: 'report.tar.gz', reveal: false,
        filters: [{ name: 'Archives', extensions: ['gz'] }] });
  results.unwritable = await attempt('app:saveTextFile', { content: 'x', reveal: false });
  results.opened = await attempt('app:openLocalRecordingFile', { locale: 'en' });
  await report('files-done', results);
})();
if (role === 'replay') (async () => {
  const key = new URLSearchParams(location.hash.split('?')[1]).get('importKey');
  const first = await attempt('replay:takePendingImport', { key: ' ' + key + ' ' });
  const second = await attempt('replay:takePendingImport', key);
  await report('replay-took', { key, first, second });
})();
)JS";

// Waits for the file panel titled `title`, then types `path` into it and
// presses Return (or Escape when `path` is empty). Under load the panel's
// completing location entry can swallow keys, so the answer is given again
// while the panel stays up.
bool answer_panel(ShellSession& session, const std::string& title, const std::string& path) {
  std::string panel;
  for (int i = 0; i < 600 && (panel = session.window_with_title(title)).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  if (panel.empty()) return false;
  // The next panel may come up with the same title as soon as this one goes.
  const auto still_up = [&] {
    std::string shown;
    session.gui().run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &shown);
    return ("\n" + shown).find("\n" + panel + "\n") != std::string::npos;
  };
  std::this_thread::sleep_for(300ms);
  for (int attempt = 0; attempt < 3 && still_up(); ++attempt) {
    session.gui().run({"xdotool", "windowactivate", "--sync", panel});
    if (path.empty()) {
      session.gui().run({"xdotool", "key", "--clearmodifiers", "Escape"});
    } else {
      // The location entry first: keys typed into the file list go to its
      // search instead while the entry is still coming up.
      session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
      session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
      session.gui().run({"xdotool", "type", "--delay", "20", path});
      std::this_thread::sleep_for(300ms);
      session.gui().run({"xdotool", "key", "--clearmodifiers", "Return"});
    }
    for (int i = 0; i < 100 && still_up(); ++i) std::this_thread::sleep_for(50ms);
  }
  return !still_up();
}

TEST(ShellEndToEnd, SaveAndOpenPanelsWriteTextAndImportRecordings) {
  ShellSession session(kFilesScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path dir = fs::temp_directory_path() / ("norvale-files-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "recording.json") << R"({"events":[{"type":4},{"type":2}],"meta":{"title":"t"}})";

  auto shell = session.start_shell();
  ASSERT_TRUE(answer_panel(session, "Save File", ""));
  ASSERT_TRUE(answer_panel(session, "Save File", (dir / "backup").string()));
  // Even root cannot create files in /proc; the panel itself accepts the folder.
  ASSERT_TRUE(answer_panel(session, "Save File", "/proc/norvale-test.txt"));
  ASSERT_TRUE(answer_panel(session, "Open local recording", (dir / "recording.json").string()));

  auto done = session.wait_for("files-done");
  ASSERT_EQ(done.size(), 1u) << json(session.reports()).dump();
  const json& r = done[0];
  EXPECT_EQ(r["canceled"], json({{"canceled", true}}));
  EXPECT_EQ(r["fixedUp"], json({{"canceled", false}, {"filePath", (dir / "backup.gz").string()}}));
  std::ifstream written(dir / "backup.gz");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), "h\xC3\xA9llo\n");
  EXPECT_FALSE(fs::exists(dir / "backup"));
  EXPECT_EQ(r["unwritable"]["error"], "failed to write file: No such file or directory");
  ASSERT_EQ(r["opened"]["ok"], true);
  const std::string key = r["opened"]["importKey"];
  EXPECT_TRUE(key.starts_with("imp_"));

  auto took = session.wait_for("replay-took");
  ASSERT_EQ(took.size(), 1u);
  EXPECT_EQ(took[0]["key"], key);
  EXPECT_EQ(took[0]["first"], json::parse(R"({"ok":true,"payload":{"events":[{"type":4},{"type":2}],
      "meta":{"title":"t"},"rrweb":[{"type":4},{"type":2}]}})"));
  EXPECT_EQ(took[0]["second"], json({{"ok", false}}));
  fs::remove_all(dir);
}

// The product's road: the main page records itself with rrweb, exports the
// recording, opens it again, and the replay window replays it to the end.
constexpr auto kRecordingScenario = R"JS(
const loadRecorder = async () => {
  await loadScript('/node_modules/rrweb/dist/rrweb.umd.min.cjs');
  await loadScript('/recording.js');
};
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
if (role === 'main') (async () => {
  await loadRecorder();
  norvaleRecording.start();
  const field = document.getElementById('field');
  for (const text of ['typed', 'typed into', 'typed into the pagé']) {
    await pause(150);
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  const list = document.body.appendChild(document.createElement('ul'));
  for (const text of ['één', '录制 ✓', '"quoted" \\ back']) {
    await pause(100);
    list.appendChild(document.createElement('li')).textContent = text;
  }
  document.getElementById('state').textContent = 'recorded';
  await pause(300);
  const recorded = norvaleRecording.eventCount;
  const exported = await norvaleRecording.export(window.norvaleShell, { reveal: false })
      .catch((e) => ({ error: String(e && e.message !== undefined ? e.message : e) }));
  const opened = await attempt('app:openLocalRecordingFile', { locale: 'en' });
  await report('recording-exported', { recorded, exported, opened });
})();
if (role === 'replay') (async () => {
  let seen;
  try {
    await loadRecorder();
    const key = new URLSearchParams(location.hash.split('?')[1]).get('importKey');
    const stage = document.body.appendChild(document.createElement('div'));
    const replay = await norvaleRecording.replay(window.norvaleShell, key, stage, { speed: 4 });
    seen = { taken: replay.taken, eventCount: replay.eventCount, warnings: replay.warnings };
    const replayed = replay.replayer.iframe.contentDocument;
    seen.state = replayed.getElementById('state').textContent;
    seen.field = replayed.getElementById('field').value;
    seen.items = [...replayed.querySelectorAll('li')].map((item) => item.textContent);
  } catch (e) {
    seen = { error: String(e && e.message !== undefined ? e.message : e) };
  }
  await report('recording-replayed', seen);
})();
)JS";

TEST(ShellEndToEnd, RecordedSessionIsExportedOpenedAndReplayed) {
  ShellSession session(kRecordingScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path dir = fs::temp_directory_path() / ("norvale-recording-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "session.json";

  auto shell = session.start_shell();
  ASSERT_TRUE(answer_panel(session, "Save File", file.string()));
  ASSERT_TRUE(answer_panel(session, "Open local recording", file.string()));

  auto exported = session.wait_for("recording-exported");
  ASSERT_EQ(exported.size(), 1u) << json(session.reports()).dump();
  const json& e = exported[0];
  ASSERT_EQ(e["exported"], json({{"canceled", false}, {"filePath", file.string()}})) << e.dump();
  ASSERT_EQ(e["opened"]["ok"], true) << e.dump();
  std::ifstream in(file);
  const json recording = json::parse(in, nullptr, false);
  ASSERT_TRUE(recording.is_array());
  EXPECT_EQ(recording.size(), e["recorded"].get<std::size_t>());
  ASSERT_GE(recording.size(), 2u);
  EXPECT_EQ(recording[0]["type"], 4);  // meta, then the full snapshot
  EXPECT_EQ(recording[1]["type"], 2);

  auto replayed = session.wait_for("recording-replayed");
  ASSERT_EQ(replayed.size(), 1u) << json(session.reports()).dump();
  const json& r = replayed[0];
  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["taken"], true);
  EXPECT_EQ(r["eventCount"], recording.size());
  EXPECT_EQ(r["warnings"], json::array());
  EXPECT_EQ(r["state"], "recorded");
  EXPECT_EQ(r["field"], "typed into the pagé");
  EXPECT_EQ(r["items"], json({"één", "录制 ✓", "\"quoted\" \\ back"}));
  for (const json& report : session.reports()) EXPECT_NE(report["event"], "page-error") << report.dump();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace norvale::shell::test

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

// Recordings opened one after another in one shell: the replay page takes
// each and reports what it holds, so that every answer is checked whole.
constexpr auto kOpenInARowScenario = R"JS(
if (role === 'main') (async () => {
  for (let i = 0; i < 1000; i++) {
    const opened = await attempt('app:openLocalRecordingFile', { locale: 'en' });
    await report('opened', { opened });
    if (!opened.ok) return;
    await waitForReport('replay-took', i + 1, 120);
  }
})();
if (role === 'replay') {
  const take = async () => {
    const key = new URLSearchParams(location.hash.split('?')[1]).get('importKey');
    const answer = await attempt('replay:takePendingImport', key);
    const seen = { key, ok: answer.ok === true };
    if (seen.ok) {
      const events = answer.payload.rrweb;
      seen.events = events.length;
      seen.textUnits = 0;
      seen.uniform = true;
      for (const event of events) {
        const text = event.data.text;
        seen.textUnits += text.length;
        if (text.length > 1000) seen.uniform = seen.uniform && text === text[0].repeat(text.length);
      }
    } else {
      seen.answer = answer;
    }
    await report('replay-took', seen);
  };
  window.addEventListener('hashchange', take);
  take();
}
)JS";

struct RecordingFixture {
  std::string name;
  std::string json;
  std::size_t events = 0;
  std::size_t text_units = 0;  // UTF-16 code units of all the events' texts
};

std::string event_json(std::size_t index, const std::string& text) {
  return R"({"type":3,"timestamp":)" + std::to_string(1734000000000 + index) +
         R"(,"data":{"source":0,"id":)" + std::to_string(index) + R"(,"text":)" + json(text).dump() + "}}";
}

// One event whose text is `unit` (one BMP character) repeated, as a long
// text node or a data URL is recorded, after a short one.
RecordingFixture long_text_recording(const std::string& name, const std::string& unit, std::size_t repeat) {
  std::string text;
  text.reserve(unit.size() * repeat);
  for (std::size_t i = 0; i < repeat; ++i) text += unit;
  return {name, "[" + event_json(0, "start") + "," + event_json(1, text) + "]", 2, 5 + repeat};
}

// Many small events of varied text, ASCII and not.
RecordingFixture small_events_recording(const std::string& name, std::size_t bytes) {
  static const char* const kWords[] = {"row", "item", "Ünïcode", "录制", "\"quoted\"", "path/a/b", "x", "é"};
  static const std::size_t kUnits[] = {3, 4, 7, 2, 8, 8, 1, 1};
  RecordingFixture fixture{name, "[", 0, 0};
  std::uint32_t seed = 12345;
  while (fixture.json.size() < bytes) {
    std::string text;
    for (int w = 0; w < 6; ++w) {
      seed = seed * 1664525u + 1013904223u;
      const std::size_t pick = (seed >> 24) % 8;
      if (w) text += ' ', ++fixture.text_units;
      text += kWords[pick];
      fixture.text_units += kUnits[pick];
    }
    if (fixture.events) fixture.json += ',';
    fixture.json += event_json(fixture.events++, text);
  }
  fixture.json += ']';
  return fixture;
}

TEST(ShellEndToEnd, BigRecordingsOpenedOneAfterAnotherReachTheReplayPage) {
  // Each crashed the shell once: a 20 MiB run of one character, 8 Mi CJK
  // characters, and 20 MiB of small events opened four times in a row.
  std::vector<RecordingFixture> recordings;
  recordings.push_back(long_text_recording("ascii.json", "x", 20u << 20));
  recordings.push_back(long_text_recording("cjk.json", "\xE5\xBD\x95", 8u << 20));
  const RecordingFixture small = small_events_recording("small.json", 20u << 20);
  for (int i = 0; i < 4; ++i) recordings.push_back(small);

  ShellSession session(kOpenInARowScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path dir = fs::temp_directory_path() / ("norvale-open-row-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& recording : recordings) std::ofstream(dir / recording.name) << recording.json;

  auto shell = session.start_shell();
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    ASSERT_TRUE(answer_panel(session, "Open local recording", (dir / recordings[i].name).string()))
        << "open " << i << ": " << shell->stdout_text().substr(0, 2000) << shell->stderr_text().substr(0, 2000);
    std::vector<json> took;
    for (int wait = 0; wait < 1200 && shell->running(); ++wait) {
      took = session.wait_for("replay-took", i + 1, 0s);
      if (took.size() > i) break;
      std::this_thread::sleep_for(100ms);
    }
    if (took.size() <= i) {
      const auto exit = shell->wait(5s);
      FAIL() << "open " << i << " (" << recordings[i].name << ") not taken; the shell "
             << (!exit ? "still runs" : exit->exited ? "exited with " + std::to_string(exit->status)
                                                       : "ended by signal " + std::to_string(exit->status))
             << "\n" << shell->stdout_text().substr(0, 2000);
    }
    const json& seen = took[i];
    EXPECT_EQ(seen["ok"], true) << seen.dump().substr(0, 1000);
    EXPECT_EQ(seen["events"], recordings[i].events) << recordings[i].name;
    EXPECT_EQ(seen["textUnits"], recordings[i].text_units) << recordings[i].name;
    EXPECT_EQ(seen["uniform"], true) << recordings[i].name << " " << seen.dump();
  }
  EXPECT_TRUE(shell->running());
  for (const json& report : session.reports()) EXPECT_NE(report["event"], "page-error") << report.dump();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace norvale::shell::test

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

// Page text saved as it stands, in UTF-8 the web platform's way: a lone
// surrogate (text cut inside an emoji) becomes U+FFFD. Once refused as
// invalid arguments; a long text crosses apart from the other arguments.
constexpr auto kSaveTextScenario = R"JS(
if (role === 'main') (async () => {
  const cut = 'a\ud800b \udc00 \u5f55\ud83d\ude00 end\ud83d';
  const small = await attempt('app:saveTextFile', { content: cut, defaultFileName: 'small.txt', reveal: false });
  const big = await attempt('app:saveTextFile',
      { content: cut + 'x\u00e9'.repeat(10 << 20) + cut, defaultFileName: 'big.txt', reveal: false });
  await report('texts-saved', { small, big });
})();
)JS";

TEST(ShellEndToEnd, SavedTextIsThePagesTextInUtf8) {
  ShellSession session(kSaveTextScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path dir = fs::temp_directory_path() / ("norvale-save-text-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto shell = session.start_shell();
  ASSERT_TRUE(answer_panel(session, "Save File", (dir / "small.txt").string()));
  ASSERT_TRUE(answer_panel(session, "Save File", (dir / "big.txt").string()));

  auto saved = session.wait_for("texts-saved");
  ASSERT_EQ(saved.size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(saved[0]["small"], json({{"canceled", false}, {"filePath", (dir / "small.txt").string()}}));
  EXPECT_EQ(saved[0]["big"], json({{"canceled", false}, {"filePath", (dir / "big.txt").string()}}));
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string cut = "a" + fffd + "b " + fffd + " \xE5\xBD\x95\xF0\x9F\x98\x80 end" + fffd;
  std::string big = cut;
  for (int i = 0; i < (10 << 20); ++i) big += "x\xC3\xA9";
  big += cut;
  auto file_text = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(file_text(dir / "small.txt"), cut);
  EXPECT_TRUE(file_text(dir / "big.txt") == big) << "big.txt differs";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace norvale::shell::test
