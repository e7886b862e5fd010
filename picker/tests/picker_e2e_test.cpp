// norvale-picker as a program: clicks under a private X display, the result
// file it leaves, and the roads that open no window.
#include <gtest/gtest.h>

#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "x11_close.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvale::test::ChildOptions;
using norvale::test::ChildProcess;
using norvale::test::GuiSession;

using norvale::test::read_file;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class PickerProgram : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), NORVALE_PICKER_PATH);
    env.emplace("LANG", "en_US.UTF-8");
    return std::make_unique<ChildProcess>(ChildOptions{args, env, false, ""});
  }

  norvale::test::ScratchFolder dir_{"picker-e2e"};
};

// Waits until the picker's window exists and has been fitted to its content,
// which happens after its first frame: until its height is no longer the
// initial one.
std::optional<Geometry> wait_for_picker_window(const GuiSession& session, int initial_height,
                                               std::string& window) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string ids;
    if (session.run({"xdotool", "search", "--name", "^Norvale$"}, &ids) == 0 && !ids.empty()) {
      window = ids.substr(0, ids.find('\n'));
      std::string shell;
      session.run({"xdotool", "getwindowgeometry", "--shell", window}, &shell);
      Geometry g;
      std::istringstream lines(shell);
      for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key) {
          return line.rfind(key, 0) == 0 ? std::stoi(line.substr(std::string(key).size())) : -1;
        };
        if (int v = value("X="); v >= 0) g.x = v;
        if (int v = value("Y="); v >= 0) g.y = v;
        if (int v = value("WIDTH="); v >= 0) g.width = v;
        if (int v = value("HEIGHT="); v >= 0) g.height = v;
      }
      if (g.width > 0 && g.height != initial_height) return g;
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

class PickerWindow : public PickerProgram {
 protected:
  void SetUp() override {
    PickerProgram::SetUp();
    session_ = std::make_unique<GuiSession>();
    ASSERT_TRUE(session_->ok()) << session_->error();
  }
  void TearDown() override {
    session_.reset();
    PickerProgram::TearDown();
  }

  std::optional<Geometry> wait_for_window() { return wait_for_picker_window(*session_, 360, window_); }

  // The picker draws a frame only when input comes, and a widget takes a
  // click once a frame has shown the pointer over it: the press waits for the
  // frame that shows the hover, and what comes next for the frame that shows
  // the click, or for the window to go.
  void click_at(const Geometry& window, int x, int y) {
    const auto before = session_->pixel(window_, x, y);
    session_->run(
        {"xdotool", "mousemove", "--sync", std::to_string(window.x + x), std::to_string(window.y + y)});
    const auto hovered = drawn_differently(x, y, before);
    session_->run({"xdotool", "click", "1"});
    drawn_differently(x, y, hovered);
  }

  // The pixel at (x, y) once it is no longer `shown`; after two seconds
  // without a change (a widget that does not show its hover), `shown`.
  std::optional<std::uint32_t> drawn_differently(int x, int y, std::optional<std::uint32_t> shown) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const auto now = session_->pixel(window_, x, y);
      if (now != shown) return now;
      std::this_thread::sleep_for(10ms);
    }
    return shown;
  }

  std::unique_ptr<GuiSession> session_;
  std::string window_;
};

// Window-relative places of the widgets: the panel margin is 14, the main
// frame's 18; the remember row is the last 32 points of the content.
constexpr int kCardTitleY = 140;
constexpr int kCloseX = 416 - 14 - 18 - 15;
constexpr int kCloseY = 14 + 18 + 15;
int remember_row_y(const Geometry& g) { return g.height - 14 - 18 - 16; }
int lite_card_y(const Geometry& g) { return g.height - 14 - 18 - 32 - 16 - 20; }

TEST_F(PickerWindow, StandardCardWithTheBoxTickedWritesFullIntoNewDirectories) {
  fs::path result = dir_ / "new" / "dirs" / "result.json";
  auto picker = start({"--result-file", result.string(), "--default-remember"});
  auto window = wait_for_window();
  ASSERT_TRUE(window.has_value());
  click_at(*window, 208, kCardTitleY);
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(read_file(result), R"({"action":"select","mode":"full","rememberModeChoice":true})");
  EXPECT_EQ(picker->stderr_text(), "");
}

TEST_F(PickerWindow, TickingTheRememberRowThenLiteWritesLightRemembered) {
  fs::path result = dir_ / "result.json";
  auto picker = start({"--result-file", result.string()});
  auto window = wait_for_window();
  ASSERT_TRUE(window.has_value());
  click_at(*window, 150, remember_row_y(*window));
  click_at(*window, 208, lite_card_y(*window));
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(read_file(result), R"({"action":"select","mode":"light","rememberModeChoice":true})");
}

