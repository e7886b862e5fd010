// norvale-shell's file channels as the core's pages use them. The panels are
// answered by the test in place of the user, except where GTK's panel is the
// subject: the question before a file is replaced.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "norvale/test_support/fake_desktop.h"
#include "norvale/test_support/fake_file_manager.h"
#include "norvale/test_support/file_panel_host.h"
#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;
using norvale::test::FakeDesktop;
using norvale::test::FakeFileManager;
using norvale::test::FilePanelHost;
using norvale::test::PanelFilter;
using norvale::test::PanelRequest;
using norvale::test::ScratchFolder;

using norvale::test::folder_contents;
using norvale::test::read_file;

std::optional<PanelRequest> next_panel(FilePanelHost& panels, ShellSession& session) {
  auto panel = panels.next_panel();
  EXPECT_TRUE(panel) << "no panel came; reports: " << json(session.reports()).dump();
  return panel;
}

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

TEST(ShellFiles, SaveAndOpenPanelsWriteTextAndImportRecordings) {
  ShellSession session(kFilesScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder dir("files");
  std::ofstream(dir.path() / "recording.json")
      << R"({"events":[{"type":4},{"type":2}],"meta":{"title":"t"}})";

  auto shell = session.start_shell(panels.environment());
  auto panel = next_panel(panels, session);
  ASSERT_TRUE(panel) << shell->stderr_text();
  EXPECT_EQ(panel->kind, "save");
  EXPECT_EQ(panel->title, "Save File");
  EXPECT_EQ(panel->name, "export.txt");
  EXPECT_EQ(panel->folder_uri, "");
  EXPECT_EQ(panel->filters, (std::vector<PanelFilter>{{"Text", {"txt"}}}));
  panels.cancel(*panel);

  ASSERT_TRUE(panel = next_panel(panels, session));
  EXPECT_EQ(panel->name, "report.tar.gz");
  EXPECT_EQ(panel->filters, (std::vector<PanelFilter>{{"Archives", {"gz"}}}));
  panels.choose(*panel, dir.path() / "backup");

  // Even root cannot create files in /proc.
  ASSERT_TRUE(panel = next_panel(panels, session));
  panels.choose(*panel, "/proc/norvale-test.txt");

  ASSERT_TRUE(panel = next_panel(panels, session));
  EXPECT_EQ(panel->kind, "open");
  EXPECT_EQ(panel->title, "Open local recording");
  EXPECT_EQ(panel->name, "");
  EXPECT_EQ(panel->filters, (std::vector<PanelFilter>{{"JSON recording", {"json"}}, {"All files", {"*"}}}));
  panels.choose(*panel, dir.path() / "recording.json");

  auto done = session.wait_for("files-done");
  ASSERT_EQ(done.size(), 1u) << json(session.reports()).dump();
  const json& r = done[0];
  EXPECT_EQ(r["canceled"], json({{"canceled", true}}));
  EXPECT_EQ(r["fixedUp"], json({{"canceled", false}, {"filePath", (dir.path() / "backup.gz").string()}}));
  EXPECT_EQ(read_file(dir.path() / "backup.gz"), "h\xC3\xA9llo\n");
  EXPECT_FALSE(fs::exists(dir.path() / "backup"));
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

TEST(ShellFiles, RecordedSessionIsExportedOpenedAndReplayed) {
  ShellSession session(kRecordingScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder dir("recording");
  const fs::path file = dir.path() / "session.json";

  auto shell = session.start_shell(panels.environment());
  auto panel = next_panel(panels, session);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->kind, "save");
  panels.choose(*panel, file);
  ASSERT_TRUE(panel = next_panel(panels, session));
  EXPECT_EQ(panel->kind, "open");
  panels.choose(*panel, file);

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
}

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

TEST(ShellFiles, BigRecordingsOpenedOneAfterAnotherReachTheReplayPage) {
  // Each crashed the shell once: a 20 MiB run of one character, 8 Mi CJK
  // characters, and 20 MiB of small events opened four times in a row.
  std::vector<RecordingFixture> recordings;
  recordings.push_back(long_text_recording("ascii.json", "x", 20u << 20));
  recordings.push_back(long_text_recording("cjk.json", "\xE5\xBD\x95", 8u << 20));
  const RecordingFixture small = small_events_recording("small.json", 20u << 20);
  for (int i = 0; i < 4; ++i) recordings.push_back(small);

  ShellSession session(kOpenInARowScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder scratch("open-row");
  const fs::path& dir = scratch.path();
  for (const auto& recording : recordings) std::ofstream(dir / recording.name) << recording.json;

  auto shell = session.start_shell(panels.environment());
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    auto panel = panels.next_panel();
    ASSERT_TRUE(panel) << "open " << i << ": " << shell->stdout_text().substr(0, 2000)
                       << shell->stderr_text().substr(0, 2000);
    EXPECT_EQ(panel->kind, "open");
    panels.choose(*panel, dir / recordings[i].name);
    std::vector<json> took;
    for (int wait = 0; wait < 1200 && shell->running(); ++wait) {
      took = session.wait_for("replay-took", i + 1, 0s);
      if (took.size() > i) break;
      std::this_thread::sleep_for(100ms);
    }
    if (took.size() <= i) {
      const auto exit = shell->wait(5s);
      FAIL() << "open " << i << " (" << recordings[i].name << ") not taken; the shell "
             << (!exit          ? "still runs"
                 : exit->exited ? "exited with " + std::to_string(exit->status)
                                : "ended by signal " + std::to_string(exit->status))
             << "\n"
             << shell->stdout_text().substr(0, 2000);
    }
    const json& seen = took[i];
    EXPECT_EQ(seen["ok"], true) << seen.dump().substr(0, 1000);
    EXPECT_EQ(seen["events"], recordings[i].events) << recordings[i].name;
    EXPECT_EQ(seen["textUnits"], recordings[i].text_units) << recordings[i].name;
    EXPECT_EQ(seen["uniform"], true) << recordings[i].name << " " << seen.dump();
  }
  EXPECT_TRUE(shell->running());
  for (const json& report : session.reports()) EXPECT_NE(report["event"], "page-error") << report.dump();
}

// The page opens a recording each time the test has chosen one, without
// waiting for the answers, as a user clicking "Open recording…" again would;
// then, when told, it asks every channel once.
constexpr auto kNotWhatTheySeemScenario = R"JS(
if (role === 'main') (async () => {
  await report('main-loaded');
  for (let i = 0; ; i++) {
    attempt('app:openLocalRecordingFile', { locale: 'en' }).then((answer) => report('opened', { i, answer }));
    const chosen = await waitForReport('test-chose', i + 1, 120);
    if (!chosen[i].more) break;
  }
  await waitForReport('test-ask-every-channel', 1, 120);
  const r = {};
  r.version = await attempt('app:getVersion');
  r.platform = await attempt('app:getPlatform');
  r.maximized = await attempt('app:windowIsMaximized');
  r.toggled = await attempt('app:windowToggleMaximize');
  r.toggledBack = await attempt('app:windowToggleMaximize');
  r.minimized = await attempt('app:windowMinimize');
  r.shown = await attempt('app:showMainWindow');
  r.clipboard = await attempt('app:writeClipboardText', 'still answering');
  r.externalUrl = await attempt('app:openExternalUrl', '');
  r.menu = await attempt('app:rebuildMenu');
  r.take = await attempt('replay:takePendingImport', 'imp_0');
  r.save = await attempt('app:saveTextFile', { content: 'x' });
  r.open = await attempt('app:openLocalRecordingFile', { locale: 'en' });
  r.replay = await attempt('app:openReplayWindow', { id: 'after' });
  await report('every-channel', r);
  await waitForReport('test-close-main', 1, 120);
  await attempt('app:windowClose');
})();
)JS";

// The resident memory of a process, in kB.
std::size_t resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

// A socket file, as a program listening on a local socket leaves one.
bool make_socket_file(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return made;
}

json read_fail(const std::string& message) {
  return {{"error", "read_fail"}, {"message", message}, {"ok", false}};
}

// Files that are not what they seem: none may hold the request (an open
// that waits for a writer), nor be read for ever (a device that never ends),
// nor be read whole when the page could never take it. Each is answered at
// once, the shell's memory stays where it was, and after sixteen FIFOs in a
// row every channel still answers.
TEST(ShellFiles, FilesThatAreNotRegularAreAnsweredAtOnceAndEveryChannelStillAnswers) {
  ShellSession session(kNotWhatTheySeemScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder scratch("not-regular");
  const fs::path& dir = scratch.path();
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink("/dev/urandom", dir / "urandom.json");
  fs::create_symlink("/dev/null", dir / "null.json");
  fs::create_directory(dir / "folder.json");
  ASSERT_TRUE(make_socket_file(dir / "socket.json"));
  // Sparse: three gibibytes of NULs that take no room on the disk.
  std::ofstream(dir / "huge.json").close();
  fs::resize_file(dir / "huge.json", std::uintmax_t{3} << 30);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(mkfifo((dir / ("fifo" + std::to_string(i))).c_str(), 0600), 0);
  std::ofstream(dir / "recording.json") << R"([{"type":4},{"type":2}])";

  struct Case {
    const char* name;
    fs::path file;  // empty: the panel is cancelled
    json answer;
  };
  // The first requests grow the shell by some megabytes (the bus connection,
  // the first task of each worker): memory is measured from after them.
  const std::size_t warm_up = 8;
  std::vector<Case> cases(warm_up, {"cancelled", {}, {{"canceled", true}, {"ok", false}}});
  cases.insert(
      cases.end(),
      {
          {"a symlink to /dev/null", dir / "null.json", read_fail("not a regular file: a character device")},
          {"a folder", dir / "folder.json", read_fail("Is a directory")},
          {"a socket", dir / "socket.json", read_fail("not a regular file: a socket")},
          {"a FIFO", dir / "fifo.json", read_fail("not a regular file: a named pipe (FIFO)")},
          {"a symlink to /dev/zero", dir / "zero.json", read_fail("not a regular file: a character device")},
          {"a symlink to /dev/urandom", dir / "urandom.json",
           read_fail("not a regular file: a character device")},
          {"3 GiB of NULs", dir / "huge.json",
           read_fail("the file is too large for the page: 3221225472 bytes, at most 2147483647")},
      });
  for (int i = 0; i < 16; ++i)
    cases.push_back({"FIFO in a row", dir / ("fifo" + std::to_string(i)),
                     read_fail("not a regular file: a named pipe (FIFO)")});

  auto shell = session.start_shell(panels.environment());
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << shell->stderr_text();
  std::size_t baseline_kb = resident_kb(shell->pid());
  std::size_t highest_kb = baseline_kb;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " (open " + std::to_string(i) + ")");
    if (i == warm_up) highest_kb = baseline_kb = resident_kb(shell->pid());
    auto panel = panels.next_panel(10s);
    ASSERT_TRUE(panel) << "the panel never came: no worker was left to show it";
    if (c.file.empty()) panels.cancel(*panel);
    else panels.choose(*panel, c.file);
    const auto chosen_at = std::chrono::steady_clock::now();
    session.post_report({{"event", "test-chose"}, {"more", i + 1 < cases.size()}});
    // Waits for the answer with an eye on the shell's memory: a device read
    // for ever takes gigabytes within seconds.
    std::vector<json> opened;
    while (opened.size() <= i && std::chrono::steady_clock::now() - chosen_at < 10s) {
      highest_kb = std::max(highest_kb, resident_kb(shell->pid()));
      ASSERT_LT(highest_kb, baseline_kb + (256u << 10)) << "the shell keeps reading";
      opened = session.wait_for("opened", i + 1, 0s);
      std::this_thread::sleep_for(20ms);
    }
    std::optional<json> answer;
    for (const json& report : opened)
      if (report["i"] == i) answer = report["answer"];
    if (!answer) {
      ADD_FAILURE() << "no answer within 10 s";
      continue;
    }
    std::printf("%s: answered %lld ms after the choice\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - chosen_at)
                                           .count()));
    EXPECT_EQ(*answer, c.answer);
  }
  highest_kb = std::max(highest_kb, resident_kb(shell->pid()));
  std::printf("resident memory: %zu kB at the start, at most %zu kB while answering\n", baseline_kb,
              highest_kb);
  EXPECT_LT(highest_kb, baseline_kb + (8u << 10));

  session.post_report({{"event", "test-ask-every-channel"}});
  auto panel = next_panel(panels, session);
  ASSERT_TRUE(panel) << "the save panel never came";
  EXPECT_EQ(panel->kind, "save");
  panels.cancel(*panel);
  ASSERT_TRUE(panel = next_panel(panels, session)) << "the open panel never came";
  EXPECT_EQ(panel->kind, "open");
  panels.choose(*panel, dir / "recording.json");
  auto every = session.wait_for("every-channel", 1, 30s);
  ASSERT_EQ(every.size(), 1u) << "not every channel answered";
  const json& r = every[0];
  EXPECT_EQ(r["version"], "1.4.0");
  EXPECT_EQ(r["platform"], "linux");
  for (const char* name : {"maximized", "toggled", "toggledBack", "minimized"})
    EXPECT_FALSE(r[name].is_object()) << name << ": " << r[name].dump();
  for (const char* name : {"shown", "clipboard", "externalUrl", "menu", "replay"})
    EXPECT_EQ(r[name], true) << name << ": " << r[name].dump();
  EXPECT_EQ(r["take"], json({{"ok", false}}));
  EXPECT_EQ(r["save"], json({{"canceled", true}}));
  EXPECT_EQ(r["open"]["ok"], true) << r["open"].dump();
  session.post_report({{"event", "test-close-main"}});
  for (int i = 0; i < 200 && !session.window_with_title("Norvale").empty(); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(session.window_with_title("Norvale").empty()) << "app:windowClose did not close the window";
  EXPECT_TRUE(shell->running());
}

