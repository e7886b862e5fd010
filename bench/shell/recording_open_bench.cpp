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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/processes.h"
#include "norvale/test_support/scratch_folder.h"
#include "recording_fixture.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace norvale::shell::bench;

struct NodeRead {
  double seconds = 0;       // the whole process, start-up included
  double work_seconds = 0;  // readFileSync + JSON.parse + JSON.stringify alone
  double peak_bytes = 0;
};

std::optional<NodeRead> run_node_read(const fs::path& file) {
  const char* script =
      "const fs = require('fs');"
      "const start = process.hrtime.bigint();"
      "const text = fs.readFileSync(process.argv[1], 'utf8');"
      "const value = JSON.parse(text);"
      "const again = JSON.stringify(value);"
      "const ns = Number(process.hrtime.bigint() - start);"
      "process.stdout.write(JSON.stringify({ ns, length: again.length }));";
  auto run = run_node(script, {file.string()});
  if (!run) return std::nullopt;
  return NodeRead{run->seconds, run->printed["ns"].get<double>() / 1e9, run->peak_bytes};
}

struct ShellRun {
  double seconds = 0;
  double take_seconds = 0;  // the replay page's own wait for its answer
  double baseline_bytes = 0;
  double peak_bytes = 0;
  double webkit_peak_bytes = 0;
};

std::optional<ShellRun> run_shell(norvale::test::GuiSession& gui, const fs::path& scratch,
                                  const fs::path& file) {
  StandInCore core(fs::path(NORVALE_SOURCE_DIR) / "bench/shell/pages", scratch);
  auto shell = start_shell(core.url());
  std::string panel;
  for (int i = 0; i < 1200 && (panel = window_with_title(gui, "Open local recording")).empty(); ++i)
    std::this_thread::sleep_for(50ms);
  if (panel.empty()) {
    std::fprintf(stderr, "no open panel appeared; shell said:\n%s\n", shell->stderr_text().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(500ms);
  ShellRun run;
  reset_peak(shell->pid());
  run.baseline_bytes = status_bytes(shell->pid(), "VmRSS");
  const Clock::time_point start = answer_panel(gui, panel, "Open local recording", file.string());
  // main-ready, opened and taken: three reports in all.
  const auto taken = core.wait_for("taken", 3, 120);
  const auto end = Clock::now();
  run.peak_bytes = status_bytes(shell->pid(), "VmHWM");
  for (pid_t child : norvale::test::descendants_of(shell->pid()))
    run.webkit_peak_bytes = std::max(run.webkit_peak_bytes, status_bytes(child, "VmHWM"));
  shell->kill_now(15);
  shell->wait(10s);
  if (taken.size() != 1 || !taken[0].value("ok", false)) {
    std::fprintf(stderr, "the replay page did not take the recording; reports:\n%s\nshell said:\n%s\n",
                 core.last_reports().c_str(), shell->stderr_text().c_str());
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
  const norvale::test::ScratchFolder scratch_folder("open-bench");
  const fs::path& scratch = scratch_folder.path();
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
    const auto node = run_node_read(file);
    const auto shell = run_shell(gui, scratch, file);
    if (!node || !shell) {
      std::fprintf(stderr, "round %d failed (%s)\n", round, node ? "shell" : "node");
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
  std::printf("median: node %.2f s, shell %.2f s end to end (%.2f x node's time)\n", node_median,
              shell_median, shell_median / node_median);
  return 0;
}