TEST_F(PickerWindow, TheCloseControlWritesExitAndAnOldFileStaysUntilThen) {
  fs::path result = dir_ / "result.json";
  std::ofstream(result) << "an older, longer result file from an earlier run";
  auto picker = start({"--result-file", result.string(), "--locale", "zh-CN"});
  auto window = wait_for_window();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(read_file(result), "an older, longer result file from an earlier run");
  click_at(*window, kCloseX, kCloseY);
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(read_file(result), R"({"action":"exit"})");
}

TEST_F(PickerWindow, OpensCentredUndecoratedFixedSizeWithTitleAndIcon) {
  auto picker = start({"--result-file", (dir_ / "r.json").string()});
  auto window = wait_for_window();
  ASSERT_TRUE(window.has_value());
  // 1280 x 1024 screen; the height changes later, keeping the top-left corner.
  EXPECT_EQ(window->x, (1280 - 416) / 2);
  EXPECT_EQ(window->y, (1024 - 360) / 2);
  EXPECT_EQ(window->width, 416);

  std::string hints, icon, motif;
  session_->run({"xprop", "-id", window_, "WM_NORMAL_HINTS"}, &hints);
  EXPECT_NE(hints.find("program specified minimum size: 416 by"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 416 by"), std::string::npos) << hints;
  session_->run({"xprop", "-id", window_, "-len", "8", "_NET_WM_ICON"}, &icon);
  EXPECT_NE(icon.find("Icon (512 x 512)"), std::string::npos) << icon.substr(0, 80);
  session_->run({"xprop", "-id", window_, "_MOTIF_WM_HINTS"}, &motif);
  EXPECT_NE(motif.find("= 0x2, 0x0, 0x0"), std::string::npos) << "no decorations: " << motif;
  picker->kill_now();
}

TEST_F(PickerWindow, TheWindowManagersCloseRequestWritesExit) {
  fs::path result = dir_ / "result.json";
  auto picker = start({"--result-file", result.string()});
  ASSERT_TRUE(wait_for_window().has_value());
  ASSERT_TRUE(send_delete_window(session_->display(), window_));
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(read_file(result), R"({"action":"exit"})");
}

TEST_F(PickerWindow, LosingTheDisplayWritesExitAndEndsWithStatusZero) {
  fs::path result = dir_ / "result.json";
  std::ofstream(result) << "an older result";
  auto picker = start({"--result-file", result.string()});
  ASSERT_TRUE(wait_for_window().has_value());
  ASSERT_TRUE(session_->end_display());
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value()) << "still running after its display went away";
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->status;
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(picker->stderr_text(), "");
  EXPECT_EQ(read_file(result), R"({"action":"exit"})");
}

// The window's pixels, 8-bit RGB, rows from the top.
struct Screenshot {
  int width = 0, height = 0;
  std::string rgb;
  bool is(int x, int y, std::uint32_t colour) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return at + 2 < rgb.size() && static_cast<unsigned char>(rgb[at]) == (colour >> 16 & 0xff) &&
           static_cast<unsigned char>(rgb[at + 1]) == (colour >> 8 & 0xff) &&
           static_cast<unsigned char>(rgb[at + 2]) == (colour & 0xff);
  }
};

Screenshot screenshot(const GuiSession& session, const std::string& window, const Geometry& g) {
  Screenshot shot{g.width, g.height, {}};
  session.run({"import", "-window", window, "-depth", "8", "rgb:-"}, &shot.rgb);
  return shot;
}

