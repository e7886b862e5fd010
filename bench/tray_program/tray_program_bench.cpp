// Throughput of norvale-tray as the core sees it: a stream of commands written
// to its standard input, each answered by an "ack" line on standard output.
// Runs norvale-tray on a private session bus, with no status-bar host or with
// our own host owning the watcher name and listening to every signal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/tray_host.h"

namespace {

using namespace std::chrono_literals;
using norvale::test::ChildOptions;
using norvale::test::ChildProcess;
using norvale::test::GuiSession;
using norvale::test::TrayHost;

struct Rig {
  std::unique_ptr<GuiSession> session;
  std::unique_ptr<TrayHost> host;
  std::unique_ptr<ChildProcess> tray;

  explicit Rig(bool with_host) {
    session = std::make_unique<GuiSession>(norvale::test::GuiSessionOptions{.x_display = false});
    if (with_host) {
      host = std::make_unique<TrayHost>();
      host->start_watcher();
    }
    tray = std::make_unique<ChildProcess>(ChildOptions{{NORVALE_TRAY_PATH}});
    tray->read_stdout_line(10s);  // "ready"
    if (host) host->wait_for_registration(1, 10s);
  }

  // Sends the lines from a writer thread (the pipes would fill both ways) and
  // reads one reply per line. False when a reply is not an ack.
  bool run(const std::string& batch, std::size_t lines) {
    std::thread writer([&] { tray->write_stdin(batch); });
    bool all_acked = true;
    for (std::size_t i = 0; i < lines; ++i) {
      auto line = tray->read_stdout_line(30s);
      if (!line || line->rfind(R"({"event":"ack")", 0) != 0) all_acked = false;
      if (!line) break;
    }
    writer.join();
    return all_acked;
  }

  std::size_t signals() const {
    if (!host) return 0;
    std::size_t total = 0;
    for (const char* name : {"LayoutUpdated", "ItemsPropertiesUpdated", "NewIcon", "NewToolTip", "NewTitle",
                             "XAyatanaNewLabel"}) {
      total += host->signal_count(name);
    }
    return total;
  }
  std::size_t layout_signals() const { return host ? host->signal_count("LayoutUpdated") : 0; }
};

void report(benchmark::State& state, const Rig& rig, std::size_t commands, std::size_t signals,
            std::size_t layouts) {
  state.SetItemsProcessed(static_cast<std::int64_t>(commands));
  if (rig.host) {
    // Signals reach the host after the acks; give the last ones a moment.
    std::this_thread::sleep_for(200ms);
    double per_thousand = 1000.0 / static_cast<double>(commands);
    state.counters["signals_per_1000"] = static_cast<double>(rig.signals() - signals) * per_thousand;
    state.counters["layout_signals_per_1000"] =
        static_cast<double>(rig.layout_signals() - layouts) * per_thousand;
  }
}

void BM_Renames(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  rig.run(R"({"cmd_id":"0","action":"add","id":"a","title":"A"})"
          "\n",
          1);
  constexpr std::size_t kBatch = 20000;
  std::string batch;
  for (std::size_t i = 0; i < kBatch; ++i) {
    batch += R"({"cmd_id":")" + std::to_string(i) + R"(","action":"rename","id":"a","title":"T)" +
             std::to_string(i % 97) + "\"}\n";
  }
  std::size_t signals = rig.signals();
  std::size_t layouts = rig.layout_signals();
  std::size_t commands = 0;
  for (auto _ : state) {
    if (!rig.run(batch, kBatch)) state.SkipWithError("a rename was not acknowledged");
    commands += kBatch;
  }
  report(state, rig, commands, signals, layouts);
}

void BM_SetMenu50(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  std::string items;
  for (int i = 0; i < 50; ++i) {
    if (i) items += ",";
    items += R"({"type":")" + std::string(i % 5 == 0 ? "check" : "item") + R"(","id":"i)" +
             std::to_string(i) + R"(","title":"Item )" + std::to_string(i) + "\"}";
  }
  constexpr std::size_t kBatch = 2000;
  std::string batch;
  for (std::size_t i = 0; i < kBatch; ++i) {
    batch += R"({"cmd_id":")" + std::to_string(i) + R"(","action":"set_menu","items":[)" + items + "]}\n";
  }
  std::size_t signals = rig.signals();
  std::size_t layouts = rig.layout_signals();
  std::size_t commands = 0;
  for (auto _ : state) {
    if (!rig.run(batch, kBatch)) state.SkipWithError("a set_menu was not acknowledged");
    commands += kBatch;
  }
  report(state, rig, commands, signals, layouts);
}

BENCHMARK(BM_Renames)->ArgName("host")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SetMenu50)->ArgName("host")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
