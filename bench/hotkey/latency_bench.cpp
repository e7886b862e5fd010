// Latency from the XTest event of a chord's key to the moment the fire file
// has been written and closed (inotify IN_CLOSE_WRITE), for press and release,
// on one private Xvfb:
//
//   floor            a bare client: XGrabKey, XNextEvent, open/write/close
//   floor, a copy    the same program on another key: the noise band
//   norvale-os-hotkey
//
// The three run side by side, each on its own chord (Ctrl+Alt+D, E and G), and
// take turns event by event, the order rotating, so that whatever else the
// machine does falls on all of them alike. A run starts them afresh; several
// runs show the spread. Last, for scale, sxhkd (Debian's hot-key daemon,
// running `date +%s%3N > FILE`, press only) is measured on its own: the fork
// of every command would disturb the others.
//
// Usage: bench_hotkey_latency [ITERATIONS [RUNS]]   (default 400 per run, 5 runs)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Close-after-write events of the files in one folder, counted per file name.
class FireWatch {
 public:
  explicit FireWatch(const std::string& dir) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // IN_OPEN keeps two quick close events from being merged into one.
    inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_WRITE);
  }
  ~FireWatch() { close(fd_); }
  FireWatch(const FireWatch&) = delete;
  FireWatch& operator=(const FireWatch&) = delete;

  void discard() {
    read_events(0ms);
    pending_.clear();
  }
  // True when a close-after-write of `name` arrived within `timeout`.
  bool wait_close(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (int& count = pending_[name]; count > 0) {
        --count;
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (!read_events(std::max(left, 0ms))) return false;
    }
  }

 private:
  bool read_events(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    for (char* at = buffer; n > 0 && at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if ((event->mask & IN_CLOSE_WRITE) && event->len > 0) ++pending_[event->name];
      at += sizeof(inotify_event) + event->len;
    }
    return true;
  }

  int fd_ = -1;
  std::map<std::string, int> pending_;
};

enum class Readiness { StdoutLine, StderrLine, ChordTaken };

struct Contender {
  std::string name;
  std::string key;   // keysym name of the chord's key; the chord is Ctrl+Alt+key
  std::string fire;  // file name in the bench folder
  std::vector<std::string> argv;
  std::map<std::string, std::optional<std::string>> env;
  // How it shows that it holds its chord. Grabbing the chord to see whether it
  // is taken could take it from a contender that grabs at that moment.
  Readiness readiness = Readiness::StdoutLine;
  bool fires_on_release = true;
};

struct Figures {
  std::vector<double> press_us, release_us;
  int lost = 0;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

bool chord_is_taken(Display* display, KeyCode key) {
  static bool refused;
  refused = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return refused = true, 0; });
  XGrabKey(display, key, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  if (!refused) XUngrabKey(display, key, ControlMask | Mod1Mask, DefaultRootWindow(display));
  XSync(display, False);
  XSetErrorHandler(previous);
  return refused;
}

std::string micros(double value) {
  if (std::isnan(value)) return "-";
  return std::to_string(static_cast<long>(std::lround(value))) + "us";
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

class Bench {
 public:
  Bench(Display* display, std::string dir) : display_(display), dir_(std::move(dir)), watch_(dir_) {}

  // Starts the contenders and measures them event by event in turn.
  std::vector<Figures> run(const std::vector<Contender>& contenders, int iterations, int warm_up) {
    std::vector<std::unique_ptr<norvale::test::ChildProcess>> children;
    std::vector<KeyCode> keys;
    for (const Contender& contender : contenders) {
      std::filesystem::remove(dir_ + "/" + contender.fire);
      norvale::test::ChildOptions options;
      options.argv = contender.argv;
      options.env = contender.env;
      options.pipe_stdin = false;
      children.push_back(std::make_unique<norvale::test::ChildProcess>(options));
      keys.push_back(XKeysymToKeycode(display_, XStringToKeysym(contender.key.c_str())));
    }
    std::vector<Figures> figures(contenders.size());
    std::vector<bool> ready(contenders.size());
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      ready[c] = wait_until_ready(contenders[c], *children[c], keys[c]);
      if (ready[c]) continue;
      std::fprintf(stderr, "%s did not take its chord\n", contenders[c].name.c_str());
      figures[c].lost += iterations;
    }
    for (int i = 0; i < warm_up + iterations; ++i) {
      for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
        const std::size_t c = (turn + static_cast<std::size_t>(i)) % contenders.size();
        if (ready[c]) measure_once(contenders[c], keys[c], i < warm_up ? nullptr : &figures[c]);
      }
    }
    for (auto& child : children) {
      child->kill_now(SIGTERM);
      child->wait(2000ms);
    }
    return figures;
  }

 private:
  bool wait_until_ready(const Contender& contender, norvale::test::ChildProcess& child, KeyCode key) {
    switch (contender.readiness) {
      case Readiness::StdoutLine: return child.read_stdout_line(30s).has_value();
      case Readiness::StderrLine: return child.read_stderr_line(30s).has_value() && child.running();
      case Readiness::ChordTaken:
        for (const auto ready_by = Clock::now() + 30s; Clock::now() < ready_by;) {
          if (chord_is_taken(display_, key)) return true;
          std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    return false;
  }

  void measure_once(const Contender& contender, KeyCode key, Figures* figures) {
    const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
    XTestFakeKeyEvent(display_, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display_, alt, True, CurrentTime);
    XSync(display_, False);
    watch_.discard();

    auto start = Clock::now();
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XFlush(display_);
    const bool pressed = watch_.wait_close(contender.fire, 2000ms);
    const double press = micros_since(start);

    start = Clock::now();
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
    const bool released = contender.fires_on_release && watch_.wait_close(contender.fire, 2000ms);
    const double release = micros_since(start);

    XTestFakeKeyEvent(display_, alt, False, CurrentTime);
    XTestFakeKeyEvent(display_, ctrl, False, CurrentTime);
    XSync(display_, False);
    if (!contender.fires_on_release) {
      // Let the forked command finish before anything else is measured.
      std::this_thread::sleep_for(20ms);
    }
    if (!figures) return;
    if (pressed) figures->press_us.push_back(press);
    else ++figures->lost;
    if (released) figures->release_us.push_back(release);
    else if (contender.fires_on_release) ++figures->lost;
  }

  Display* display_;
  std::string dir_;
  FireWatch watch_;
};

void print_table(const std::vector<Contender>& contenders, const std::vector<Figures>& figures) {
  std::printf("  %-24s %10s %10s %10s %10s %6s\n", "contender", "press p50", "press p99", "rel p50",
              "rel p99", "lost");
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    const Figures& f = figures[c];
    std::printf("  %-24s %10s %10s %10s %10s %6d\n", contenders[c].name.c_str(),
                micros(percentile(f.press_us, 0.50)).c_str(), micros(percentile(f.press_us, 0.99)).c_str(),
                micros(percentile(f.release_us, 0.50)).c_str(),
                micros(percentile(f.release_us, 0.99)).c_str(), f.lost);
  }
}

