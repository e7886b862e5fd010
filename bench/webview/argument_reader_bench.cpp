// Page arguments read per second: what the framework does with the JSON text
// of every command's arguments, small and large, whole and in pieces as a
// message in parts brings them.
#include <benchmark/benchmark.h>

#include <string>

#include "argument_reader.h"
#include "bridge.h"

namespace {

namespace detail = norvale::webview::detail;

std::string small_arguments() {
  return R"({"channel":"app:openReplayWindow","args":[{"id":42,"importKey":"imp_1734336000123456789"}]})";
}

// A text export: one big string, ASCII or mostly not.
std::string export_arguments(std::size_t bytes, bool non_ascii) {
  std::string content;
  content.reserve(bytes);
  const std::string unit =
      non_ascii ? "\xE5\xBD\x95\xE5\x88\xB6 caf\xC3\xA9 \\n" : "line of exported text\\n";
  while (content.size() < bytes) content += unit;
  return R"({"channel":"app:saveTextFile","args":[{"content":")" + content +
         R"(","defaultFileName":"export.txt","reveal":false}]})";
}

// A menu description: many small objects.
std::string menu_arguments(int items) {
  std::string text = R"({"channel":"app:rebuildMenu","args":[[)";
  for (int i = 0; i < items; ++i) {
    if (i) text += ',';
    text += R"({"label":"Item )" + std::to_string(i) + R"(","channel":"menu:item-)" + std::to_string(i) +
            R"(","accelerator":"CmdOrCtrl+)" + std::to_string(i % 10) +
            R"(","enabled":true,"args":[1.5,-7,null,false]})";
  }
  return text + "]]}";
}

void read_whole(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto args = detail::parse_command_arguments("shell_invoke", text);
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_in_pieces(benchmark::State& state, const std::string& text, std::size_t piece) {
  for (auto _ : state) {
    detail::ArgumentReader reader(text.size());
    for (std::size_t at = 0; at < text.size(); at += piece)
      reader.read(std::string_view(text).substr(at, piece));
    auto args = reader.finish();
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SmallArguments(benchmark::State& state) {
  static const std::string text = small_arguments();
  read_whole(state, text);
}
void BM_MenuOf200Items(benchmark::State& state) {
  static const std::string text = menu_arguments(200);
  read_whole(state, text);
}
void BM_Export16MbAscii(benchmark::State& state) {
  static const std::string text = export_arguments(16u << 20, false);
  read_whole(state, text);
}
void BM_Export16MbNonAscii(benchmark::State& state) {
  static const std::string text = export_arguments(16u << 20, true);
  read_whole(state, text);
}
void BM_Export16MbInPiecesOf1Mb(benchmark::State& state) {
  static const std::string text = export_arguments(16u << 20, true);
  read_in_pieces(state, text, 1u << 20);
}

BENCHMARK(BM_SmallArguments);
BENCHMARK(BM_MenuOf200Items);
BENCHMARK(BM_Export16MbAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export16MbNonAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export16MbInPiecesOf1Mb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
