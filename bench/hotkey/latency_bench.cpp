// One run, three contenders on one private Xvfb, measured the same way:
// the time from the XTest event of the chord's key to the moment the fire file
// has been written and closed (inotify IN_CLOSE_WRITE), for press and release.
//
//   floor            a bare client: XGrabKey, XNextEvent, open/write/close
//   norvale-os-hotkey
//   sxhkd            Debian's hot-key daemon running `date +%s%3N > FILE`
//                    (it fires on press only)
//
// The contenders take turns in several rounds, so that load from elsewhere on
// the machine falls on all of them alike.
//
// Usage: bench_hotkey_latency [ITERATIONS [ROUNDS]]   (default 400 in 4 rounds)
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

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class FireWatch {
 public:
  FireWatch(const std::string& dir, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // IN_OPEN keeps two quick close events from being merged into one.
    inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_WRITE);
  }
  ~FireWatch() { close(fd_); }
  void discard() {
    while (wait_close(0ms)) {
    }
  }
  // True when a close-after-write of the file arrived within `timeout`.
  bool wait_close(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (pending_ > 0) {
        --pending_;
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, std::max<int>(0, static_cast<int>(left.count()))) <= 0) return false;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      for (char* at = buffer; n > 0 && at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if ((event->mask & IN_CLOSE_WRITE) && event->len > 0 && name_ == event->name) ++pending_;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
  int pending_ = 0;
};

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  std::map<std::string, std::optional<std::string>> env;
  bool fires_on_release;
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

bool chord_is_taken(Display* display, KeyCode d) {
  static bool refused;
  refused = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return refused = true, 0; });
  XGrabKey(display, d, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  if (!refused) XUngrabKey(display, d, ControlMask | Mod1Mask, DefaultRootWindow(display));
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

void measure(Display* display, const Contender& contender, const std::string& dir, int iterations,
             Figures& figures) {
  const std::string fire = dir + "/fire";
  std::filesystem::remove(fire);
  FireWatch watch(dir, "fire");
  norvale::test::ChildOptions options;
  options.argv = contender.argv;
  options.env = contender.env;
  options.pipe_stdin = false;
  norvale::test::ChildProcess child(options);

  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  const KeyCode d = XKeysymToKeycode(display, XK_d);
  const auto ready_by = Clock::now() + 30s;
  while (!chord_is_taken(display, d)) {
    if (Clock::now() > ready_by) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s did not grab the chord\n", contender.name.c_str());
      figures.lost += iterations;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }

  const int warm_up = 20;
  for (int i = 0; i < warm_up + iterations; ++i) {
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XSync(display, False);
    watch.discard();

    auto start = Clock::now();
    XTestFakeKeyEvent(display, d, True, CurrentTime);
    XFlush(display);
    const bool pressed = watch.wait_close(2000ms);
    const double press = micros_since(start);

    start = Clock::now();
    XTestFakeKeyEvent(display, d, False, CurrentTime);
    XFlush(display);
    const bool released = contender.fires_on_release && watch.wait_close(2000ms);
    const double release = micros_since(start);

    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    if (i < warm_up) continue;
    if (pressed)
      figures.press_us.push_back(press);
    else
      ++figures.lost;
    if (released)
      figures.release_us.push_back(release);
    else if (contender.fires_on_release)
      ++figures.lost;
    // Let a forked command (sxhkd) finish before the next round.
    std::this_thread::sleep_for(2ms);
  }
  child.kill_now(SIGTERM);
  child.wait(2000ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 400;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  norvale::test::GuiSessionOptions session_options;
  session_options.session_bus = false;
  norvale::test::GuiSession session(session_options);
  if (!session.ok()) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;

  char pattern[] = "/tmp/norvale-hotkey-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string fire = dir + "/fire";
  const std::string sxhkd_config = dir + "/sxhkdrc";
  std::ofstream(sxhkd_config) << "ctrl + alt + d\n    date +%s%3N > " << fire << "\n";

  const std::vector<Contender> contenders = {
      {"floor (bare grab client)", {HOTKEY_FLOOR_CLIENT, fire}, {}, true},
      {"norvale-os-hotkey",
       {NORVALE_HOTKEY_PROGRAM, "--fire", fire, "--chord", "Ctrl+Alt+D"},
       {},
       true},
      {"sxhkd + date", {"/usr/bin/sxhkd", "-c", sxhkd_config}, {{"SXHKD_SHELL", "/bin/sh"}}, false},
  };

  std::printf(
      "%d iterations each in %d rounds, latency from XTest event to fire file closed "
      "after write\n\n",
      iterations, rounds);
  std::vector<Figures> figures(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < contenders.size(); ++c)
      measure(display, contenders[c], dir, iterations / rounds, figures[c]);
  }
  std::printf("%-26s %10s %10s %10s %10s %6s\n", "contender", "press p50", "press p99", "rel p50",
              "rel p99", "lost");
  double floor_p50 = NAN;
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    const Contender& contender = contenders[c];
    const Figures& f = figures[c];
    const double p50 = percentile(f.press_us, 0.50);
    if (std::isnan(floor_p50)) floor_p50 = p50;
    std::printf("%-26s %10s %10s %10s %10s %6d   press p50 = %.2fx floor\n", contender.name.c_str(),
                micros(p50).c_str(), micros(percentile(f.press_us, 0.99)).c_str(),
                micros(percentile(f.release_us, 0.50)).c_str(),
                micros(percentile(f.release_us, 0.99)).c_str(), f.lost, p50 / floor_p50);
  }
  XCloseDisplay(display);
  std::filesystem::remove_all(dir);
  return 0;
}
