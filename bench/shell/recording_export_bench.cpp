// A large recording exported by a page of norvale-shell through
// "app:saveTextFile", beside Node.js doing JSON.stringify + writeFileSync of
// the same events, in one run.
//
//   recording_export_bench [megabytes=200] [rounds=3]
//
// The page holds the events as values; timing starts before its
// JSON.stringify and ends when its call is answered (the file written), less
// the time the save panel waited for the benchmark's typing. Meanwhile a
// probe calls the shell's exported actions on the session bus every 5 ms:
// those calls are answered on the shell's main thread, so their slowest
// answer bounds how long that thread was blocked, while the text crossed
// (from the call to the panel) and while the panel was up; an export of a
// few bytes first shows what the panel costs that thread by itself (GTK
// builds and tears down its dialog there, whatever the text). Prints the time
// from the call to the panel and the shell's peak memory growth against the
// text, and checks the file against Node's.
// Runs under its own Xvfb and D-Bus session.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/scratch_folder.h"
#include "recording_fixture.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace norvale::shell::bench;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Calls org.gtk.Actions.List on the shell's application object over and over
// from a thread of its own; keeps when each call started and how long it took.
class MainThreadProbe {
 public:
  explicit MainThreadProbe(std::string bus_name) : bus_name_(std::move(bus_name)) {
    thread_ = std::thread([this] { run(); });
  }
  ~MainThreadProbe() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The slowest call that started in [from, to] (epoch ms), and how many took over 50 ms.
  std::pair<double, int> worst_between(double from, double to) {
    std::lock_guard lock(mutex_);
    double worst = 0;
    int over = 0;
    for (const auto& [started, ms] : calls_) {
      if (started < from || started > to) continue;
      worst = std::max(worst, ms);
      over += ms > 50;
    }
    return {worst, over};
  }
  bool failed() const { return failed_; }

 private:
  void run() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      g_clear_error(&error);
      failed_ = true;
      return;
    }
    while (!stopping_) {
      const double started = epoch_ms();
      GVariant* reply = g_dbus_connection_call_sync(
          bus, bus_name_.c_str(), "/com/norvale/desktop", "org.gtk.Actions", "List", nullptr,
          G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
      const double took = epoch_ms() - started;
      if (!reply) {
        g_clear_error(&error);
        failed_ = true;
      } else {
        g_variant_unref(reply);
      }
      {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(started, took);
      }
      std::this_thread::sleep_for(5ms);
    }
    g_object_unref(bus);
  }

  std::string bus_name_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::vector<std::pair<double, double>> calls_;
};

std::string unique_bus_name(norvale::test::GuiSession& gui, const std::string& window) {
  std::string out;
  gui.run({"xprop", "-id", window, "_GTK_UNIQUE_BUS_NAME"}, &out);
  const auto quote = out.find('"');
  if (quote == std::string::npos) return {};
  return out.substr(quote + 1, out.rfind('"') - quote - 1);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  if (!fs::exists(a) || !fs::exists(b) || fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> chunk_a(1 << 20), chunk_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(chunk_a.data(), chunk_a.size());
    in_b.read(chunk_b.data(), chunk_b.size());
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(chunk_a.begin(), chunk_a.begin() + in_a.gcount(), chunk_b.begin()))
      return false;
  }
  return true;
}

struct NodeExport {
  double work_seconds = 0;  // JSON.stringify + writeFileSync alone
  double peak_bytes = 0;
};

std::optional<NodeExport> run_node_export(const fs::path& recording, const fs::path& out) {
  const char* script =
      "const fs = require('fs');"
      "const events = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));"
      "const start = process.hrtime.bigint();"
      "fs.writeFileSync(process.argv[2], JSON.stringify(events));"
      "const ns = Number(process.hrtime.bigint() - start);"
      "process.stdout.write(JSON.stringify({ ns }));";
  auto run = run_node(script, {recording.string(), out.string()});
  if (!run) return std::nullopt;
  return NodeExport{run->printed["ns"].get<double>() / 1e9, run->peak_bytes};
}

struct ShellExport {
  double seconds = 0;            // end to end, less the panel's wait for the user
  double stringify_seconds = 0;  // the page's own JSON.stringify
  double call_to_panel_seconds = 0;
  double return_to_answer_seconds = 0;
  // The slowest probe answer while the text crossed (from the call to the
  // panel), and while the panel was shown and the file written.
  double worst_crossing_ms = 0;
  int crossing_over_50ms = 0;
  double worst_panel_ms = 0;
  int panel_over_50ms = 0;
  // The same from the call to the panel for an export of a few bytes: what
  // the panel costs by itself.
  double worst_small_ms = 0;
  double growth_bytes = 0;
  double text_bytes = 0;
};

