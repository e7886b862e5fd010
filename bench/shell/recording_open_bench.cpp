// A large recording opened in norvale-shell and taken by the replay page, end
// to end, beside Node.js reading the same file (readFileSync + JSON.parse +
// JSON.stringify) in the same run. Prints both times and the shell's peak
// memory against the file size.
//
//   recording_open_bench [megabytes=100] [rounds=3]
//
// The shell's time runs from pressing Return in the open panel to the replay
// page holding the payload as a JavaScript value (its report reaching the
// stand-in core). Runs under its own Xvfb and D-Bus session.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/loopback_http.h"
#include "recording_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double mib(double bytes) { return bytes / 1048576.0; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A "VmHWM:"-style field of /proc/PID/status, in bytes (0 when gone).
double status_bytes(pid_t pid, const std::string& field) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) * 1024.0;
  return 0;
}

// Every process below `parent` (WebKit's web and network processes).
std::vector<pid_t> descendants(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      const pid_t child = std::atoi(name.c_str());
      found.push_back(child);
      for (pid_t grandchild : descendants(child)) found.push_back(grandchild);
    }
  }
  return found;
}

struct NodeRun {
  double seconds = 0;       // the whole process, start-up included
  double work_seconds = 0;  // readFileSync + JSON.parse + JSON.stringify alone
  double peak_bytes = 0;
};

