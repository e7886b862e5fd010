/*
 * Helpers the shell benchmarks share: readings of time and of /proc memory, a Python server
 * process whose port is learned through a file, norvale-shell started against that server's URL,
 * an open panel driven with xdotool, and Node.js run over a pipe. StandInCore has to be built
 * before start_shell, since url() needs the port its constructor reads. wait_for fetches the
 * server's collected reports as newline-separated JSON lines. run_node takes the child's peak
 * memory from wait4 rather than /proc, because the child has exited by the time it is measured.
 */
#include "shell_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "norvale/test_support/files.h"
#include "norvale/test_support/loopback_http.h"

namespace norvale::shell::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double mib(double bytes) { return bytes / 1048576.0; }

// The field name is matched with its colon, so "VmRSS" cannot match another field it prefixes.
// atof skips the padding and stops at " kB", so "VmHWM:   2048 kB" gives 2097152 bytes.
double status_bytes(pid_t pid, const std::string& field) {
  std::istringstream status(norvale::test::read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) * 1024.0;
  return 0;
}

// The temporary stream writes and closes within this statement; a failed open or write is not
// reported.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

StandInCore::StandInCore(const fs::path& root, const fs::path& scratch) {
  // A port file left by an earlier run is removed first, so the wait below only ends once this
  // server has written its own.
  const fs::path port_file = scratch / "port";
  fs::remove(port_file);
  // The port is not chosen here: the server is given 0 and the port file, and the number is read
  // back from that file below.
  server_ = std::make_unique<norvale::test::ChildProcess>(norvale::test::ChildOptions{
      .argv = {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/server.py", "--port",
               "0", "--port-file", port_file.string(), "--root", root.string()},
      .pipe_stdin = false});
  norvale::test::wait_for_file(port_file, 10s);
  port_ = std::atoi(norvale::test::read_file(port_file).c_str());
}

std::vector<json> StandInCore::wait_for(const std::string& event, std::size_t count, int seconds) {
  // The request asks the server to wait up to `seconds` for `count` reports. The whole reply is
  // kept in last_reports_ for error messages. Lines that fail to parse become non-objects and are
  // skipped. With count 3 and reports main-ready, opened and taken, asking for "taken" returns
  // one.
  last_reports_ = norvale::test::loopback_http(
      port_, "GET", "/reports?wait=" + std::to_string(seconds) + "&count=" + std::to_string(count));
  std::vector<json> matching;
  std::istringstream lines(last_reports_);
  for (std::string line; std::getline(lines, line);) {
    json report = json::parse(line, nullptr, false);
    if (report.is_object() && report.value("event", "") == event) matching.push_back(std::move(report));
  }
  return matching;
}

void StandInCore::post_report(const json& report) {
  norvale::test::loopback_http(port_, "POST", "/report", report.dump());
}

std::unique_ptr<norvale::test::ChildProcess> start_shell(const std::string& core_url) {
  return std::make_unique<norvale::test::ChildProcess>(norvale::test::ChildOptions{
      .argv = {std::string(NORVALE_BINARY_DIR) + "/shell/norvale-shell"},
      .env = {{"NORVALE_CORE_URL", core_url}, {"NORVALE_LAUNCHED_BY_TRAY", std::nullopt}},
      .pipe_stdin = false});
}

std::string window_with_title(norvale::test::GuiSession& gui, const std::string& title) {
  // The name pattern is anchored at both ends, so only an exact title matches; with several
  // matches, the first id is used.
  const auto ids = gui.find_windows({"--name", "^" + title + "$"});
  return ids.empty() ? std::string() : ids.front();
}

Clock::time_point answer_panel(norvale::test::GuiSession& gui, const std::string& panel,
                               const std::string& title, const std::string& path) {
  // pressed is overwritten on each attempt, so it holds the last Return. If the title is already
  // gone before the first attempt, the default time point is returned.
  Clock::time_point pressed;
  for (int attempt = 0; attempt < 3 && !window_with_title(gui, title).empty(); ++attempt) {
    gui.run({"xdotool", "windowactivate", "--sync", panel});
    // ctrl+l then ctrl+a select the location text, so the typed path replaces whatever the entry
    // held.
    gui.run({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    gui.run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    gui.run({"xdotool", "type", "--delay", "20", path});
    // The pause lets the entry finish completing the typed text before Return is pressed.
    std::this_thread::sleep_for(300ms);
    gui.run({"xdotool", "key", "--clearmodifiers", "Return"});
    pressed = Clock::now();
    // This waits up to 40 × 25 ms = 1 s for the panel to close before trying again.
    for (int i = 0; i < 40 && !window_with_title(gui, title).empty(); ++i) std::this_thread::sleep_for(25ms);
  }
  return pressed;
}

std::optional<NodeRun> run_node(const std::string& script, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const auto start = Clock::now();
  const pid_t pid = fork();
  // The child points its standard output at the pipe and closes both inherited ends. If execvp
  // fails it exits with 127, which the parent turns into nullopt.
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<const char*> argv{"node", "-e", script.c_str()};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execvp("node", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once the child exits. Reading
  // everything before wait4 keeps the child from blocking on a full pipe.
  close(out[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  NodeRun run;
  run.seconds = seconds_between(start, Clock::now());
  // wait4 reports the child's own rusage, whose ru_maxrss is in KiB on Linux. The time includes
  // Node's start-up, since the clock started before fork.
  run.peak_bytes = usage.ru_maxrss * 1024.0;
  run.printed = json::parse(text, nullptr, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !run.printed.is_object()) return std::nullopt;
  return run;
}

}  // namespace norvale::shell::bench