// The picker follows the display's content scale (Xft.dpi / 96): the window,
// the measures and the text grow together, and the divider under the header
// is one row of its colour per logical pixel, with the frame's fill on both
// sides, across the whole panel body.
TEST_F(PickerProgram, ScalesWithTheDisplayAndDrawsACrispDivider) {
  constexpr std::uint32_t kBorder = 0x334155, kFrameFill = 0x182134;
  int logical_height = 0;
  for (int scale : {1, 2}) {
    norvale::test::GuiSessionOptions options;
    options.session_bus = false;
    options.xft_dpi = 96 * scale;
    GuiSession session(options);
    ASSERT_TRUE(session.ok()) << session.error();
    auto picker = start({"--result-file", (dir_ / "r.json").string()});
    std::string window;
    auto g = wait_for_picker_window(session, 360 * scale, window);
    ASSERT_TRUE(g.has_value()) << "scale " << scale;
    EXPECT_EQ(g->width, 416 * scale);
    EXPECT_EQ(g->x, (1280 - 416 * scale) / 2) << "centred at its scaled size";
    if (scale == 1) logical_height = g->height;
    EXPECT_NEAR(g->height, logical_height * scale, 1) << "scale " << scale;

    // The frame drawn after the resize reaches the screen some time after the
    // window has its size: look until the divider shows.
    const int middle = 208 * scale;
    Screenshot shot;
    int top = -1;
    for (int attempt = 0; attempt < 100 && top < 0; ++attempt) {
      shot = screenshot(session, window, *g);
      for (int y = 32 * scale; y < shot.height && top < 0; ++y)
        if (shot.is(middle, y, kBorder)) top = y;
      if (top < 0) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(shot.rgb.size(), static_cast<std::size_t>(g->width) * g->height * 3) << "scale " << scale;
    ASSERT_GE(top, 0) << "no row of the divider's colour at scale " << scale;
    int rows = 0;
    while (shot.is(middle, top + rows, kBorder)) ++rows;
    EXPECT_EQ(rows, scale) << "divider rows at scale " << scale;
    EXPECT_TRUE(shot.is(middle, top - 1, kFrameFill)) << "scale " << scale;
    EXPECT_TRUE(shot.is(middle, top + rows, kFrameFill)) << "scale " << scale;
    int across = 0;
    for (int x = 32 * scale; x < 384 * scale; ++x) across += shot.is(x, top, kBorder) ? 1 : 0;
    EXPECT_EQ(across, 352 * scale) << "the divider spans the panel body at scale " << scale;
    EXPECT_NEAR(top, 76 * scale, scale) << "under the header at its scaled place";

    // The pointer lands where the card is drawn.
    picker->kill_now();
    picker->wait(5s);
    fs::path result = dir_ / ("scale-" + std::to_string(scale) + ".json");
    auto chooser = start({"--result-file", result.string()});
    auto placed = wait_for_picker_window(session, 360 * scale, window);
    ASSERT_TRUE(placed.has_value()) << "scale " << scale;
    // The press waits for the frame that shows the card under the pointer.
    const auto before = session.pixel(window, 208 * scale, kCardTitleY * scale);
    session.run({"xdotool", "mousemove", "--sync", std::to_string(placed->x + 208 * scale),
                 std::to_string(placed->y + kCardTitleY * scale)});
    for (int attempt = 0; attempt < 200 && session.pixel(window, 208 * scale, kCardTitleY * scale) == before;
         ++attempt)
      std::this_thread::sleep_for(10ms);
    session.run({"xdotool", "click", "1"});
    auto exit = chooser->wait(10s);
    ASSERT_TRUE(exit.has_value()) << "scale " << scale;
    EXPECT_EQ(read_file(result), R"({"action":"select","mode":"full","rememberModeChoice":false})") << scale;
  }
}

TEST_F(PickerProgram, WithoutADisplayWritesExitSilently) {
  fs::path result = dir_ / "result.json";
  auto picker = start({"--result-file", result.string()},
                      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(picker->stderr_text(), "");
  EXPECT_EQ(picker->stdout_text(), "");
  EXPECT_EQ(read_file(result), R"({"action":"exit"})");
}

TEST_F(PickerProgram, CommandLineExitsOpenNoWindowAndWriteNoFile) {
  fs::path result = dir_ / "result.json";
  struct Case {
    std::vector<std::string> args;
    int status;
    bool output_on_stdout;
  } cases[] = {
      {{"--help"}, 0, true},
      {{"-h", "--result-file", result.string()}, 0, true},
      {{}, 2, false},
      {{"--result-file", result.string(), "--version"}, 2, false},
      {{"--result-file", result.string(), "--default-remember=true"}, 2, false},
  };
  for (const Case& c : cases) {
    auto picker = start(c.args, {{"DISPLAY", std::nullopt}});
    auto exit = picker->wait(10s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->status, c.status);
    EXPECT_EQ(picker->stdout_text().empty(), !c.output_on_stdout);
    EXPECT_EQ(picker->stderr_text().empty(), c.output_on_stdout);
    EXPECT_FALSE(fs::exists(result));
  }
}

TEST_F(PickerProgram, AnUnwritableResultFileStopsWithStatus101) {
  auto picker = start({"--result-file", dir_.str()}, {{"DISPLAY", std::nullopt}});
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 101);
  EXPECT_EQ(picker->stderr_text().rfind("write picker result file: ", 0), 0u) << picker->stderr_text();
}

}  // namespace