std::optional<NodeRun> run_node(const fs::path& file) {
  const char* script =
      "const fs = require('fs');"
      "const start = process.hrtime.bigint();"
      "const text = fs.readFileSync(process.argv[1], 'utf8');"
      "const value = JSON.parse(text);"
      "const again = JSON.stringify(value);"
      "const ns = Number(process.hrtime.bigint() - start);"
      "process.stdout.write(JSON.stringify({ ns, length: again.length }));";
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("node", "node", "-e", script, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  NodeRun run;
  run.seconds = seconds_between(start, Clock::now());
  run.peak_bytes = usage.ru_maxrss * 1024.0;
  const json answer = json::parse(text, nullptr, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answer.is_object()) return std::nullopt;
  run.work_seconds = answer["ns"].get<double>() / 1e9;
  return run;
}

struct ShellRun {
  double seconds = 0;
  double take_seconds = 0;  // the replay page's own wait for its answer
  double baseline_bytes = 0;
  double peak_bytes = 0;
  double webkit_peak_bytes = 0;
};

class StandInCore {
 public:
  explicit StandInCore(const fs::path& scratch) {
    const fs::path port_file = scratch / "port";
    fs::remove(port_file);
    server_ = std::make_unique<norvale::test::ChildProcess>(norvale::test::ChildOptions{
        .argv = {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/server.py", "--port", "0",
                 "--port-file", port_file.string(), "--root",
                 std::string(NORVALE_SOURCE_DIR) + "/bench/shell/pages"},
        .pipe_stdin = false});
    for (int i = 0; i < 400 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(25ms);
    port_ = std::atoi(read_text(port_file).c_str());
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits until the core holds `count` reports, returns those named `event`.
  std::vector<json> wait_for(const std::string& event, std::size_t count, int seconds) {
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
  const std::string& last_reports() const { return last_reports_; }

 private:
  std::string last_reports_;
  std::unique_ptr<norvale::test::ChildProcess> server_;
  int port_ = 0;
};

std::string window_with_title(norvale::test::GuiSession& gui, const std::string& title) {
  std::string out;
  gui.run({"xdotool", "search", "--name", "^" + title + "$"}, &out);
  return out.substr(0, out.find('\n'));
}

std::optional<ShellRun> run_shell(norvale::test::GuiSession& gui, const fs::path& scratch, const fs::path& file) {
  StandInCore core(scratch);
  norvale::test::ChildProcess shell(norvale::test::ChildOptions{
      .argv = {std::string(NORVALE_BINARY_DIR) + "/shell/norvale-shell"},
      .env = {{"NORVALE_CORE_URL", core.url()}, {"NORVALE_LAUNCHED_BY_TRAY", std::nullopt}},
      .pipe_stdin = false});
  std::string panel;
  for (int i = 0; i < 1200 && (panel = window_with_title(gui, "Open local recording")).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  if (panel.empty()) {
    std::fprintf(stderr, "no open panel appeared; shell said:\n%s\n", shell.stderr_text().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(500ms);
  ShellRun run;
  run.baseline_bytes = status_bytes(shell.pid(), "VmRSS");
  // The panel's location entry completes as it is typed into; typing slowly
  // and checking that the panel went away keeps the answer reliable.
  Clock::time_point start;
  for (int attempt = 0; attempt < 3 && !window_with_title(gui, "Open local recording").empty(); ++attempt) {
    gui.run({"xdotool", "windowactivate", "--sync", panel});
    gui.run({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
    gui.run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    gui.run({"xdotool", "type", "--delay", "20", file.string()});
    std::this_thread::sleep_for(300ms);
    gui.run({"xdotool", "key", "--clearmodifiers", "Return"});
    start = Clock::now();
    for (int i = 0; i < 40 && !window_with_title(gui, "Open local recording").empty(); ++i)
      std::this_thread::sleep_for(25ms);
  }
  // main-ready, opened and taken: three reports in all.
  const auto taken = core.wait_for("taken", 3, 120);
  const auto end = Clock::now();
  run.peak_bytes = status_bytes(shell.pid(), "VmHWM");
  for (pid_t child : descendants(shell.pid()))
    run.webkit_peak_bytes = std::max(run.webkit_peak_bytes, status_bytes(child, "VmHWM"));
  shell.kill_now(15);
  shell.wait(10s);
  if (taken.size() != 1 || !taken[0].value("ok", false)) {
    std::fprintf(stderr, "the replay page did not take the recording; reports:\n%s\nshell said:\n%s\n",
                 core.last_reports().c_str(), shell.stderr_text().c_str());
    return std::nullopt;
  }
  run.seconds = seconds_between(start, end);
  run.take_seconds = taken[0].value("takeMs", 0.0) / 1000.0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path scratch = fs::temp_directory_path() / ("norvale-open-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const fs::path file = scratch / "recording.json";
  norvale::shell::bench::write_recording(file, megabytes << 20, false);
  const double file_bytes = static_cast<double>(fs::file_size(file));
  std::printf("recording: %.1f MiB, bare array of rrweb-like events\n", mib(file_bytes));

  norvale::test::GuiSession gui(norvale::test::GuiSessionOptions{.window_manager = true});
  if (!gui.ok()) {
    std::fprintf(stderr, "no display: %s\n", gui.error().c_str());
    return 1;
  }
  std::vector<double> node_seconds, shell_seconds;
  for (int round = 1; round <= rounds; ++round) {
    const auto node = run_node(file);
    const auto shell = run_shell(gui, scratch, file);
    if (!node || !shell) {
      std::fprintf(stderr, "round %d failed (%s)\n", round, node ? "shell" : "node");
      fs::remove_all(scratch);
      return 1;
    }
    node_seconds.push_back(node->seconds);
    shell_seconds.push_back(shell->seconds);
    std::printf(
        "round %d: node %.2f s (parse work %.2f s), peak %.0f MiB | shell %.2f s (page's take %.2f s), "
        "peak %.0f MiB from %.0f MiB before opening (%.2f x the file; growth %.2f x), web process peak %.0f MiB\n",
        round, node->seconds, node->work_seconds, mib(node->peak_bytes), shell->seconds, shell->take_seconds,
        mib(shell->peak_bytes), mib(shell->baseline_bytes), shell->peak_bytes / file_bytes,
        (shell->peak_bytes - shell->baseline_bytes) / file_bytes, mib(shell->webkit_peak_bytes));
    std::fflush(stdout);
  }
  std::sort(node_seconds.begin(), node_seconds.end());
  std::sort(shell_seconds.begin(), shell_seconds.end());
  const double node_median = node_seconds[node_seconds.size() / 2];
  const double shell_median = shell_seconds[shell_seconds.size() / 2];
  std::printf("median: node %.2f s, shell %.2f s end to end (%.2f x node's time)\n", node_median, shell_median,
              shell_median / node_median);
  fs::remove_all(scratch);
  return 0;
}
