// The menu of norvale-tray as status-bar hosts read it, on a private session
// bus: one GetLayout and one GetGroupProperties of every item of menus of
// 1 000, 30 000 and 100 000 items, and the time commands wait for their "ack"
// while libdbusmenu-glib's own client (tray/tests/dbusmenu_client.py) loads a
// menu of 30 000.
//
//   tray_menu_bench [benchmark flags]
//   NORVALE_TRAY_BASELINE=/other/build/tray/norvale-tray tray_menu_bench
//
// With NORVALE_TRAY_BASELINE each case also runs against that program, named
// "baseline/" beside "this/", so two builds are compared in one run.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "menu_fixtures.h"
#include "norvale/glib/handles.h"
#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"

namespace {

using namespace std::chrono_literals;
using norvale::glib::Owned;
using norvale::test::ChildOptions;
using norvale::test::ChildProcess;
using norvale::test::GuiSession;
using Clock = std::chrono::steady_clock;

// GDBus treats G_MAXINT as no timeout, and a single call on a large menu can run for minutes.
constexpr int kNoTimeout = G_MAXINT;

// Each Rig holds one tray with a large menu on its own session bus, plus a client connection to
// that bus. The tray's menu is reached through the tray's unique name.
struct Rig {
  std::unique_ptr<GuiSession> session;
  std::unique_ptr<ChildProcess> tray;
  norvale::glib::Object<GDBusConnection> bus;
  std::string name;  // the tray's unique bus name

