// The least a client can do for a global chord: grab Ctrl+Alt+KEY, and at
// every press and release write the Unix time in milliseconds to the file.
// Usage: bench_hotkey_floor_client FILE [KEY]   (KEY is a keysym name, default d)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argc == 3 ? argv[2] : "d"));
  if (key == 0) return 2;
  XGrabKey(display, key, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.keycode != key) continue;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::string digits = std::to_string(static_cast<unsigned long long>(now.tv_sec) * 1000 +
                                              static_cast<unsigned long long>(now.tv_nsec) / 1000000);
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (write(fd, digits.data(), digits.size()) < 0) {
    }
    close(fd);
  }
}
