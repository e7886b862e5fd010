// norvale-tray against status-bar programs nobody on this project wrote:
// Debian's status-notifier-watcher, the host gtk-sni-tray-standalone and
// libdbusmenu-glib's own client (tests/dbusmenu_client.py), each on a private
// display and session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "menu_fixtures.h"
#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/wait.h"

namespace norvale::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  return norvale::test::wait_until(ready, timeout, 50ms);
}

class TrayRealClients : public testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<GuiSession>(GuiSessionOptions{.screen = "640x200x24"});
    ASSERT_TRUE(session_->ok()) << session_->error();
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    trays_.clear();
    watcher_.reset();
  }

  // Starts a norvale-tray and returns its unique bus name.
  std::string start_tray() {
    auto& tray = trays_.emplace_back(std::make_unique<ChildProcess>(ChildOptions{{NORVALE_TRAY_PATH}}));
    EXPECT_EQ(tray->read_stdout_line(10s), R"({"event":"ready"})");
    std::string conventional = "org.kde.StatusNotifierItem-" + std::to_string(tray->pid()) + "-1";
    std::string out;
    session_->run({"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                   "-m", "org.freedesktop.DBus.GetNameOwner", conventional},
                  &out);
    // ('NAME',)
    auto open = out.find('\'');
    auto close = out.find('\'', open + 1);
    EXPECT_NE(close, std::string::npos) << out;
    return close == std::string::npos ? std::string() : out.substr(open + 1, close - open - 1);
  }
  ChildProcess& tray(std::size_t n = 0) { return *trays_.at(n); }

  void command(const std::string& line, const std::string& reply, std::size_t n = 0) {
    ASSERT_TRUE(tray(n).write_stdin(line + "\n"));
    EXPECT_EQ(tray(n).read_stdout_line(60s).value_or("<no line>"), reply);
  }

  void start_watcher() {
    watcher_ = std::make_unique<ChildProcess>(ChildOptions{{"/usr/bin/status-notifier-watcher"}, {}, false});
  }
  void stop_watcher() {
    watcher_->kill_now(SIGTERM);
    ASSERT_TRUE(watcher_->wait(10s));
    watcher_.reset();
  }

  // The watcher's RegisteredStatusNotifierItems in GVariant text form.
  std::string registered_items() const {
    std::string out;
    session_->run({"gdbus", "call", "--session", "-d", "org.kde.StatusNotifierWatcher", "-o",
                   "/StatusNotifierWatcher", "-m", "org.freedesktop.DBus.Properties.Get",
                   "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"},
                  &out);
    return out;
  }
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  // Waits until the watcher lists `name`, then expects it there once.
  void expect_registered(const std::string& name) {
    std::string quoted = "'" + name + "'";
    EXPECT_TRUE(wait_until([&] { return registered_items().find(quoted) != std::string::npos; }, 5s))
        << registered_items();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(occurrences(registered_items(), quoted), 1u) << registered_items();
  }

  void start_client(const std::string& bus_name) {
    client_ = std::make_unique<ChildProcess>(
        ChildOptions{{"/usr/bin/python3", NORVALE_SOURCE_DIR "/tray/tests/dbusmenu_client.py", bus_name}});
  }
  json ask_client(const std::string& line, std::chrono::milliseconds timeout = 30s) {
    EXPECT_TRUE(client_->write_stdin(line + "\n"));
    auto reply = client_->read_stdout_line(timeout);
    EXPECT_TRUE(reply) << line << "\nclient's standard error:\n" << client_->stderr_text();
    return reply ? json::parse(*reply) : json();
  }

  std::unique_ptr<GuiSession> session_;
  std::unique_ptr<ChildProcess> watcher_;
  std::vector<std::unique_ptr<ChildProcess>> trays_;
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<ChildProcess> client_;
};

// The watcher takes its bus name a moment before it answers on its object,
// so the item's first call on each appearance can be refused.
TEST_F(TrayRealClients, TheWatcherListsTheItemWhenStartedLateEachTimeItRestartsAndWhenStartedFirst) {
  std::string name = start_tray();
  for (const char* round : {"started after the tray", "restart 1", "restart 2", "restart 3"}) {
    SCOPED_TRACE(round);
    start_watcher();
    expect_registered(name);
    stop_watcher();
  }
  start_watcher();
  ASSERT_TRUE(wait_until([&] { return registered_items().find("'" + name + "'") != std::string::npos; }, 5s));
  SCOPED_TRACE("started before the tray");
  expect_registered(start_tray());
}

