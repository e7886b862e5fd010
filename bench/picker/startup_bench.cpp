// Exec to first presented frame, and CPU used while idle, for norvale-picker
// and for a bare GLFW window, in one private X display.
//
// A frame counts as presented when the pixel at the window's centre is no
// longer empty; the window is found by its _NET_WM_PID.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Looks only at the direct children of `parent`, not deeper, and returns the first whose
// _NET_WM_PID equals `pid`, or 0 when none does or the tree query fails. The atom is looked up
// with only-if-exists, so until some client has created it no window can match.
Window find_window_of(Display* display, Window parent, pid_t pid) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (pid_atom != None &&
        XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      // Xlib hands back format-32 property data as an array of C longs, so one item is read as an
      // unsigned long whatever the server's 32-bit width.
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
        found = children[i];
      XFree(data);
    }
  }
  if (children) XFree(children);
  return found;
}

// Installed for the whole run: a polled window can vanish between the tree query and the property
// or image calls, and Xlib's default handler would end the process on the resulting error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Milliseconds from exec to a painted centre pixel; negative on time-out.
double first_frame_ms(Display* display, const std::string& program, std::vector<std::string> args,
                      std::unique_ptr<norvale::test::ChildProcess>& child) {
  // The program name goes first, so `args` becomes the full argv; the clock starts before the
  // child is created, so exec itself is counted.
  args.insert(args.begin(), program);
  const auto start = Clock::now();
  child = std::make_unique<norvale::test::ChildProcess>(norvale::test::ChildOptions{args, {}, false, ""});
  Window window = 0;
  while (Clock::now() - start < 10s) {
    // Once found, the window is kept and only its map state and pixel are polled.
    if (!window) window = find_window_of(display, DefaultRootWindow(display), child->pid());
    if (window) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        // (208, 180) is the centre of the 416×360 window that the bare client creates; only that
        // one pixel is fetched, in window coordinates.
        if (XImage* image = XGetImage(display, window, 208, 180, 1, 1, AllPlanes, ZPixmap)) {
          unsigned long pixel = XGetPixel(image, 0, 0);
          XDestroyImage(image);
          // Any non-zero pixel value counts as presented, so a first frame whose centre pixel is
          // zero would go unseen until the time-out.
          if (pixel != 0) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
      }
    }
    std::this_thread::sleep_for(200us);
  }
  // On time-out the child is still running and left in `child` for the caller to end.
  return -1;
}

// The command name in /proc/PID/stat is parenthesised and may itself hold spaces or ')', so
// parsing starts after the last ')'; +2 skips ") " and lands on field 3.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 14 and 15 are user and system time in clock ticks; e.g. 180 + 70 ticks at 100 ticks/s
  // give 2.5 s.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Takes the upper middle for an even count (4 values give index 2); callers check for emptiness
// before calling.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  norvale::test::GuiSession session;
  if (!session.ok()) {
    std::fprintf(stderr, "no X display: %s\n", session.error().c_str());
    return 1;
  }
  Display* display = XOpenDisplay(session.display().c_str());
  if (!display) return 1;
  XSetErrorHandler(ignore_x_errors);

  struct Subject {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<double> first_frame;
  } subjects[] = {
      {"bare GLFW window", BARE_WINDOW_PATH, {}, {}},
      {"norvale-picker (en)",
       NORVALE_PICKER_PATH,
       {"--result-file", "/tmp/picker-bench-result.json", "--locale", "en"},
       {}},
      {"norvale-picker (zh-CN)",
       NORVALE_PICKER_PATH,
       {"--result-file", "/tmp/picker-bench-result.json", "--locale", "zh-CN"},
       {}},
  };
  // Subjects alternate within each run, so slow drift on the machine falls on all of them;
  // timed-out runs are dropped, not recorded.
  for (int run = 0; run < runs; ++run) {
    for (Subject& subject : subjects) {
      std::unique_ptr<norvale::test::ChildProcess> child;
      double ms = first_frame_ms(display, subject.program, subject.args, child);
      if (ms >= 0) subject.first_frame.push_back(ms);
      // `child` is always set by first_frame_ms, even on time-out; 15 is SIGTERM.
      child->kill_now(15);
      child->wait(5s);
    }
  }
  std::printf("exec to first presented frame, median of %d runs:\n", runs);
  for (const Subject& subject : subjects) {
    if (subject.first_frame.empty()) {
      std::printf("  %-24s no frame seen\n", subject.name);
      continue;
    }
    std::printf("  %-24s %7.1f ms  (min %.1f, max %.1f)\n", subject.name, median(subject.first_frame),
                *std::min_element(subject.first_frame.begin(), subject.first_frame.end()),
                *std::max_element(subject.first_frame.begin(), subject.first_frame.end()));
  }
  // Divides the English picker's median by the bare window's; 60 ms against 40 ms prints 1.50.
  if (!subjects[0].first_frame.empty() && !subjects[1].first_frame.empty()) {
    std::printf("  picker (en) / bare: %.2f\n",
                median(subjects[1].first_frame) / median(subjects[0].first_frame));
  }

  std::printf("CPU while idle over 10 s, window open, pointer away:\n");
  // Only the bare window and the English picker are measured idle.
  for (Subject* subject : {&subjects[0], &subjects[1]}) {
    std::unique_ptr<norvale::test::ChildProcess> child;
    if (first_frame_ms(display, subject->program, subject->args, child) < 0) continue;
    // The 1 s settle keeps start-up work out of the figure; idle CPU is the difference of two
    // cumulative readings taken 10 s apart.
    std::this_thread::sleep_for(1s);
    const double before = cpu_seconds(child->pid());
    std::this_thread::sleep_for(10s);
    const double used = cpu_seconds(child->pid()) - before;
    std::printf("  %-24s %6.0f ms CPU\n", subject->name, used * 1000);
    child->kill_now(15);
    child->wait(5s);
  }
  XCloseDisplay(display);
  return 0;
}
