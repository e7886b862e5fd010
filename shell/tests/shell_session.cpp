#include "shell_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "norvale/test_support/files.h"
#include "norvale/test_support/loopback_http.h"

namespace norvale::shell::test {

namespace fs = std::filesystem;

using norvale::test::read_file;

std::string ShellSession::shell_path() { return std::string(NORVALE_BINARY_DIR) + "/shell/norvale-shell"; }

ShellSession::ShellSession(const std::string& scenario, const norvale::test::GuiSessionOptions& gui_options,
                           std::vector<std::string> core_arguments) {
  const fs::path pages = fs::path(NORVALE_SOURCE_DIR) / "shell/tests/pages";
  // The page folder, recording.js and scenario.js all go into root_, which the server serves as
  // its root.
  for (const auto& entry : fs::directory_iterator(pages))
    fs::copy(entry.path(), root_ / entry.path().filename());
  // The demo core's recording road, so the tests drive the code the demo runs.
  fs::copy(fs::path(NORVALE_SOURCE_DIR) / "tools/demo_core/pages/recording.js", root_ / "recording.js");
  std::ofstream(root_ / "scenario.js") << scenario;
  start_core(root_.path(), std::move(core_arguments), gui_options);
}

ShellSession::ShellSession(DemoPages) {
  const fs::path demo_core = fs::path(NORVALE_SOURCE_DIR) / "tools/demo_core";
  // Serves the demo core's own pages with its tour observer script, under a window manager.
  start_core(demo_core / "pages", {"--with-script", (demo_core / "tour/observer.js").string()},
             {.window_manager = true});
}

void ShellSession::start_core(const fs::path& pages, std::vector<std::string> extra_arguments,
                              const norvale::test::GuiSessionOptions& gui_options) {
  gui_ = std::make_unique<norvale::test::GuiSession>(gui_options);
  const fs::path port_file = root_ / "port";
  // Port 0 lets the server choose a free port, which it writes to port_file.
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/server.py",
      "--port",           "0",
      "--port-file",      port_file.string(),
      "--root",           pages.string()};
  argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
  server_ = std::make_unique<norvale::test::ChildProcess>(
      norvale::test::ChildOptions{.argv = argv, .env = {{"DEMO_CORE_VERBOSE", "1"}}, .pipe_stdin = false});
  // Waits for up to 5 s for the server to write its port.
  norvale::test::wait_for_file(port_file, 5s);
  port_ = std::atoi(read_file(port_file).c_str());
  core_url_ = "http://127.0.0.1:" + std::to_string(port_);
}

ShellSession::~ShellSession() {
  // On a failed test, the server gets signal 15 and its log is printed to help diagnose the
  // failure.
  if (::testing::Test::HasFailure()) {
    server_->kill_now(15);
    server_->wait(5s);
    std::fprintf(stderr, "stand-in core log:\n%s\n", server_->stderr_text().c_str());
  }
  // The server is stopped before the GUI session is torn down.
  server_.reset();
  gui_.reset();
}

std::unique_ptr<norvale::test::ChildProcess> ShellSession::start_shell(
    std::map<std::string, std::optional<std::string>> env, std::vector<std::string> launcher_argv,
    std::string working_directory, const std::vector<std::string>& arguments) {
  env.try_emplace("NORVALE_CORE_URL", core_url_);
  env.try_emplace("NORVALE_LAUNCHED_BY_TRAY", std::nullopt);
  // The shell path follows the launcher's words, then the extra arguments. With no launcher, the
  // shell is argv[0].
  launcher_argv.push_back(shell_path());
  launcher_argv.insert(launcher_argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<norvale::test::ChildProcess>(
      norvale::test::ChildOptions{.argv = launcher_argv,
                                  .env = env,
                                  .pipe_stdin = false,
                                  .working_directory = std::move(working_directory)});
}

std::vector<json> ShellSession::reports() {
  std::vector<json> all;
  // With wait=0 and count=0, every report recorded so far is returned at once, one JSON object per
  // line; blank lines are skipped.
  std::istringstream lines(norvale::test::loopback_http(port_, "GET", "/reports?wait=0&count=0"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) all.push_back(json::parse(line));
  return all;
}

void ShellSession::post_report(const json& report) {
  norvale::test::loopback_http(port_, "POST", "/report", report.dump());
}

std::vector<json> ShellSession::wait_for(const std::string& event, std::size_t count,
                                         std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<json> matching;
    for (auto& report : reports())
      if (report.value("event", "") == event) matching.push_back(report);
    // With a zero timeout this makes a single pass. Otherwise it returns the matches as soon as
    // there are enough, or whatever exists at the deadline.
    if (matching.size() >= count || std::chrono::steady_clock::now() >= deadline) return matching;
    std::this_thread::sleep_for(50ms);
  }
}

std::string ShellSession::window_with_title(const std::string& title) {
  const auto ids = gui_->find_windows({"--name", "^" + title + "$"});
  // Returns the first matching window's id, or an empty string when none matches.
  return ids.empty() ? std::string() : ids.front();
}

std::string ShellSession::window_state(const std::string& window_id) {
  std::string out;
  gui_->run({"xprop", "-id", window_id, "_NET_WM_STATE"}, &out);
  return out;
}

}  // namespace norvale::shell::test