// "1.02x 0.97x ... (min 0.95x, median 1.01x, max 1.08x)"
std::string spread(std::vector<double> ratios) {
  std::string text;
  char item[32];
  for (double ratio : ratios) {
    std::snprintf(item, sizeof item, "%.2fx ", ratio);
    text += item;
  }
  std::sort(ratios.begin(), ratios.end());
  char summary[96];
  std::snprintf(summary, sizeof summary, "(min %.2fx, median %.2fx, max %.2fx)", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
  return text + summary;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  norvale::test::GuiSessionOptions session_options;
  session_options.session_bus = false;
  norvale::test::GuiSession session(session_options);
  if (!session.ok()) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;

  const norvale::test::ScratchFolder scratch("hotkey-bench");
  const std::string dir = scratch.str();
  const auto at = [&dir](const char* name) { return dir + "/" + name; };

  const std::vector<Contender> contenders = {
      {"floor (bare grab client)", "d", "floor", {HOTKEY_FLOOR_CLIENT, at("floor"), "d"}, {}},
      {"floor, a copy", "e", "floor-copy", {HOTKEY_FLOOR_CLIENT, at("floor-copy"), "e"}, {}},
      {"norvale-os-hotkey",
       "g",
       "norvale",
       {NORVALE_HOTKEY_PROGRAM, "--fire", at("norvale"), "--chord", "Ctrl+Alt+G"},
       {},
       Readiness::StderrLine},
  };

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf(
      "%d runs of %d iterations, the contenders side by side taking turns; latency from the XTest "
      "event to the fire file closed after write\n\n",
      runs, iterations);
  Bench bench(display, dir);
  std::vector<std::vector<double>> ratios(contenders.size());
  for (int r = 0; r < runs; ++r) {
    const std::vector<Figures> figures = bench.run(contenders, iterations, 20);
    std::printf("run %d\n", r + 1);
    print_table(contenders, figures);
    const double floor_p50 = percentile(figures[0].press_us, 0.50);
    for (std::size_t c = 0; c < contenders.size(); ++c)
      ratios[c].push_back(percentile(figures[c].press_us, 0.50) / floor_p50);
  }
  std::printf("\npress p50 against the floor, run by run\n");
  for (std::size_t c = 1; c < contenders.size(); ++c)
    std::printf("  %-24s %s\n", contenders[c].name.c_str(), spread(ratios[c]).c_str());

  const std::string sxhkd_config = at("sxhkdrc");
  std::ofstream(sxhkd_config) << "ctrl + alt + d\n    date +%s%3N > " << at("sxhkd") << "\n";
  const std::vector<Contender> reference = {
      {"sxhkd + date, alone",
       "d",
       "sxhkd",
       {"/usr/bin/sxhkd", "-c", sxhkd_config},
       {{"SXHKD_SHELL", "/bin/sh"}},
       Readiness::ChordTaken,
       false},
  };
  std::printf("\nfor scale\n");
  print_table(reference, bench.run(reference, std::max(1, iterations / 4), 5));

  XCloseDisplay(display);
  return 0;
}
