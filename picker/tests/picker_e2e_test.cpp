// norvale-picker as a program: clicks under a private X display, the result
// file it leaves, and the roads that open no window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class PickerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/picker-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), NORVALE_PICKER_PATH);
    env.emplace("LANG", "en_US.UTF-8");
    return std::make_unique<ChildProcess>(ChildOptions{args, env, false, ""});
  }

  fs::path dir_;
};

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

  // Waits until the picker's window exists and has been fitted to its content,
  // which happens after its first frame.
  std::optional<Geometry> wait_for_window() {
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::string ids;
      if (session_->run({"xdotool", "search", "--name", "^Norvale$"}, &ids) == 0 && !ids.empty()) {
        window_ = ids.substr(0, ids.find('\n'));
        std::string shell;
        session_->run({"xdotool", "getwindowgeometry", "--shell", window_}, &shell);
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
        if (g.width > 0 && g.height != 360) return g;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  void click_at(const Geometry& window, int x, int y) {
    session_->run({"xdotool", "mousemove", "--sync", std::to_string(window.x + x),
                   std::to_string(window.y + y)});
    std::this_thread::sleep_for(100ms);
    session_->run({"xdotool", "click", "1"});
    std::this_thread::sleep_for(150ms);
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

TEST_F(PickerProgram, WithoutADisplayWritesExitSilently) {
  fs::path result = dir_ / "result.json";
  auto picker = start({"--result-file", result.string()}, {{"DISPLAY", std::nullopt},
                                                          {"WAYLAND_DISPLAY", std::nullopt}});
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
  auto picker = start({"--result-file", dir_.string()}, {{"DISPLAY", std::nullopt}});
  auto exit = picker->wait(10s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, 101);
  EXPECT_EQ(picker->stderr_text().rfind("write picker result file: ", 0), 0u) << picker->stderr_text();
}

}  // namespace
