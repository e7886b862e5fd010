// Command lines through deserialize + preprocess, and PNG icon decoding.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "command_validation.h"
#include "icon_loading.h"
#include "image_fixtures.h"

namespace {

using namespace norvale::tray;

std::string set_menu_line(int items) {
  std::string line = R"({"cmd_id":"m1","action":"set_menu","items":[)";
  for (int i = 0; i < items; ++i) {
    if (i) line += ',';
    line += R"({"type":"item","id":"item-)" + std::to_string(i) + R"(","title":"Menu entry )" +
            std::to_string(i) + R"(","enabled":true})";
  }
  return line + "]}";
}

const std::vector<std::string>& small_lines() {
  static const std::vector<std::string> lines = {
      R"({"cmd_id":"42","action":"rename","id":"status","title":"Recording 00:12"})",
      R"({"cmd_id":"43","action":"set_enabled","id":"stop","enabled":false})",
      R"({"cmd_id":"44","action":"add","id":"recent-3","title":"Session 3","parent_id":"recent"})",
  };
  return lines;
}

void run_lines(benchmark::State& state, const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& line = lines[i++ % lines.size()];
    norvale::Result<BunCommand> command = BunCommand::deserialize(line);
    if (!command) state.SkipWithError(command.error().c_str());
    norvale::Result<ProcessedCommand> processed = preprocess(std::move(command).value());
    benchmark::DoNotOptimize(processed);
    bytes += line.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// rename, set_enabled, add: the small lines of a running session.
void BM_SmallCommandLines(benchmark::State& state) { run_lines(state, small_lines()); }
BENCHMARK(BM_SmallCommandLines);

// The typical mix: the three small lines and a set_menu of 20 items.
void BM_TypicalMixWithSetMenu20(benchmark::State& state) {
  std::vector<std::string> lines = small_lines();
  lines.push_back(set_menu_line(20));
  run_lines(state, lines);
}
BENCHMARK(BM_TypicalMixWithSetMenu20);

void BM_SetMenu20(benchmark::State& state) { run_lines(state, {set_menu_line(20)}); }
BENCHMARK(BM_SetMenu20);

void BM_DecodePngIcon(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  norvale::tray::test::Bytes rgba(std::size_t{side} * side * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
  const norvale::tray::test::Bytes png = norvale::tray::test::png_rgba8(side, side, rgba);
  for (auto _ : state) {
    norvale::Result<norvale::RgbaIcon> icon = decode_image_by_signature(png.data(), png.size());
    benchmark::DoNotOptimize(icon);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_DecodePngIcon)->Arg(16)->Arg(32)->Arg(64)->Arg(256);

void BM_SetIconDataPng32(benchmark::State& state) {
  norvale::tray::test::Bytes rgba(std::size_t{32} * 32 * 4, 0x80);
  const std::string line = R"({"cmd_id":"i","action":"set_icon_data","data":")" +
                           norvale::tray::test::base64(norvale::tray::test::png_rgba8(32, 32, rgba)) + "\"}";
  run_lines(state, {line});
}
BENCHMARK(BM_SetIconDataPng32);

}  // namespace

BENCHMARK_MAIN();
