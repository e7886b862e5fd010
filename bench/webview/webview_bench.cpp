// Figures of the Trellis framework against a bare WebKitGTK view:
//   - page-command round trip (latency, throughput) against a raw message handler
//   - time from exec to the first page loaded, and resident memory
//   - a 50 MB answer reaching the page
//
//   webview_bench                      runs everything under a private X display
//   webview_bench trellis|bare MODE URL   one measured program (used by the above)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "norvale/common/embedded_file.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/glib/handles.h"
#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/webview/app.h"
#include "norvale/webview/tasks.h"
#include "test_context.h"

// Declares webview_bench_page and webview_bench_page_size, the bytes of the page that drive serves
// as /bench.html to every measured program.
NORVALE_EMBEDDED_FILE(webview_bench_page);

using namespace std::chrono_literals;
using nlohmann::json;
namespace wv = norvale::webview;
namespace glib = norvale::glib;

namespace {

// std::endl flushes every line, so the driver reading a child's standard output sees LOADED or
// RESULT as soon as it is printed rather than when a buffer fills.
void say(const std::string& line) { std::cout << line << std::endl; }

// Builds the JSON text of a string of `bytes` 'x' characters, quotes included: big_answer(3) is
// "\"xxx\"", five bytes, which the trellis program hands over as JSON text unchanged.
std::string big_answer(std::size_t bytes) {
  std::string text = "\"";
  text.append(bytes, 'x');
  text += '"';
  return text;
}

// ---- the framework program ----

wv::Task<void> echo_in_task(wv::CommandRequest request) {
  // Answering from a spawned coroutine lets the echo_task row show the cost of a task against
  // answering in place.
  request.resolve(request.args());
  co_return;
}

int run_trellis(const std::string& url_text) {
  // The context gets the same four command names that the handler below dispatches on.
  auto context = std::make_shared<wv::testing::TestContext>(
      std::set<std::string, std::less<>>{"echo", "echo_task", "report", "big"});
  auto app = wv::AppBuilder()
                 .page_command_handler([](wv::CommandRequest& request) {
                   const auto& name = request.command();
                   if (name == "echo") {
                     request.resolve(request.args());
                   } else if (name == "echo_task") {
                     // The request is moved into the task, which resolves it later; it must not be
                     // touched again in this branch.
                     wv::spawn(echo_in_task(std::move(request)));
                   } else if (name == "big") {
                     // A missing "bytes" argument counts as 0, which gives the two-byte answer
                     // "\"\"".
                     request.responder().resolve_json_text(
                         big_answer(request.args().value("bytes", std::size_t{0})));
                   } else if (name == "report") {
                     // The page reports either an object with "loaded" once it is up, printed as
                     // LOADED, or its figures, printed as RESULT and compact JSON that measure
                     // parses.
                     say(request.args().contains("loaded") ? "LOADED" : "RESULT " + request.args().dump());
                     request.resolve(true);
                   } else {
                     // Returning false leaves a command with any other name unanswered by this
                     // handler; true means it was taken.
                     return false;
                   }
                   return true;
                 })
                 .setup([url_text](wv::App& app) -> norvale::Status {
                   // A URL that does not parse or a window that cannot be built ends setup with
                   // that error as its status.
                   auto url = norvale::url::Url::parse(url_text);
                   if (!url) return url.take_error();
                   auto window = wv::WindowBuilder(app, "main", wv::WebviewUrl::external(*url))
                                     .title("bench")
                                     .inner_size(800, 600)
                                     .build();
                   if (!window) return window.take_error();
                   return {};
                 })
                 .build(context);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  // The event callback ignores every event; the driver ends this program with kill_now once it has
  // what it needs.
  std::move(*app).run([](const wv::App&, wv::RunEvent&) {});
}

// ---- the bare program: one webview, one raw handler that echoes text ----

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer) {
  // A message is either a string (an echo, or "big:N") or an object carrying a "report" property.
  JSCContext* context = jsc_value_get_context(value);
  if (jsc_value_is_string(value)) {
    glib::Owned<gchar> text(jsc_value_to_string(value));
    // For "big:5", stoul reads the 5 after the four-byte prefix and the answer is built from
    // big_answer(5) without its leading quote; any other string is echoed back unchanged.
    auto answer = glib::Object<JSCValue>::adopt(
        g_str_has_prefix(text.get(), "big:")
            ? jsc_value_new_string(context, big_answer(std::stoul(text.get() + 4)).substr(1).c_str())
            : jsc_value_new_string(context, text.get()));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
  }
  // The report's string form is parsed without exceptions: bad text gives a discarded value whose
  // contains is false, so it prints as RESULT with the raw text.
  auto report = glib::Object<JSCValue>::adopt(jsc_value_object_get_property(value, "report"));
  glib::Owned<gchar> text(jsc_value_to_string(report.get()));
  json parsed = json::parse(text.get(), nullptr, false);
  say(parsed.contains("loaded") ? "LOADED" : std::string("RESULT ") + text.get());
  // Every report is answered true, as run_trellis does with resolve(true).
  auto answer = glib::Object<JSCValue>::adopt(jsc_value_new_boolean(context, TRUE));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

int run_bare(const std::string& url) {
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The null world name registers "raw" in the default script world, where the page posts to it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
  // The "::raw" detail matches the registered name, so only messages sent to that handler reach
  // on_raw_message.
  g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main and the program returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ---- the driver ----

long rss_kb(int pid) {
  // VmRSS is given in kB, as "VmRSS:   123456 kB"; stol skips the spaces and stops at " kB",
  // giving 123456. A process that is gone or has no such line counts as 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::vector<int> children_of(int pid) {
  std::vector<int> result;
  DIR* proc = opendir("/proc");
  if (!proc) return result;
  while (dirent* entry = readdir(proc)) {
    // Entries such as "self" give 0 from atoi and are skipped.
    int candidate = std::atoi(entry->d_name);
    if (candidate <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(candidate) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so the last ')' marks its
    // end; the state and then the parent pid follow after ") ". A process that exited before the
    // read leaves empty text and is skipped.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == pid) result.push_back(candidate);
  }
  closedir(proc);
  return result;
}

// ui_kb is the measured program's own resident memory; total_kb adds every descendant, such as
// WebKit's helper processes.
struct Memory {
  long ui_kb = 0;
  long total_kb = 0;
};

// A depth-first walk over the tree; the root counts in both figures. Resident memory counts shared
// pages in each process, so the total overstates what the tree uses together.
Memory memory_of_tree(int pid) {
  Memory memory;
  memory.ui_kb = rss_kb(pid);
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    int next = pending.back();
    pending.pop_back();
    memory.total_kb += rss_kb(next);
    for (int child : children_of(next)) pending.push_back(child);
  }
  return memory;
}

std::unique_ptr<norvale::test::ChildProcess> start(const std::string& self, const std::string& kind,
                                                   const std::string& mode, const std::string& url) {
  norvale::test::ChildOptions options;
  // The child re-runs this binary, which main dispatches on argv[1]; the XDG variables point data
  // and cache directories under /tmp/trellis-bench.
  options.argv = {self, kind, mode, url};
  options.env["XDG_DATA_HOME"] = "/tmp/trellis-bench/data";
  options.env["XDG_CACHE_HOME"] = "/tmp/trellis-bench/cache";
  return std::make_unique<norvale::test::ChildProcess>(std::move(options));
}

// The first line of standard output that begins with `prefix`; the lines
// before it go to `skipped`.
std::optional<std::string> line_with(norvale::test::ChildProcess& child, const std::string& prefix,
                                     std::string& skipped) {
  for (;;) {
    // Returns nullopt as soon as read_stdout_line gives nothing within its 120 s; rfind(prefix, 0)
    // == 0 is a starts-with test.
    auto line = child.read_stdout_line(120s);
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
    skipped += *line + "\n";
  }
}

// The figures a measured program reported, or why it reported none: a
// benchmark that loses its subject says so.
struct Measured {
  json result;
  std::string failure;
};

std::string how_it_ended(norvale::test::ChildProcess& child, const std::string& printed) {
  // A child that has not exited within 10 s is killed and reported as giving no result; otherwise
  // its exit status or signal is described, followed by the first line that mentions panic,
  // CRITICAL or ERROR.
  auto exit = child.wait(10s);
  if (!exit) {
    child.kill_now();
    child.wait(10s);
    return "gave no result in time";
  }
  std::string text = exit->exited ? "exited with status " + std::to_string(exit->status)
                                  : "was ended by signal " + std::to_string(exit->status) + " (" +
                                        strsignal(exit->status) + ")";
  // WebKit's allocator and GLib write their last words on either stream.
  std::istringstream output(printed + child.stdout_text() + child.stderr_text());
  for (std::string line; std::getline(output, line);) {
    if (line.find("panic") != std::string::npos || line.find("CRITICAL") != std::string::npos ||
        line.find("ERROR") != std::string::npos) {
      text += ": " + line;
      break;
    }
  }
  return text;
}

Measured measure(const std::string& self, const std::string& kind, const std::string& mode,
                 const std::string& url) {
  // The mode goes both in argv and in the URL's query, where the page reads which measurement to
  // run.
  auto child = start(self, kind, mode, url + "?mode=" + mode);
  std::string printed;
  auto line = line_with(*child, "RESULT ", printed);
  if (!line) return {json(), kind + " " + mode + ": the measured program " + how_it_ended(*child, printed)};
  // A child never exits after reporting, so it is killed once its RESULT line is in.
  child->kill_now();
  child->wait(10s);
  // substr(7) drops "RESULT "; text that does not parse gives a discarded value, which is no
  // object and becomes a failure.
  json result = json::parse(line->substr(7), nullptr, false);
  if (!result.is_object()) return {json(), kind + " " + mode + ": unreadable result " + line->substr(7)};
  return {std::move(result), {}};
}

struct Startup {
  double ms = 0;
  Memory memory;
  std::string failure;
};

Startup startup(const std::string& self, const std::string& kind, const std::string& url) {
  // t0 is taken before the child starts, so the time covers exec, toolkit and WebKit start-up and
  // the page load until the page reports LOADED.
  const auto t0 = std::chrono::steady_clock::now();
  auto child = start(self, kind, "startup", url + "?mode=startup");
  std::string printed;
  auto line = line_with(*child, "LOADED", printed);
  Startup result;
  if (!line) {
    result.failure = kind + " startup: the measured program " + how_it_ended(*child, printed);
    return result;
  }
  result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::this_thread::sleep_for(500ms);  // let the web process settle before reading memory
  result.memory = memory_of_tree(child->pid());
  child->kill_now();
  child->wait(10s);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // After sorting, index size/2 is the middle value: of five values, the third.
  return values[values.size() / 2];
}

int drive(const std::string& self) {
  norvale::test::GuiSession session;
  if (!session.ok()) {
    std::fprintf(stderr, "no GUI session: %s\n", session.error().c_str());
    return 1;
  }
  // Every measured program loads the embedded page from this server on 127.0.0.1.
  wv::testing::LoopbackServer server({"127.0.0.1"});
  server.add_page("/bench.html",
                  std::string(reinterpret_cast<const char*>(webview_bench_page), webview_bench_page_size));
  std::string url = server.origin(0) + "/bench.html";

  // Each call starts a fresh child; a result holds "echo" (and "echo_task" for trellis) with
  // latency mean, p50, p99 and perSecond, as row reads them.
  const Measured trellis_run = measure(self, "trellis", "roundtrip", url);
  const Measured bare_run = measure(self, "bare", "roundtrip", url);
  const json& trellis = trellis_run.result;
  const json& bare = bare_run.result;
  std::printf("Page-command round trip (3000 sequential calls after 300 warm-up; 100 x 100 concurrent)\n");
  std::printf("  %-28s %9s %9s %9s %12s\n", "", "mean ms", "p50 ms", "p99 ms", "calls/s");
  auto row = [](const char* name, const json& r) {
    // A failed run leaves a null result, and value(..., json()) gives null for a missing key, so
    // both print "(no result)".
    if (!r.is_object()) {
      std::printf("  %-28s (no result)\n", name);
      return;
    }
    std::printf("  %-28s %9.3f %9.3f %9.3f %12.0f\n", name, r["latency"]["mean"].get<double>(),
                r["latency"]["p50"].get<double>(), r["latency"]["p99"].get<double>(),
                r["perSecond"].get<double>());
  };
  row("bare raw handler", bare.value("echo", json()));
  row("trellis, main-thread handler", trellis.value("echo", json()));
  row("trellis, answered by a task", trellis.value("echo_task", json()));
  for (const Measured* run : {&bare_run, &trellis_run})
    if (!run->failure.empty()) std::printf("  FAILED: %s\n", run->failure.c_str());
  // The ratio needs both results: for example, 0.150 ms over 0.100 ms prints 1.50.
  if (trellis.is_object() && bare.is_object()) {
    std::printf(
        "  ratio of mean latency: %.2f (main thread), %.2f (task)\n",
        trellis["echo"]["latency"]["mean"].get<double>() / bare["echo"]["latency"]["mean"].get<double>(),
        trellis["echo_task"]["latency"]["mean"].get<double>() /
            bare["echo"]["latency"]["mean"].get<double>());
  }

  std::vector<double> trellis_ms, bare_ms;
  Memory trellis_memory, bare_memory;
  // Bare and trellis alternate over five rounds, and the first failure ends the benchmark with
  // status 1. The memory shown is that of the last round only, not a median.
  for (int run = 0; run < 5; ++run) {
    auto b = startup(self, "bare", url);
    auto t = startup(self, "trellis", url);
    for (const Startup* one : {&b, &t}) {
      if (one->failure.empty()) continue;
      std::printf("Start-up run %d FAILED: %s\n", run + 1, one->failure.c_str());
      return 1;
    }
    bare_ms.push_back(b.ms);
    trellis_ms.push_back(t.ms);
    bare_memory = b.memory;
    trellis_memory = t.memory;
  }
  std::printf("\nExec to first page loaded (median of 5), resident memory after load\n");
  std::printf("  %-28s %9s %12s %16s\n", "", "ms", "UI RSS MB", "all procs RSS MB");
  std::printf("  %-28s %9.0f %12.1f %16.1f\n", "bare WebKitGTK window", median(bare_ms),
              bare_memory.ui_kb / 1024.0, bare_memory.total_kb / 1024.0);
  std::printf("  %-28s %9.0f %12.1f %16.1f\n", "trellis window", median(trellis_ms),
              trellis_memory.ui_kb / 1024.0, trellis_memory.total_kb / 1024.0);
  std::printf("  ratio of start-up time: %.2f\n", median(trellis_ms) / median(bare_ms));

  // The big runs read "ms" and "length" from their results in big_row.
  const Measured big = measure(self, "trellis", "big", url);
  const Measured bare_big = measure(self, "bare", "big", url);
  std::printf("\n50 MB answer to the page (invoke to value in hand)\n");
  auto big_row = [](const char* name, const Measured& run) {
    if (run.result.is_object()) {
      std::printf("  %-24s %6.0f ms (%ld characters)\n", name, run.result["ms"].get<double>(),
                  run.result["length"].get<long>());
    } else {
      std::printf("  %-24s FAILED: %s\n", name, run.failure.c_str());
    }
  };
  big_row("trellis:", big);
  big_row("bare raw handler, text:", bare_big);
  // Status 1 when any measured run failed; start-up failures have already returned.
  return trellis_run.failure.empty() && bare_run.failure.empty() && big.failure.empty() &&
                 bare_big.failure.empty()
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  norvale::prepare_process();
  // With three arguments or more and a known kind, this process is one measured program given the
  // URL in argv[3]; the mode reaches the page only through the URL. Anything else runs the driver,
  // with argv[0] for the children to re-run.
  if (argc >= 4) {
    std::string kind = argv[1];
    if (kind == "trellis") return run_trellis(argv[3]);
    if (kind == "bare") return run_bare(argv[3]);
  }
  return drive(argv[0]);
}