std::optional<ShellExport> run_shell_export(norvale::test::GuiSession& gui, const fs::path& scratch,
                                            const fs::path& out) {
  fs::remove(out);
  StandInCore core(scratch, scratch);
  auto shell = start_shell(core.url());
  const auto ready = core.wait_for("ready", 1, 300);
  std::string main_window;
  for (int i = 0; i < 400 && (main_window = window_with_title(gui, "Norvale")).empty(); ++i)
    std::this_thread::sleep_for(25ms);
  const std::string bus_name = unique_bus_name(gui, main_window);
  if (ready.size() != 1 || bus_name.empty()) {
    std::fprintf(stderr, "the page did not get ready (bus name '%s'); reports:\n%s\nshell said:\n%s\n",
                 bus_name.c_str(), core.last_reports().c_str(), shell->stderr_text().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(1s);
  MainThreadProbe probe(bus_name);
  std::this_thread::sleep_for(200ms);
  core.post_report({{"event", "go"}});

  // Each save panel as it comes: when it was seen and when Return closed it.
  struct Panel {
    double seen = 0, closed = 0;
  };
  auto answer_next_panel = [&](const fs::path& path) -> std::optional<Panel> {
    std::string panel;
    const auto give_up = Clock::now() + 300s;
    while ((panel = window_with_title(gui, "Save File")).empty() && shell->running() &&
           Clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    if (panel.empty()) {
      const auto exit = shell->wait(1s);
      core.wait_for("saved", 0, 0);
      std::fprintf(stderr, "no save panel appeared (the shell %s); reports:\n%s\nshell said:\n%s%s\n",
                   !exit          ? "still runs"
                   : exit->exited ? "exited"
                                  : "was ended by a signal",
                   core.last_reports().c_str(), shell->stdout_text().c_str(), shell->stderr_text().c_str());
      return std::nullopt;
    }
    Panel seen{epoch_ms(), 0};
    const auto pressed = answer_panel(gui, panel, "Save File", path.string());
    seen.closed = epoch_ms() - seconds_between(pressed, Clock::now()) * 1000.0;
    return seen;
  };
  const fs::path small_out = out.parent_path() / "small.json";
  const auto small_panel = answer_next_panel(small_out);
  if (!small_panel) return std::nullopt;
  const auto small_saved = core.wait_for("saved", 3, 60);
  if (small_saved.size() != 1) return std::nullopt;
  std::this_thread::sleep_for(300ms);
  reset_peak(shell->pid());
  const double baseline = status_bytes(shell->pid(), "VmRSS");
  const auto panel = answer_next_panel(out);
  if (!panel) return std::nullopt;
  const auto saved = core.wait_for("saved", 4, 600);
  probe.stop();
  ShellExport run;
  run.growth_bytes = status_bytes(shell->pid(), "VmHWM") - baseline;
  shell->kill_now(15);
  shell->wait(10s);
  if (saved.size() != 2 || !saved[1]["answer"].value("filePath", "").ends_with(out.filename().string()) ||
      probe.failed()) {
    std::fprintf(stderr, "the page did not export (probe %s); reports:\n%s\nshell said:\n%s\n",
                 probe.failed() ? "failed" : "answered", core.last_reports().c_str(),
                 shell->stderr_text().c_str());
    return std::nullopt;
  }
  const json& s = saved[1];
  const double start = s["start"], call = s["call"], end = s["end"];
  run.stringify_seconds = (call - start) / 1000.0;
  run.call_to_panel_seconds = (panel->seen - call) / 1000.0;
  run.return_to_answer_seconds = (end - panel->closed) / 1000.0;
  run.seconds = (panel->seen - start + end - panel->closed) / 1000.0;
  std::tie(run.worst_crossing_ms, run.crossing_over_50ms) = probe.worst_between(call, panel->seen);
  std::tie(run.worst_panel_ms, run.panel_over_50ms) = probe.worst_between(panel->seen, end);
  std::tie(run.worst_small_ms, std::ignore) =
      probe.worst_between(small_saved[0]["call"].get<double>(), small_panel->seen);
  run.text_bytes = static_cast<double>(fs::file_size(out));
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const norvale::test::ScratchFolder scratch_folder("export-bench");
  const fs::path& scratch = scratch_folder.path();
  fs::copy_file(fs::path(NORVALE_SOURCE_DIR) / "bench/shell/pages/export.html", scratch / "index.html");
  const fs::path recording = scratch / "recording.json";
  norvale::shell::bench::write_recording(recording, megabytes << 20, false);
  const fs::path node_out = scratch / "node-export.json";
  const fs::path shell_out = scratch / "shell-export.json";

  norvale::test::GuiSession gui(norvale::test::GuiSessionOptions{.window_manager = true});
  if (!gui.ok()) {
    std::fprintf(stderr, "no display: %s\n", gui.error().c_str());
    return 1;
  }
  std::vector<double> node_seconds, shell_seconds;
  int status = 0;
  for (int round = 1; round <= rounds; ++round) {
    const auto node = run_node_export(recording, node_out);
    const auto shell = run_shell_export(gui, scratch, shell_out);
    if (!node || !shell) {
      std::fprintf(stderr, "round %d failed (%s)\n", round, node ? "shell" : "node");
      status = 1;
      break;
    }
    if (round == 1) std::printf("exported text: %.1f MiB\n", mib(shell->text_bytes));
    const bool same = same_bytes(node_out, shell_out);
    node_seconds.push_back(node->work_seconds);
    shell_seconds.push_back(shell->seconds);
    std::printf(
        "round %d: node %.2f s (peak %.0f MiB) | shell %.2f s end to end (page's stringify %.2f s, call to panel "
        "%.2f s, Return to answer %.2f s), main thread blocked at most %.0f ms from the call to the panel (%d "
        "times over 50 ms; %.0f ms for a few bytes), %.0f ms with the panel (%d times), peak growth %.0f MiB = "
        "%.2f x the text%s\n",
        round, node->work_seconds, mib(node->peak_bytes), shell->seconds, shell->stringify_seconds,
        shell->call_to_panel_seconds, shell->return_to_answer_seconds, shell->worst_crossing_ms,
        shell->crossing_over_50ms, shell->worst_small_ms, shell->worst_panel_ms, shell->panel_over_50ms,
        mib(shell->growth_bytes), shell->growth_bytes / shell->text_bytes, same ? "" : "; FILES DIFFER");
    std::fflush(stdout);
    if (!same) status = 1;
  }
  if (!shell_seconds.empty()) {
    std::printf("median: node %.2f s, shell %.2f s end to end (%.2f x node's time)\n", median(node_seconds),
                median(shell_seconds), median(shell_seconds) / median(node_seconds));
  }
  return status;
}
