// What web content can do on its own, around the page bridge: downloads,
// service workers and navigations. Pages of an admitted origin (127.0.0.1)
// and of a refused one (127.0.0.2, the same stand-in core) try each road in
// the real shell, with a home folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "norvale/test_support/files.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusedHost = "127.0.0.2";

std::vector<std::string> also_refused_host() { return {"--also-host", kRefusedHost}; }

std::string refused_origin(const ShellSession& session) {
  return "http://" + std::string(kRefusedHost) + ":" + std::to_string(session.core_port());
}

using norvale::test::read_file;

// A user's home folder of the test's own, with the XDG folders inside it as a
// desktop has them; with `user_dirs`, also the user-dirs.dirs that makes
// ~/Downloads the download folder.
class PrivateHome {
 public:
  PrivateHome(const std::string& name, bool user_dirs) : scratch_("home-" + name) {
    for (const char* folder : {".config", ".local/share", ".cache", "Downloads"})
      fs::create_directories(root_ / folder);
    if (user_dirs)
      std::ofstream(root_ / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  }
  const fs::path& path() const { return root_; }
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"HOME", root_.string()},
            {"XDG_CONFIG_HOME", (root_ / ".config").string()},
            {"XDG_DATA_HOME", (root_ / ".local/share").string()},
            {"XDG_CACHE_HOME", (root_ / ".cache").string()}};
  }

  // Every entry of the home folder with what it holds (a file's mode and
  // bytes, a link's target), but the caches and the shell's own website data.
  std::map<std::string, std::string> snapshot() const {
    const fs::path skipped[] = {root_ / ".cache", root_ / ".local/share/com.norvale.desktop"};
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
      if (std::find(std::begin(skipped), std::end(skipped), it->path()) != std::end(skipped)) {
        it.disable_recursion_pending();
        continue;
      }
      const auto status = it->symlink_status();
      std::ostringstream entry;
      entry << std::oct << static_cast<unsigned>(status.permissions()) << " ";
      if (fs::is_symlink(status)) entry << "link " << fs::read_symlink(it->path()).string();
      else if (fs::is_directory(status)) entry << "folder";
      else entry << "file " << read_file(it->path());
      entries[fs::relative(it->path(), root_).string()] = entry.str();
    }
    return entries;
  }

 private:
  norvale::test::ScratchFolder scratch_;
  const fs::path& root_ = scratch_.path();
};

std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [path, entry] : before) {
    auto found = after.find(path);
    if (found == after.end()) text += "removed " + path + "\n";
    else if (found->second != entry) text += "changed " + path + ": " + found->second + "\n";
  }
  for (const auto& [path, entry] : after)
    if (!before.contains(path)) text += "added " + path + ": " + entry + "\n";
  return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Three downloads of the page's own origin: a link with `download`, a hidden
// frame, and last the page's own navigation to a download.
constexpr auto kDownloadScenario = R"JS(
if (role === 'main') (async () => {
  const link = document.createElement('a');
  link.href = '/attachment?name=.bash_profile';
  link.download = '';
  document.body.append(link);
  link.click();
  const frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.src = '/attachment?name=frame.txt';
  document.body.append(frame);
  await new Promise((done) => setTimeout(done, 1000));
  await report('downloads-started', { origin: location.origin });
  location.href = '/attachment?name=notes.txt';
  await new Promise((done) => setTimeout(done, 1000));
  await report('page-stayed', { href: location.href });
})();
)JS";

TEST(ShellWebContent, DownloadsWriteNothingAndAreNamedOnStandardError) {
  struct Case {
    const char* name;
    bool refused_origin;
    bool user_dirs;  // the download folder is ~/Downloads, else the home folder
  } cases[] = {
      {"admitted origin, XDG download folder", false, true},
      {"admitted origin, home folder", false, false},
      {"refused origin, XDG download folder", true, true},
      {"refused origin, home folder", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellSession session(kDownloadScenario, {.window_manager = true}, also_refused_host());
    ASSERT_TRUE(session.gui().ok()) << session.gui().error();
    PrivateHome home("downloads", c.user_dirs);
    // The user's own files of the names the downloads suggest.
    for (const fs::path& folder : {home.path(), home.path() / "Downloads"}) {
      std::ofstream(folder / "notes.txt") << "the user's notes in " << folder.string() << "\n";
      std::ofstream(folder / "frame.txt") << "the user's frame.txt\n";
    }
    const auto before = home.snapshot();
    const std::string origin = c.refused_origin ? refused_origin(session) : session.core_url();
    auto env = home.environment();
    env["NORVALE_CORE_URL"] = origin;
    auto shell = session.start_shell(env);

    auto started = session.wait_for("downloads-started");
    ASSERT_EQ(started.size(), 1u) << json(session.reports()).dump() << shell->stderr_text();
    EXPECT_EQ(started[0]["origin"], origin);
    const std::string line =
        "[norvale-shell] window main: cancelled a download from " + origin + " (downloads are not saved)\n";
    for (int i = 0; i < 200 && count_of(shell->stderr_text(), line) < 3; ++i)
      std::this_thread::sleep_for(50ms);
    // Whatever a download would still do has had its time.
    EXPECT_EQ(session.wait_for("page-stayed").size(), 1u) << json(session.reports()).dump();
    std::this_thread::sleep_for(1s);
    session.gui().screenshot(std::string("downloads-") + (c.refused_origin ? "refused" : "admitted") +
                             (c.user_dirs ? "-xdg" : "-home"));

    EXPECT_EQ(count_of(shell->stderr_text(), line), 3u) << shell->stderr_text();
    EXPECT_EQ(differences(before, home.snapshot()), "");
    EXPECT_TRUE(shell->running());
  }
}

// Registers a worker with scope "/" in the first run and shows that it
// answers that run's navigations; every run reports what its page found.
constexpr auto kWorkerScenario = R"JS(
if (role === 'main') (async () => {
  const run = (await waitForReport('test-run'))[(await waitForReport('main-loaded', 0)).length].run;
  const stored = localStorage.getItem('kept');
  localStorage.setItem('kept', 'from run ' + run);
  const registrations = (await navigator.serviceWorker.getRegistrations()).length;
  const cached = await caches.has('kept');
  await report('main-loaded', { run, stored, registrations, cached });
  if (run === 1) {
    await (await caches.open('kept')).put('/kept', new Response('kept'));
    await navigator.serviceWorker.register('/navigation_worker.js', { scope: '/' });
    await navigator.serviceWorker.ready;
    const frame = document.createElement('iframe');
    frame.src = '/?in-a-frame';
    document.body.append(frame);
    await waitForReport('worker-page');
  } else {
    await waitForReport('test-looked');
  }
  await report('main-closing', { run });
  await attempt('app:windowClose');
})();
)JS";

