#include "norvale/test_support/gui_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "norvale/test_support/spawn.h"
#include "norvale/test_support/wait.h"

namespace norvale::test {

using namespace std::chrono_literals;

namespace {
// Reads what a helper prints on its first line (Xvfb's display number, the bus address).
std::string read_first_line(int fd, int timeout_ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find('\n') == std::string::npos) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  auto newline = text.find('\n');
  return newline == std::string::npos ? text : text.substr(0, newline);
}

bool compositor_running(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  const bool owned = XGetSelectionOwner(connection, XInternAtom(connection, "_NET_WM_CM_S0", False)) != None;
  XCloseDisplay(connection);
  return owned;
}
}  // namespace

pid_t GuiSession::spawn(const std::vector<std::string>& argv, int stdout_fd) {
  SpawnOptions options;
  options.argv = argv;
  options.search_path = true;
  options.stdout_fd = stdout_fd;
  // Own process group, so ending the helper ends whatever it started too.
  options.own_process_group = true;
  const pid_t pid = spawn_process(options);
  if (pid > 0) helpers_.push_back(pid);
  return pid;
}

GuiSession::GuiSession(const GuiSessionOptions& options) {
  // Programs keep per-session sockets (the shell's single-instance guard) in
  // the runtime folder: a private one keeps tests apart from each other and
  // from a Norvale the developer is using.
  runtime_dir_ = runtime_.str();
  setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  // GTK's recent files, the web views' storage and the toolkit's settings of
  // the developer's own desktop stay out of the tests, and the tests' out of it.
  for (const auto& [name, folder] :
       {std::pair{"XDG_DATA_HOME", "/data"}, std::pair{"XDG_CONFIG_HOME", "/config"}}) {
    const std::string path = runtime_dir_ + folder;
    mkdir(path.c_str(), 0700);
    setenv(name, path.c_str(), 1);
  }

  if (options.x_display) {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    // -displayfd picks a free display number and tells us which, so parallel
    // tests never race for one.
    display_pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", options.screen,
                          "-nolisten", "tcp", "-noreset"},
                         -1);
    close(fds[1]);
    std::string number = read_first_line(fds[0], 15000);
    close(fds[0]);
    if (number.empty()) {
      error_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    // GTK's accessibility bridge would have the bus start at-spi-bus-launcher,
    // which outlives the bus and the test.
    setenv("NO_AT_BRIDGE", "1", 1);
  } else {
    unsetenv("DISPLAY");
  }

  if (options.session_bus) {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
    close(fds[1]);
    bus_address_ = read_first_line(fds[0], 15000);
    close(fds[0]);
    if (bus_address_.empty()) {
      error_ = "dbus-daemon did not start";
      return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  } else {
    // An unset address would let GLib autolaunch a bus that outlives the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvale-no-bus", 1);
  }

  if (options.xft_dpi > 0 && !display_.empty()) {
    if (run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
             "Xft.dpi:\t" + std::to_string(options.xft_dpi) + "\n"}) != 0) {
      error_ = "xprop could not set Xft.dpi";
      return;
    }
  }

  if (options.window_manager && !display_.empty()) {
    spawn({"openbox", "--sm-disable"}, -1);
    // openbox owns the _NET_SUPPORTING_WM_CHECK property once it manages the screen.
    wait_until(
        [&] {
          std::string out;
          return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &out) == 0 &&
                 out.find("window id") != std::string::npos;
        },
        10s, 20ms);
  }
  if (options.compositor && !display_.empty()) {
    spawn({"xcompmgr"}, -1);
    // A compositing manager owns the screen's _NET_WM_CM_S0 selection once
    // it composites; screenshots before that show no transparency.
    if (!wait_until([&] { return compositor_running(display_); }, 10s, 20ms)) {
      error_ = "xcompmgr did not start compositing";
      return;
    }
  }
}

GuiSession::~GuiSession() {
  for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) {
    ::kill(-*it, SIGTERM);
    ::kill(*it, SIGTERM);
  }
  for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) {
    const bool gone = wait_until([&] { return waitpid(*it, nullptr, WNOHANG) == *it; }, 2s, 20ms);
    if (!gone) {
      ::kill(-*it, SIGKILL);
      ::kill(*it, SIGKILL);
      waitpid(*it, nullptr, 0);
    }
  }
}

bool GuiSession::end_display() {
  if (display_pid_ <= 0) return false;
  const pid_t pid = std::exchange(display_pid_, -1);
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Reaped: its number may be reused, so the destructor must not signal it.
  std::erase(helpers_, pid);
  return true;
}

int GuiSession::run(const std::vector<std::string>& argv, std::string* output) const {
  // The session's variables are in this process's environment already.
  return run_to_end(argv, output);
}

std::vector<std::string> GuiSession::find_windows(const std::vector<std::string>& criteria) const {
  // xdotool gives up with BadWindow, and the status of "nothing found", when a
  // window goes away while it reads the tree: a closing window would hide
  // every other one. Its error text tells the two apart; then ask again.
  std::vector<std::string> argv = {"sh", "-c", "exec xdotool search \"$@\" 2>&1", "xdotool"};
  argv.insert(argv.end(), criteria.begin(), criteria.end());
  std::string out;
  for (int attempt = 0; attempt < 50; ++attempt) {
    run(argv, &out);
    if (out.find("X Error") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> ids;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      ids.push_back(std::move(line));
  }
  return ids;
}

std::optional<std::uint32_t> GuiSession::pixel(const std::string& window_id, int x, int y) const {
  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) return std::nullopt;
  // A window that goes meanwhile must not end the test through Xlib's
  // default error handler.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  std::optional<std::uint32_t> colour;
  if (XImage* image = XGetImage(connection, window, x, y, 1, 1, AllPlanes, ZPixmap)) {
    colour = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
  }
  XSync(connection, False);
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return colour;
}

std::optional<GuiSession::WindowGeometry> GuiSession::window_geometry(const std::string& window_id) const {
  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) return std::nullopt;
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  std::optional<WindowGeometry> geometry;
  XWindowAttributes attributes{};
  Window child = None;
  int x = 0, y = 0;
  if (XGetWindowAttributes(connection, window, &attributes) != 0 && attributes.map_state == IsViewable &&
      XTranslateCoordinates(connection, window, attributes.root, 0, 0, &x, &y, &child) != 0) {
    geometry = WindowGeometry{x, y, attributes.width, attributes.height};
  }
  XSync(connection, False);
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return geometry;
}

std::optional<GuiSession::Cursor> GuiSession::cursor() const {
  Display* connection = XOpenDisplay(display_.c_str());
  if (connection == nullptr) return std::nullopt;
  std::optional<Cursor> shown;
  int event_base = 0, error_base = 0;
  if (XFixesQueryExtension(connection, &event_base, &error_base)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(connection)) {
      shown = Cursor{image->cursor_serial, image->name != nullptr ? image->name : ""};
      XFree(image);
    }
  }
  XCloseDisplay(connection);
  return shown;
}

void GuiSession::screenshot(const std::string& name) const {
  const char* folder = std::getenv("NORVALE_TEST_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0' || display_.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  run({"import", "-window", "root", (std::filesystem::path(folder) / (name + ".png")).string()});
}

}  // namespace norvale::test