TEST_F(TrayRealClients, TheDbusmenuClientShowsTheMenuAndItsClicksReachStandardOutput) {
  std::string name = start_tray();
  command(
      R"({"cmd_id":"1","action":"set_menu","items":[{"type":"item","id":"open","title":"Open Norvale"},)"
      R"({"type":"check","id":"rec","title":"Record"},{"type":"separator","id":"line"},)"
      R"({"type":"submenu","id":"more","title":"More","items":[{"type":"item","id":"about","title":"About"},)"
      R"({"type":"item","id":"off","title":"Off","enabled":false}]}]})",
      R"({"event":"ack","cmd_id":"1"})");
  start_client(name);
  json loaded = ask_client("wait_loaded 20");
  EXPECT_EQ(loaded["event"], "loaded") << loaded;
  EXPECT_EQ(loaded["items"], 6) << loaded;
  EXPECT_EQ(loaded["missing_labels"], 0) << loaded;

  json tree = ask_client("tree")["items"];
  ASSERT_EQ(tree.size(), 4u) << tree;
  EXPECT_EQ(tree[0]["label"], "Open Norvale");
  EXPECT_EQ(tree[1]["toggle_type"], "checkmark");
  EXPECT_EQ(tree[1]["toggle_state"], 0);
  EXPECT_EQ(tree[2]["type"], "separator");
  ASSERT_EQ(tree[3]["children"].size(), 2u) << tree;
  EXPECT_EQ(tree[3]["children"][1]["enabled"], false);

  struct Click {
    const char* label;
    const char* event;
  };
  for (const Click& c : {Click{"Open Norvale", R"({"event":"click","id":"open"})"},
                         Click{"Record", R"({"event":"check","id":"rec","checked":true})"},
                         Click{"About", R"({"event":"click","id":"about"})"}}) {
    EXPECT_EQ(ask_client(std::string("click ") + c.label)["event"], "sent") << c.label;
    EXPECT_EQ(tray().read_stdout_line(10s).value_or("<no line>"), c.event);
  }
  // The client hears of the state the click left.
  EXPECT_TRUE(wait_until([&] { return ask_client("tree")["items"][1]["toggle_state"] == 1; }, 5s));
}

// A hundred thousand items: the client asks for their properties in batches
// of about a hundred, and each must be answered before the client's time-out,
// while commands are still acknowledged.
TEST_F(TrayRealClients, TheDbusmenuClientLoadsAHundredThousandItemsAndAClickStillGetsThrough) {
  std::string name = start_tray();
  command(tray::test::big_menu_line(1010), R"({"event":"ack","cmd_id":"menu"})");
  start_client(name);
  ASSERT_TRUE(client_->write_stdin("wait_loaded 150\n"));
  // Commands sent while the client loads are answered.
  for (int i = 0; i < 20; ++i) {
    command(R"({"cmd_id":"t)" + std::to_string(i) + R"(","action":"set_tray_title","title":"T"})",
            R"({"event":"ack","cmd_id":"t)" + std::to_string(i) + "\"}");
  }
  auto reply = client_->read_stdout_line(170s);
  ASSERT_TRUE(reply) << client_->stderr_text();
  json loaded = json::parse(*reply);
  EXPECT_EQ(loaded["event"], "loaded") << loaded;
  EXPECT_EQ(loaded["items"], 1010 * 100) << loaded;
  EXPECT_EQ(loaded["missing_labels"], 0) << loaded;
  EXPECT_EQ(loaded["group_errors"], 0) << loaded;
  EXPECT_EQ(client_->stderr_text().find("Timeout was reached"), std::string::npos) << client_->stderr_text();

  EXPECT_EQ(ask_client("click Item 1000.5")["event"], "sent");
  EXPECT_EQ(tray().read_stdout_line(10s).value_or("<no line>"), R"({"event":"click","id":"1000.5"})");
  ASSERT_TRUE(tray().write_stdin("{\"action\":\"quit\"}\n"));
  auto exit = tray().wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
}

// The host's own bar under Xvfb, with the tray started before the watcher and
// the host: the icon shows once, a left click on it is a "tray_click", and an
// entry of the menu the host opens on a right click is a "click".
TEST_F(TrayRealClients, TheHostShowsTheIconOnceAndItsClicksReachStandardOutput) {
  std::string name = start_tray();
  // A red disc as a 32 x 32 PNG written by ImageMagick.
  std::string icon = session_->runtime_dir() + "/icon.png";
  ASSERT_EQ(session_->run({"convert", "-size", "32x32", "xc:none", "-fill", "#d03030", "-draw",
                           "circle 16,16 16,3", icon}),
            0);
  command(R"({"cmd_id":"1","action":"set_icon","path":")" + icon + "\"}", R"({"event":"ack","cmd_id":"1"})");
  command(R"({"cmd_id":"2","action":"set_menu","items":[{"type":"item","id":"open","title":"Open Norvale"},)"
          R"({"type":"check","id":"rec","title":"Record"}]})",
          R"({"event":"ack","cmd_id":"2"})");
  start_watcher();
  expect_registered(name);
  // The host registers with the watcher, which announces it to the items.
  host_ = std::make_unique<ChildProcess>(
      ChildOptions{{"/usr/bin/gtk-sni-tray-standalone", "--top", "--size", "40"}, {}, false});
  ASSERT_TRUE(wait_until(
      [&] {
        return !session_->find_windows({"--onlyvisible", "--class", "."}).empty();
      },
      10s));
  std::this_thread::sleep_for(1s);  // the host reads the item and draws it
  expect_registered(name);
  session_->screenshot("tray-real-host-bar");

  session_->run({"xdotool", "mousemove", "20", "20", "click", "1"});
  EXPECT_EQ(tray().read_stdout_line(10s).value_or("<no line>"), R"({"event":"tray_click","button":"left"})");
  session_->run({"xdotool", "mousemove", "20", "20", "click", "3"});
  std::this_thread::sleep_for(1s);
  session_->screenshot("tray-real-host-menu");
  session_->run({"xdotool", "mousemove", "60", "55", "click", "1"});
  EXPECT_EQ(tray().read_stdout_line(10s).value_or("<no line>"), R"({"event":"click","id":"open"})");
}

}  // namespace
}  // namespace norvale::test
