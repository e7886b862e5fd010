// Costs of the application menu's description, of a second launch's hand-over
// and of the URL opener's scope on page-sized URLs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "gtk_menu_model.h"
#include "norvale/webview_extensions/accelerator.h"
#include "norvale/webview_extensions/opener.h"
#include "norvale/webview_extensions/single_instance.h"

namespace {

using namespace norvale::webview_extensions;

void BM_ParseAccelerator(benchmark::State& state) {
  // The last text is no shortcut, so the refusal path is timed too; four texts per iteration give
  // the item count.
  const char* texts[] = {"Cmd+,", "CmdOrCtrl+Shift+Z", "Alt+F4", "not a shortcut"};
  for (auto _ : state) {
    for (const char* text : texts) benchmark::DoNotOptimize(parse_accelerator(text));
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ParseAccelerator);

// A page chooses the URL's length; the answer must not depend on it.
void BM_OpenerScopeAllows(benchmark::State& state) {
  const auto scope = OpenerScope::from_settings(R"({"open":true})");
  // The argument sets the length of the path after the host: 1,000, 200,000 and 10,000,000 'a's,
  // so timings across them show whether allows grows with the URL.
  const std::string url = "https://example.com/" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(scope.allows(url));
}
BENCHMARK(BM_OpenerScopeAllows)->Arg(1'000)->Arg(200'000)->Arg(10'000'000);

// A menu bar of `state.range(0)` submenus of ten items with shortcuts each.
void BM_BuildMenuModel(benchmark::State& state) {
  // The menu is built outside the timed loop; only build_menu_model is timed. Ids count up across
  // submenus, so each item's id is distinct.
  Menu menu;
  int id = 1;
  for (int s = 0; s < state.range(0); ++s) {
    Submenu submenu{"Menu " + std::to_string(s), true, {}};
    for (int i = 0; i < 10; ++i) {
      submenu.entries.push_back(MenuEntry{MenuItem{"nv:" + std::to_string(id++), "Item &" + std::to_string(i),
                                                   true, "Cmd+Shift+" + std::to_string(i)}});
      if (i == 4) submenu.entries.push_back(separator());
    }
    submenu.entries.push_back(MenuEntry{PredefinedItem{PredefinedRole::copy, std::nullopt}});
    menu.entries.push_back(MenuEntry{std::move(submenu)});
  }
  for (auto _ : state) benchmark::DoNotOptimize(detail::build_menu_model(menu));
  // Each submenu counts as 11 items: its ten items and the copy entry.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}
BENCHMARK(BM_BuildMenuModel)->Arg(2)->Arg(20);

// From a second launch's connect to the running instance's callback.
void BM_SecondLaunchHandOver(benchmark::State& state) {
  // The pid in the name keeps each benchmark process on its own socket.
  const std::string path = single_instance_socket_path("dev.norvale.bench.p" + std::to_string(::getpid()));
  auto first = SingleInstanceClaim::claim(path, {{"first"}, "/"});
  if (!first.ok() || !first->listener) {
    state.SkipWithError("cannot claim the socket");
    return;
  }
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t count = 0;
  // The callback counts hand-overs under the mutex; each iteration waits until the count reaches
  // its expected value, so it spans connect to callback. The wait is on another thread, hence
  // UseRealTime.
  first->listener->start([&](const SecondLaunch&) {
    std::lock_guard lock(mutex);
    ++count;
    arrived.notify_one();
  });
  const SecondLaunch launch{{"norvale-shell", "--flag", "argument"}, "/home/user"};
  std::size_t expected = 0;
  for (auto _ : state) {
    auto second = SingleInstanceClaim::claim(path, launch);
    if (!second.ok() || !second->handed_over) {
      state.SkipWithError("hand-over failed");
      return;
    }
    std::unique_lock lock(mutex);
    ++expected;
    arrived.wait(lock, [&] { return count >= expected; });
  }
}
BENCHMARK(BM_SecondLaunchHandOver)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