constexpr auto kOpenWhenToldScenario = R"JS(
if (role === 'main') (async () => {
  for (let i = 0; ; i++) {
    await waitForReport('test-open', i + 1, 120);
    const opened = await attempt('app:openLocalRecordingFile', { locale: 'en' });
    await report('opened', { i, opened });
  }
})();
if (role === 'replay') {
  const shows = () => report('replay-shows');
  window.addEventListener('hashchange', shows);
  shows();
}
)JS";

// A recording whose answer the replay page could not take is refused when it
// is opened, with the text the page would have been refused with, and no
// window opens or moves: the page is never left with nothing to show.
TEST(ShellFiles, ARecordingTooLongForThePageIsRefusedBeforeAnyWindowChanges) {
  ShellSession session(kOpenWhenToldScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder scratch("too-long");
  const fs::path& dir = scratch.path();
  // One event whose text is emoji, each twelve characters of JSON text on
  // its way to the page ("\ud83d\ude00"), in "events", which the payload
  // copies into "rrweb": 360 MB on disk, past 2^31 characters as an answer.
  const std::size_t emoji = 90'000'000;
  const std::string head = R"({"data":{"text":")", tail = R"("},"type":3})";
  {
    std::ofstream out(dir / "emoji.json", std::ios::binary);
    out << R"({"events":[)" << head;
    const std::string chunk = [] {
      std::string block;
      for (int i = 0; i < 1'000'000; ++i) block += "\xF0\x9F\x98\x80";
      return block;
    }();
    for (std::size_t i = 0; i < emoji / 1'000'000; ++i) out << chunk;
    out << tail << "]}";
  }
  const std::size_t event_characters = head.size() + 12 * emoji + tail.size();
  const std::size_t characters = std::string_view(R"({"ok":true,"payload":{"events":[)").size() +
                                 event_characters + std::string_view(R"(],"rrweb":[)").size() +
                                 event_characters + std::string_view("]}}").size();
  const json refused = read_fail("the answer is too long for the page: " + std::to_string(characters) +
                                 " characters of JSON text, at most 2147483647");
  std::ofstream(dir / "small.json") << R"([{"type":4},{"type":2}])";

  struct Case {
    const char* name;
    const char* file;
    bool refused;
    std::size_t replay_windows;  // afterwards
  };
  const Case cases[] = {
      {"no replay window yet", "emoji.json", true, 0},
      {"a recording the page can take", "small.json", false, 1},
      {"the replay window shows a recording", "emoji.json", true, 1},
  };
  auto shell = session.start_shell(panels.environment());
  std::size_t shows = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    session.post_report({{"event", "test-open"}});
    auto panel = next_panel(panels, session);
    ASSERT_TRUE(panel) << shell->stderr_text();
    panels.choose(*panel, dir / c.file);
    auto opened = session.wait_for("opened", i + 1, 120s);
    ASSERT_EQ(opened.size(), i + 1) << shell->stderr_text();
    const json& answer = opened[i]["opened"];
    if (c.refused) {
      EXPECT_EQ(answer, refused);
      // Long enough for a replay page to have loaded or moved.
      std::this_thread::sleep_for(1500ms);
    } else {
      EXPECT_EQ(answer["ok"], true) << answer.dump();
      ++shows;
    }
    EXPECT_EQ(session.wait_for("replay-shows", c.refused ? shows + 1 : shows, c.refused ? 0s : 30s).size(),
              shows);
    EXPECT_EQ(session.gui().find_windows({"--name", "^Norvale Replay$"}).size(), c.replay_windows);
  }
  session.gui().screenshot("too-long-for-the-page");
  EXPECT_TRUE(shell->running());
}

