// norvale-shell's file channels as the core's pages use them, with the panels
// answered by the test in place of the user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "norvale/test_support/fake_desktop.h"
#include "norvale/test_support/fake_file_manager.h"
#include "norvale/test_support/file_panel_host.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;
using norvale::test::FakeDesktop;
using norvale::test::FakeFileManager;
using norvale::test::PanelRequest;
using norvale::test::FilePanelHost;
using norvale::test::PanelFilter;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A folder of the test's own, gone when the test ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(fs::temp_directory_path() / ("norvale-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
  std::ofstream(dir.path() / "recording.json") << R"({"events":[{"type":4},{"type":2}],"meta":{"title":"t"}})";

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
  EXPECT_EQ(read_text(dir.path() / "backup.gz"), "h\xC3\xA9llo\n");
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
    EXPECT_EQ(read_text(file), "revealed " + std::to_string(round)) << c.name;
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

}  // namespace
}  // namespace norvale::shell::test