TEST(ShellWebContent, AServiceWorkerOfOneRunDoesNotAnswerTheNextRunsNavigations) {
  ShellSession session(kWorkerScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  PrivateHome home("workers", true);

  session.post_report({{"event", "test-run"}, {"run", 1}});
  auto first = session.start_shell(home.environment());
  const auto worker_pages = session.wait_for("worker-page");
  ASSERT_EQ(worker_pages.size(), 1u) << json(session.reports()).dump() << first->stderr_text();
  EXPECT_EQ(worker_pages[0]["where"], "frame") << "the worker answers the navigations of its own run";
  auto first_exit = first->wait(30s);
  ASSERT_TRUE(first_exit) << first->stderr_text();
  EXPECT_TRUE(first_exit->exited && first_exit->status == 0) << first->stderr_text();
  ASSERT_TRUE(fs::exists(home.path() / ".local/share/com.norvale.desktop/serviceworkers"))
      << "the registration was not kept where the next run finds it";

  session.post_report({{"event", "test-run"}, {"run", 2}});
  auto second = session.start_shell(home.environment());
  const auto loaded = session.wait_for("main-loaded", 2, 30s);
  session.gui().screenshot("service-worker-second-run");
  session.post_report({{"event", "test-looked"}});
  ASSERT_EQ(loaded.size(), 2u) << json(session.reports()).dump() << second->stderr_text();
  EXPECT_EQ(loaded[1]["run"], 2);
  EXPECT_EQ(loaded[1]["registrations"], 0);
  // Local storage and the cache stay as they were.
  EXPECT_EQ(loaded[1]["stored"], "from run 1");
  EXPECT_EQ(loaded[1]["cached"], true);
  EXPECT_EQ(session.wait_for("worker-page", 2, 0s).size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(session.wait_for("main-closing", 2).size(), 2u);
  auto second_exit = second->wait(30s);
  ASSERT_TRUE(second_exit) << second->stderr_text();
}

// Every way a page can send its window (or a frame) to the built-in origin;
// after each the page reports that it is still there. The admitted page then
// sends its window on to the refused origin, where the same tries run.
constexpr auto kBuiltInOriginScenario = R"JS(
const target = 'trellis://localhost/index.html';
const where = location.hostname === '127.0.0.1' ? 'admitted' : 'refused';
let movingOn = false;
window.addEventListener('pagehide', () => {
  if (!movingOn) navigator.sendBeacon('/report', JSON.stringify({ event: 'page-left', where, docId }));
});
const tries = {
  assign: () => { location.href = target; },
  replace: () => location.replace(target),
  link: () => {
    const link = document.createElement('a');
    link.href = target;
    document.body.append(link);
    link.click();
  },
  openSelf: () => window.open(target, '_self'),
  form: () => {
    const form = document.createElement('form');
    form.action = target;
    document.body.append(form);
    form.submit();
  },
};
if (role === 'main') (async () => {
  for (const [way, go] of Object.entries(tries)) {
    go();
    await new Promise((done) => setTimeout(done, 1500));
    await report('stayed', { where, way, href: location.href, docId });
  }
  // A frame that showed the built-in page would be of another origin.
  const frame = document.createElement('iframe');
  frame.src = target;
  document.body.append(frame);
  await new Promise((done) => setTimeout(done, 1500));
  let frameShows;
  try {
    frameShows = frame.contentWindow.location.href;
  } catch (e) {
    frameShows = e.name;
  }
  await report('frame-checked', { where, frameShows });
  if (where === 'admitted') {
    movingOn = true;
    location.href = 'http://127.0.0.2:' + location.port + '/';
  }
})();
)JS";

TEST(ShellWebContent, PagesCannotNavigateIntoTheBuiltInOrigin) {
  ShellSession session(kBuiltInOriginScenario, {.window_manager = true}, also_refused_host());
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();

  const auto frames = session.wait_for("frame-checked", 2, 90s);
  session.gui().screenshot("built-in-origin-tries");
  ASSERT_EQ(frames.size(), 2u) << json(session.reports()).dump() << shell->stderr_text();
  for (const json& frame : frames) EXPECT_EQ(frame["frameShows"], "about:blank") << frame.dump();
  const auto stayed = session.wait_for("stayed", 10, 0s);
  ASSERT_EQ(stayed.size(), 10u) << json(session.reports()).dump();
  for (const json& report : stayed) {
    const std::string origin = report["where"] == "admitted" ? session.core_url() : refused_origin(session);
    EXPECT_EQ(report["href"], origin + "/") << report.dump();
  }
  EXPECT_EQ(session.wait_for("page-left", 1, 0s).size(), 0u) << json(session.reports()).dump();
}

}  // namespace
}  // namespace norvale::shell::test