constexpr auto kRevealScenario = R"JS(
if (role === 'main') (async () => {
  for (let round = 1; ; ++round) {
    await waitForReport('test-save', round);
    const answer = await attempt('app:saveTextFile', { content: 'revealed ' + round });
    await report('saved', { answer, answeredAt: Date.now() });
  }
})();
)JS";

// A save reveals the written file without waiting for the file manager, and
// shows one window: the file manager's, or the folder where there is none.
TEST(ShellFiles, SaveAnswersWithoutWaitingForTheFileManagerAndRevealsOnce) {
  ShellSession session(kRevealScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  FakeDesktop desktop;  // records the folders opened
  ScratchFolder dir("reveal");
  auto env = panels.environment();
  env.merge(desktop.environment());
  auto shell = session.start_shell(env);

  struct Case {
    const char* name;
    bool file_manager;
    std::size_t folders_opened;
  };
  const Case cases[] = {
      {"a file manager that takes its time", true, 0},
      {"no file manager", false, 1},
  };
  std::size_t round = 0;
  for (const auto& c : cases) {
    std::optional<FakeFileManager> file_manager;
    if (c.file_manager) {
      file_manager.emplace(FakeFileManager::Replies::held);
      ASSERT_TRUE(file_manager->ok()) << file_manager->error();
    }
    const fs::path file = dir.path() / ("round" + std::to_string(++round) + ".txt");
    session.post_report({{"event", "test-save"}});
    auto panel = next_panel(panels, session);
    ASSERT_TRUE(panel) << c.name << shell->stderr_text();
    panels.choose(*panel, file);

    auto saved = session.wait_for("saved", round);
    ASSERT_EQ(saved.size(), round) << c.name;
    EXPECT_EQ(saved.back()["answer"], json({{"canceled", false}, {"filePath", file.string()}})) << c.name;
    EXPECT_EQ(read_file(file), "revealed " + std::to_string(round)) << c.name;
    if (file_manager) {
      auto calls = file_manager->wait_for_calls(1);
      ASSERT_EQ(calls.size(), 1u) << c.name;
      EXPECT_EQ(calls[0].uris, std::vector<std::string>{"file://" + file.string()}) << c.name;
      // Still unanswered: a shell that waited would answer only when its call timed out, seconds later.
      const auto answered = std::chrono::system_clock::time_point(
          std::chrono::milliseconds(saved.back()["answeredAt"].get<std::int64_t>()));
      EXPECT_LT(answered - calls[0].received, 2s) << c.name;
    }
    // Longer than any wait for the file manager before the folder is opened too.
    auto opened = desktop.wait_for_opened(c.folders_opened + 1, 4s);
    EXPECT_EQ(opened, std::vector<std::string>(c.folders_opened, dir.path().string())) << c.name;
    if (file_manager) {
      EXPECT_EQ(file_manager->calls().size(), 1u) << c.name;
    }
  }
}

// What the test sees of the shell's windows: the visible ones and their titles.
struct ShownWindow {
  std::string id;
  std::string title;
};

std::vector<ShownWindow> visible_windows(ShellSession& session, pid_t pid) {
  std::vector<ShownWindow> windows;
  for (const std::string& id : session.gui().find_windows({"--onlyvisible", "--pid", std::to_string(pid)})) {
    std::string title;
    session.gui().run({"xdotool", "getwindowname", id}, &title);
    if (!title.empty() && title.back() == '\n') title.pop_back();
    windows.push_back({id, title});
  }
  return windows;
}

// The first visible window of the shell that `pick` accepts, within a minute
// and while `still_waiting` holds.
template <typename Pick>
std::string wait_for_window(
    ShellSession& session, pid_t pid, Pick pick,
    const std::function<bool()>& still_waiting = [] { return true; }) {
  for (int i = 0; i < 1200 && still_waiting(); ++i) {
    for (const auto& window : visible_windows(session, pid))
      if (pick(window)) return window.id;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

bool gone(ShellSession& session, pid_t pid, const std::string& id) {
  for (int i = 0; i < 600; ++i) {
    bool shown = false;
    for (const auto& window : visible_windows(session, pid)) shown = shown || window.id == id;
    if (!shown) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// What a field of the real panel holds, read as the user's own copy.
std::string field_text(ShellSession& session, const std::string& window) {
  session.gui().run({"xdotool", "windowactivate", "--sync", window});
  session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
  std::string text;
  session.gui().run({"xclip", "-o", "-selection", "clipboard"}, &text);
  return text;
}

// Types `name` into the name field of the real panel. The field is read back
// before the name is used, so a key that a busy panel lost is typed again
// rather than saving the wrong file.
bool type_name(ShellSession& session, const std::string& panel, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    session.gui().run({"xdotool", "windowactivate", "--sync", panel});
    session.gui().run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    session.gui().run({"xdotool", "type", "--delay", "30", name});
    if (field_text(session, panel) == name) return true;
  }
  return false;
}

constexpr auto kReplaceScenario = R"JS(
if (role === 'main') (async () => {
  for (let round = 1; ; ++round) {
    await waitForReport('test-save', round);
    const answer = await attempt('app:saveTextFile', { content: 'new ' + round, reveal: false });
    await report('saved', { answer });
  }
})();
)JS";

// The real save panel, proposing export.txt in a folder that holds notes.txt:
// typing the bare name "notes" writes notes.txt, so the user is asked about
// notes.txt first, and the answer decides.
TEST(ShellFiles, SavePanelAsksBeforeReplacingTheFileThatIsWritten) {
  ShellSession session(kReplaceScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  ScratchFolder dir("replace");
  const fs::path notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "kept";
  // The panel opens in the shell's working folder.
  auto shell = session.start_shell({}, {}, dir.path().string());
  const pid_t pid = shell->pid();

  enum class Question { none, declined, accepted };
  struct Case {
    const char* name;
    const char* typed;
    Question question;
    json answer;
    const char* notes_after;
  };
  const Case cases[] = {
      {"declined: the file stays, back to the panel",
       "notes",
       Question::declined,
       {{"canceled", true}},
       "kept"},
      {"accepted: the file is replaced",
       "notes",
       Question::accepted,
       {{"canceled", false}, {"filePath", notes.string()}},
       "new 2"},
      {"a new file: no question",
       "fresh",
       Question::none,
       {{"canceled", false}, {"filePath", (dir.path() / "fresh.txt").string()}},
       "new 2"},
  };
  std::size_t round = 0;
  for (const auto& c : cases) {
    ++round;
    session.post_report({{"event", "test-save"}});
    const auto is_panel = [](const ShownWindow& w) { return w.title == "Save File"; };
    const std::string panel = wait_for_window(session, pid, is_panel);
    ASSERT_FALSE(panel.empty()) << c.name << shell->stderr_text();
    ASSERT_TRUE(type_name(session, panel, c.typed)) << c.name;
    session.gui().run({"xdotool", "key", "--clearmodifiers", "Return"});

    if (c.question != Question::none) {
      // GTK's questions carry no title.
      const std::string question = wait_for_window(
          session, pid, [](const ShownWindow& w) { return w.title.empty(); },
          [&] { return session.wait_for("saved", round, 0s).size() < round; });
      ASSERT_FALSE(question.empty()) << c.name << ": no question came; notes.txt holds \"" << read_file(notes)
                                     << "\", the page saw "
                                     << json(session.wait_for("saved", round, 0s)).dump();
      session.gui().screenshot(std::string("replace-question-") + std::to_string(round));
      EXPECT_TRUE(fs::exists(notes) && read_file(notes) == "kept")
          << c.name << ": replaced before the answer";
      session.gui().run({"xdotool", "windowactivate", "--sync", question});
      session.gui().run(
          {"xdotool", "key", "--clearmodifiers", c.question == Question::accepted ? "Return" : "Escape"});
      ASSERT_TRUE(gone(session, pid, question)) << c.name;
    }
    if (c.question == Question::declined) {
      const std::string again = wait_for_window(session, pid, is_panel);
      ASSERT_FALSE(again.empty()) << c.name << ": the panel did not come back";
      session.gui().screenshot(std::string("replace-panel-again-") + std::to_string(round));
      // GTK may complete the name in the field to the one file it matches.
      const std::string field = field_text(session, again);
      EXPECT_TRUE(field == c.typed || field == std::string(c.typed) + ".txt") << c.name << ": " << field;
      session.gui().run({"xdotool", "key", "--clearmodifiers", "Escape"});
    }
    auto saved = session.wait_for("saved", round);
    ASSERT_EQ(saved.size(), round) << c.name << json(session.reports()).dump();
    EXPECT_EQ(saved.back()["answer"], c.answer) << c.name;
    EXPECT_EQ(read_file(notes), c.notes_after) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / "notes")) << c.name;
  }
  EXPECT_EQ(read_file(dir.path() / "fresh.txt"), "new 3");
  // What the panel remembers goes to the session's own recent files, never
  // to those of the desktop the tests run on.
  EXPECT_NE(read_file(fs::path(session.gui().runtime_dir()) / "data" / "recently-used.xbel")
                .find((dir.path() / "fresh").string()),
            std::string::npos);
}

constexpr auto kSaveWhenToldScenario = R"JS(
if (role === 'main') (async () => {
  await report('main-loaded');
  for (let round = 1; ; ++round) {
    const told = (await waitForReport('test-save', round, 120))[round - 1];
    const content = told.letter.repeat(told.size);
    const answer = await attempt('app:saveTextFile', { content, reveal: false });
    await report('saved', { answer });
  }
})();
)JS";

// A save on a full file system (a 5 MB tmpfs, mounted for the shell alone)
// fails with the system's reason and costs nothing: the file it would have
// replaced keeps every byte, and no part of the new text is left behind. A
// save that fits replaces the file whole, through a link, keeping its
// permission bits.
TEST(ShellFiles, ASaveThatFailsOnAFullFileSystemLeavesEveryFileAsItWas) {
  // A mount namespace of its own, so that the small file system lives as
  // long as the shell and nobody else meets it.
  if (std::system("unshare --mount true 2>/dev/null") != 0)
    GTEST_SKIP() << "mounting a file system of the test's own needs CAP_SYS_ADMIN";
  ShellSession session(kSaveWhenToldScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder mount_point("full");
  const fs::path& dir = mount_point.path();
  auto shell = session.start_shell(
      panels.environment(),
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
       "mount -t tmpfs -o size=5m norvale-full \"$1\" && exec \"$2\"", "sh", dir.string()});
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << shell->stderr_text();
  // The folder as the shell sees it, from outside its namespace.
  const fs::path seen = fs::path("/proc") / std::to_string(shell->pid()) / "root" / dir.relative_path();
  std::string old_text;
  for (int i = 0; old_text.size() < 960'000; ++i) old_text += "old line " + std::to_string(i) + "\n";
  std::ofstream(seen / "old.txt") << old_text;
  fs::permissions(seen / "old.txt", fs::perms(0640));
  fs::create_symlink("old.txt", seen / "link.txt");

  struct Case {
    const char* name;
    const char* chosen;
    std::size_t size;
    const char* error;  // nullptr: written
  };
  const Case cases[] = {
      {"replacing a file", "old.txt", 20 << 20, "failed to write file: No space left on device"},
      {"a new file", "new.txt", 20 << 20, "failed to write file: No space left on device"},
      {"replacing through a link", "link.txt", 20 << 20, "failed to write file: No space left on device"},
      {"a save that fits", "old.txt", 1 << 20, nullptr},
      {"a save that fits, through the link", "link.txt", 100 << 10, nullptr},
  };
  std::map<std::string, std::string> expected = folder_contents(seen);
  ASSERT_EQ(expected.size(), 2u);
  for (std::size_t round = 1; round <= std::size(cases); ++round) {
    const Case& c = cases[round - 1];
    SCOPED_TRACE(c.name);
    const std::string letter(1, static_cast<char>('a' + round));
    session.post_report({{"event", "test-save"}, {"letter", letter}, {"size", c.size}});
    auto panel = next_panel(panels, session);
    ASSERT_TRUE(panel) << shell->stderr_text();
    panels.choose(*panel, dir / c.chosen);
    auto saved = session.wait_for("saved", round, 120s);
    ASSERT_EQ(saved.size(), round) << shell->stderr_text();
    if (c.error) {
      EXPECT_EQ(saved.back()["answer"], json({{"error", c.error}})) << saved.back().dump();
    } else {
      EXPECT_EQ(saved.back()["answer"], json({{"canceled", false}, {"filePath", (dir / c.chosen).string()}}));
      expected["old.txt"] = std::string(c.size, letter[0]);
    }
    const auto contents = folder_contents(seen);
    EXPECT_TRUE(contents == expected) << "the folder holds " << [&] {
      std::string names;
      for (const auto& [name, text] : contents)
        names += name + " (" + std::to_string(text.size()) + " bytes) ";
      return names;
    }();
    EXPECT_EQ(fs::status(seen / "old.txt").permissions(), fs::perms(0640));
  }
  EXPECT_TRUE(shell->running());
}

constexpr auto kSaveWithOptionsScenario = R"JS(
if (role === 'main') (async () => {
  for (let round = 1; ; ++round) {
    const told = (await waitForReport('test-save', round, 120))[round - 1];
    const answer = await attempt('app:saveTextFile', Object.assign({ content: 'saved', reveal: false }, told.options));
    await report('saved', { answer });
  }
})();
)JS";

// A user who only presses Return in the real save panel writes into the
// folder the panel shows, whatever path the page proposed: only the name is
// proposed.
TEST(ShellFiles, AProposedNameWritesIntoTheFolderThePanelShows) {
  ShellSession session(kSaveWithOptionsScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  ScratchFolder scratch("proposed");
  const fs::path& dir = scratch.path();
  const fs::path shown = dir / "a" / "panel";  // the panel opens in the shell's working folder
  fs::create_directories(shown / "sub");
  fs::create_directories(dir / "elsewhere");
  auto shell = session.start_shell({}, {}, shown.string());
  const pid_t pid = shell->pid();

  struct Case {
    const char* name;
    json options;
    const char* written;  // in the folder shown
  };
  const Case cases[] = {
      {"a name that climbs out", {{"defaultFileName", "../up.txt"}}, "up.txt"},
      {"an absolute path", {{"defaultFileName", (dir / "elsewhere" / "abs.txt").string()}}, "abs.txt"},
      {"a path into a folder below", {{"defaultFileName", "sub/inner.txt"}}, "inner.txt"},
      {"defaultPath climbing two folders", {{"defaultPath", "../../path.txt"}}, "path.txt"},
  };
  std::size_t round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    session.post_report({{"event", "test-save"}, {"options", c.options}});
    const std::string panel =
        wait_for_window(session, pid, [](const ShownWindow& w) { return w.title == "Save File"; });
    ASSERT_FALSE(panel.empty()) << shell->stderr_text();
    EXPECT_EQ(field_text(session, panel), c.written);
    session.gui().screenshot("proposed-name-" + std::to_string(round));
    session.gui().run({"xdotool", "windowactivate", "--sync", panel});
    session.gui().run({"xdotool", "key", "--clearmodifiers", "Return"});
    auto saved = session.wait_for("saved", round);
    ASSERT_EQ(saved.size(), round) << json(session.reports()).dump();
    EXPECT_EQ(saved.back()["answer"],
              json({{"canceled", false}, {"filePath", (shown / c.written).string()}}));
    EXPECT_EQ(read_file(shown / c.written), "saved");
  }
  // Nothing was written anywhere else.
  std::vector<std::string> elsewhere;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().parent_path() != shown)
      elsewhere.push_back(entry.path().string());
  EXPECT_EQ(elsewhere, std::vector<std::string>{});
}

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