  Rig(const std::string& program, int items) {
    // The session is created first, so the bus exists for the tray and for the connection opened
    // below.
    session = std::make_unique<GuiSession>(norvale::test::GuiSessionOptions{.x_display = false});
    tray = std::make_unique<ChildProcess>(ChildOptions{{program}});
    // Each read waits for one line: first the ready line, then the ack of the menu line. The menu
    // line is built from items / 100, so 30000 gives 300. The ack gets 120 s because menus are
    // large.
    tray->read_stdout_line(10s);  // "ready"
    tray->write_stdin(norvale::tray::test::big_menu_line(items / 100) + "\n");
    tray->read_stdout_line(120s);  // its ack
    // MESSAGE_BUS_CONNECTION makes the connection register with the bus daemon, which gives it a
    // name to make calls from.
    bus = norvale::glib::Object<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        session->bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    // The tray is looked up under the StatusNotifierItem name built from its pid and 1.
    // GetNameOwner turns that into the unique name that menu calls go to; name stays empty if the
    // lookup fails.
    std::string conventional = "org.kde.StatusNotifierItem-" + std::to_string(tray->pid()) + "-1";
    Owned<GVariant> owner(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", g_variant_new("(s)", conventional.c_str())));
    // The reply is an (s) tuple. The string is copied into name, and the child value is then
    // unref'd by its Owned wrapper.
    if (owner)
      name = g_variant_get_string(Owned<GVariant>(g_variant_get_child_value(owner.get(), 0)).get(), nullptr);
  }
  // The tray process ends before the bus connection is closed. The session, destroyed last as the
  // first-declared member, outlives both.
  ~Rig() {
    tray.reset();
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  // This returns a new reference, or null on any error, and the error itself is dropped; callers
  // own the result.
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* args) const {
    return g_dbus_connection_call_sync(bus.get(), destination, path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kNoTimeout, nullptr, nullptr);
  }
  GVariant* menu_call(const char* method, GVariant* args) const {
    return call(name.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, args);
  }
  Owned<GVariant> layout() const {
    // An empty property list asks for all properties, and parent 0 with depth -1 asks for the
    // whole tree from the root.
    const gchar* every[] = {nullptr};
    return Owned<GVariant>(menu_call("GetLayout", g_variant_new("(ii^as)", 0, -1, every)));
  }
};

// This walks a (ia{sv}av) layout node depth first. Child 0 is the id and child 2 holds each child
// node boxed in a variant, so ids come out parent before children, root included.
void collect_ids(GVariant* node, std::vector<gint32>& ids) {
  gint32 id = 0;
  g_variant_get_child(node, 0, "i", &id);
  ids.push_back(id);
  Owned<GVariant> children(g_variant_get_child_value(node, 2));
  for (gsize i = 0, n = g_variant_n_children(children.get()); i < n; ++i) {
    Owned<GVariant> boxed(g_variant_get_child_value(children.get(), i));
    Owned<GVariant> child(g_variant_get_variant(boxed.get()));
    collect_ids(child.get(), ids);
  }
}

void get_layout_all(benchmark::State& state, const std::string& program) {
  Rig rig(program, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!rig.layout()) state.SkipWithError("GetLayout failed");
  }
  // Each iteration counts as many items as the menu holds, so 3 iterations at 30000 report 90000
  // items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void get_group_properties_all(benchmark::State& state, const std::string& program) {
  Rig rig(program, static_cast<int>(state.range(0)));
  std::vector<gint32> ids;
  // Ids are collected once, outside the timed loop; child 1 of the GetLayout reply is the root
  // node. If GetLayout fails, the array stays empty.
  if (auto layout = rig.layout()) {
    Owned<GVariant> root(g_variant_get_child_value(layout.get(), 1));
    collect_ids(root.get(), ids);
  }
  for (auto _ : state) {
    // The floating fixed array is consumed by @ai in g_variant_new, so nothing here unrefs it.
    // Every iteration asks for every property of every id.
    GVariant* id_array =
        g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
    const gchar* every[] = {nullptr};
    Owned<GVariant> reply(rig.menu_call("GetGroupProperties", g_variant_new("(@ai^as)", id_array, every)));
    if (!reply) state.SkipWithError("GetGroupProperties failed");
  }
  state.counters["ids"] = static_cast<double>(ids.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}

// Commands every 5 ms, each timed from its line to its "ack", for as long as
// the client takes to load the menu (its layout and every property batch).
void ack_latency_while_client_loads(benchmark::State& state, const std::string& program) {
  for (auto _ : state) {
    // Building the rig and starting the client are left out of the timing; only the client's load
    // is timed.
    state.PauseTiming();
    Rig rig(program, static_cast<int>(state.range(0)));
    ChildProcess client(
        ChildOptions{{"/usr/bin/python3", NORVALE_SOURCE_DIR "/tray/tests/dbusmenu_client.py", rig.name}});
    state.ResumeTiming();
    std::atomic<bool> loading{true};
    std::vector<double> waits;
    // The pinger sends the next command 5 ms after each ack and reads one line per command. It
    // checks loading only between commands, so join may wait for one more ack, up to 60 s.
    std::thread pinger([&] {
      for (int i = 0; loading; ++i) {
        auto sent = Clock::now();
        rig.tray->write_stdin(R"({"cmd_id":"p)" + std::to_string(i) +
                              R"(","action":"set_tray_title","title":"T"})"
                              "\n");
        if (!rig.tray->read_stdout_line(60s)) break;
        // waits is written only by the pinger before join and read only after it.
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(5ms);
      }
    });
    client.write_stdin("wait_loaded 600\n");
    // The read allows 620 s, 20 s beyond the 600 passed to the client.
    auto loaded = client.read_stdout_line(620s);
    loading = false;
    pinger.join();
    // A load counts only if the line reports the loaded event with zero group errors.
    if (!loaded || loaded->find(R"("event":"loaded")") == std::string::npos ||
        loaded->find(R"("group_errors":0)") == std::string::npos) {
      state.SkipWithError(("the client did not load the menu: " + loaded.value_or("no answer")).c_str());
    }
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
      state.counters["acks"] = static_cast<double>(waits.size());
      state.counters["worst_ack_ms"] = waits.back();
      // The p99 index is size*99/100: 250 waits give index 247, the 248th smallest. The median is
      // index size/2.
      state.counters["p99_ack_ms"] = waits[waits.size() * 99 / 100];
      state.counters["median_ack_ms"] = waits[waits.size() / 2];
    }
    // This is set to 1 when the client's stderr contains GLib's "Timeout was reached" text.
    state.counters["client_timeouts"] =
        client.stderr_text().find("Timeout was reached") == std::string::npos ? 0 : 1;
  }
}

void register_all(const std::string& label, const std::string& program) {
  // Each size registers both call kinds. From 30000 items up, GetLayout is capped at 3 iterations,
  // and GetGroupProperties at 3, or at 1 for 100000.
  for (long items : {1000L, 30000L, 100000L}) {
    // One call of the slowest kinds can take minutes on a tray that walks
    // its tree for every id.
    auto* layout = benchmark::RegisterBenchmark((label + "/GetLayoutAll").c_str(), get_layout_all, program);
    layout->Arg(items)->Unit(benchmark::kMillisecond)->UseRealTime();
    auto* group = benchmark::RegisterBenchmark((label + "/GetGroupPropertiesAll").c_str(),
                                               get_group_properties_all, program);
    group->Arg(items)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (items >= 30000) {
      layout->Iterations(3);
      group->Iterations(items >= 100000 ? 1 : 3);
    }
  }
  // The ack benchmark runs only at 30000 items, and only once.
  benchmark::RegisterBenchmark((label + "/AckWhileClientLoads").c_str(), ack_latency_while_client_loads,
                               program)
      ->Arg(30000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An empty NORVALE_TRAY_BASELINE counts as unset. Baseline cases are registered first, so they
  // run before this build's.
  if (const char* baseline = std::getenv("NORVALE_TRAY_BASELINE"); baseline && *baseline) {
    register_all("baseline", baseline);
  }
  register_all("this", NORVALE_TRAY_PATH);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
