// What the shell's end-to-end benchmarks share: the stand-in core serving a
// folder of pages, the shell's memory as /proc reports it, its windows, and
// Node.js run on the same data for comparison.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"

namespace norvale::shell::bench {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to);
double mib(double bytes);

// A "VmHWM:"-style field of /proc/PID/status, in bytes (0 when gone).
double status_bytes(pid_t pid, const std::string& field);
// Starts the peak that "VmHWM" reports afresh from the present size.
void reset_peak(pid_t pid);

class StandInCore {
 public:
  // Serves `root`; the port file goes into `scratch`.
  StandInCore(const std::filesystem::path& root, const std::filesystem::path& scratch);

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits until the core holds `count` reports, returns those named `event`.
  std::vector<nlohmann::json> wait_for(const std::string& event, std::size_t count, int seconds);
  void post_report(const nlohmann::json& report);
  const std::string& last_reports() const { return last_reports_; }

 private:
  std::string last_reports_;
  std::unique_ptr<norvale::test::ChildProcess> server_;
  int port_ = 0;
};

// norvale-shell on the core at `core_url`, in the benchmark's GUI session.
std::unique_ptr<norvale::test::ChildProcess> start_shell(const std::string& core_url);

std::string window_with_title(norvale::test::GuiSession& gui, const std::string& title);

// Types `path` into the file panel `panel` and presses Return; tries again
// while the panel stays up (its location entry completes as it is typed
// into). The time of the Return that closed it.
Clock::time_point answer_panel(norvale::test::GuiSession& gui, const std::string& panel,
                               const std::string& title, const std::string& path);

// Runs Node.js on `script` with `args`; its standard output and peak memory.
struct NodeRun {
  double seconds = 0;  // the whole process
  double peak_bytes = 0;
  nlohmann::json printed;  // what the script wrote, as JSON
};
std::optional<NodeRun> run_node(const std::string& script, const std::vector<std::string>& args);

}  // namespace norvale::shell::bench
