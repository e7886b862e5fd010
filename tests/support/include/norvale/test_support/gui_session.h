// A private X display and D-Bus session bus for one test process.
//
// Every GUI test creates one, so tests run in parallel without sharing a
// clipboard, a bus name, a key grab or a single-instance socket. The
// constructor sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR (a
// private folder) in this process's environment, so children started
// afterwards inherit them and never meet the user's own session; the
// destructor ends every helper it started and removes the folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "norvale/test_support/scratch_folder.h"

namespace norvale::test {

struct GuiSessionOptions {
  bool x_display = true;
  bool session_bus = true;
  bool window_manager = false;  // openbox, for tests that minimise, maximise or focus
  bool compositor = false;      // xcompmgr, for screenshots that show transparency
  std::string screen = "1280x1024x24";
  // Xft.dpi in the screen's resource database (the RESOURCE_MANAGER property),
  // as a desktop sets it for a scaled display: 192 is a content scale of 2.
  int xft_dpi = 0;  // 0: not set
};

class GuiSession {
 public:
  explicit GuiSession(const GuiSessionOptions& options = {});
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }  // ":N"
  const std::string& bus_address() const { return bus_address_; }
  const std::string& runtime_dir() const { return runtime_dir_; }

  // Runs a command with this session's environment, returns its exit status and
  // standard output (for xdotool, xprop, xclip, gdbus ...).
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

  // The ids of the windows that `xdotool search CRITERIA...` finds, in its
  // order; empty when none is found.
  std::vector<std::string> find_windows(const std::vector<std::string>& criteria) const;

  // Ends the X server while programs still use it, as a logout or a crashed
  // server does; true once it is gone.
  bool end_display();

  // The colour (0xRRGGBB) of one pixel of a window, as the X server holds
  // it; nothing when the window or the pixel is not there. Cheap enough to
  // poll while waiting for a program to draw.
  std::optional<std::uint32_t> pixel(const std::string& window_id, int x, int y) const;

  // Where a window is on the screen and how large, as the X server has it
  // now; nothing when the window is not there or not shown.
  struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowGeometry&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const WindowGeometry& g) {
      return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
    }
  };
  std::optional<WindowGeometry> window_geometry(const std::string& window_id) const;

  // The cursor the screen shows now: set by whichever window is under the
  // pointer, or by the client that grabbed it (a window manager's move or
  // resize). `serial` tells one cursor from another; `name` is the theme's
  // name it was loaded by ("e-resize"), empty for a cursor made otherwise.
  struct Cursor {
    unsigned long serial = 0;
    std::string name;
  };
  std::optional<Cursor> cursor() const;

  // Saves the screen as NAME.png in the folder that NORVALE_TEST_SCREENSHOTS
  // names, for a person to look at; without that variable it does nothing.
  void screenshot(const std::string& name) const;

 private:
  pid_t spawn(const std::vector<std::string>& argv, int stdout_fd);
  std::string error_;
  std::string display_;
  std::string bus_address_;
  ScratchFolder runtime_{"test-runtime"};  // removed once the helpers have ended
  std::string runtime_dir_;
  std::vector<pid_t> helpers_;  // ended in reverse order
  pid_t display_pid_ = -1;
};

}  // namespace norvale::test