TEST(ShellFiles, SavedTextIsThePagesTextInUtf8) {
  ShellSession session(kSaveTextScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  FilePanelHost panels;
  ASSERT_TRUE(panels.ok()) << panels.error();
  ScratchFolder dir("save-text");
  auto shell = session.start_shell(panels.environment());
  for (const char* name : {"small.txt", "big.txt"}) {
    auto panel = next_panel(panels, session);
    ASSERT_TRUE(panel) << shell->stderr_text();
    EXPECT_EQ(panel->name, name);
    panels.choose(*panel, dir.path() / name);
  }

  auto saved = session.wait_for("texts-saved");
  ASSERT_EQ(saved.size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(saved[0]["small"],
            json({{"canceled", false}, {"filePath", (dir.path() / "small.txt").string()}}));
  EXPECT_EQ(saved[0]["big"], json({{"canceled", false}, {"filePath", (dir.path() / "big.txt").string()}}));
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string cut = "a" + fffd + "b " + fffd + " \xE5\xBD\x95\xF0\x9F\x98\x80 end" + fffd;
  std::string big = cut;
  for (int i = 0; i < (10 << 20); ++i) big += "x\xC3\xA9";
  big += cut;
  EXPECT_EQ(read_file(dir.path() / "small.txt"), cut);
  EXPECT_TRUE(read_file(dir.path() / "big.txt") == big) << "big.txt differs";
}

}  // namespace
}  // namespace norvale::shell::test
