// Admission checks of page commands against the shell's grant tables.
// Goal: well under a microsecond per check, and no allocation when admitted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "norvale/shell_config/admission.h"
#include "norvale/shell_config/app_context.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

// Out of line, so the compiler does not pair a `new` it sees with this `free`.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

// Counts every allocation of the process, so a check can show it makes none.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using norvale::shell_config::FrameworkContext;

const FrameworkContext& framework() {
  static const FrameworkContext context{
      norvale::shell_config::app_context(norvale::shell_config::builtin_asset_table())};
  return context;
}

void run_checks(benchmark::State& state, std::string_view command, std::string_view window,
                const char* page_url) {
  const FrameworkContext& context = framework();
  std::optional<norvale::url::Url> page;
  norvale::webview::PageOrigin origin{true, nullptr};
  if (page_url != nullptr) {
    page = *norvale::url::Url::parse(page_url);
    origin = {false, &*page};
  }
  norvale::webview::CommandCall call{command, window, window, origin};
  std::size_t before = g_allocations.load();
  for (auto _ : state) {
    norvale::webview::Admission admission = context.admit(call);
    benchmark::DoNotOptimize(admission);
  }
  state.counters["allocs_per_check"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                          static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_ShellInvokeFromCorePage(benchmark::State& state) {
  run_checks(state, "shell_invoke", "main", "http://127.0.0.1:9374/#/home");
}
BENCHMARK(BM_ShellInvokeFromCorePage);

void BM_DoubledKeyFromLocalhostPage(benchmark::State& state) {
  run_checks(state, "plugin:window|is_maximized", "replay",
             "http://localhost:5173/app/page?query=1#fragment");
}
BENCHMARK(BM_DoubledKeyFromLocalhostPage);

void BM_GrantedCommandFromBuiltInPage(benchmark::State& state) {
  run_checks(state, "plugin:event|listen", "main", nullptr);
}
BENCHMARK(BM_GrantedCommandFromBuiltInPage);

// Refusals build the error text, so they allocate; they are the rare case.
void BM_RefusedFromOtherHost(benchmark::State& state) {
  run_checks(state, "shell_invoke", "main", "http://example.com/");
}
BENCHMARK(BM_RefusedFromOtherHost);

}  // namespace

BENCHMARK_MAIN();
