// Opening URLs and revealing files through GIO, against a handler program and
// a file manager that the test installs for itself.
#include "norvale/webview/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "norvale/test_support/gui_session.h"
#include "support/bus_teardown.h"
#include "support/fake_desktop.h"

namespace norvale::webview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeDesktop;

// org.freedesktop.FileManager1 on the test's bus, served from a thread of its own.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& bus_address) {
    thread_ = std::thread([this, bus_address] { serve(bus_address); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  std::vector<std::string> wait_for_shown() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [this] { return !shown_.empty(); });
    return shown_;
  }

 private:
  void serve(const std::string& bus_address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self_ptr) {
          auto* self = static_cast<FakeFileManager*>(self_ptr);
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          std::lock_guard lock(self->mutex_);
          for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) self->shown_.push_back(uri);
          g_variant_iter_free(uris);
          self->changed_.notify_all();
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
      changed_.notify_all();
    }
    g_main_loop_run(loop_);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> shown_;
};

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    norvale::test::GuiSessionOptions options;
    options.x_display = false;
    session_ = std::make_unique<norvale::test::GuiSession>(options);
    ASSERT_TRUE(session_->ok()) << session_->error();
  }
  void TearDown() override {
    test::keep_running_when_bus_ends();
    session_.reset();
  }
  // A child that has ended but was never waited for.
  static bool zombie_child_left() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) > 0;
  }

  FakeDesktop desktop_;
  std::unique_ptr<norvale::test::GuiSession> session_;
};

TEST_F(Opener, OpensUrlsWithTheDefaultHandlerAndReapsWhatItStarts) {
  ASSERT_TRUE(open_url("https://example.com/a?b=c d").ok());
  ASSERT_TRUE(open_url("mailto:someone@example.com").ok());
  auto opened = desktop_.wait_for_opened(2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b=c d", "mailto:someone@example.com"}));
  EXPECT_FALSE(zombie_child_left());
}

TEST_F(Opener, TextBeginningWithDashIsOnlyEverAnItemToOpen) {
  for (const char* text : {"--help", "-https://example.com", "--version=1", "-"}) {
    auto opened = open_url(text);
    EXPECT_FALSE(opened.ok()) << text;
  }
  ASSERT_TRUE(open_url("https://example.com/--help").ok());
  EXPECT_EQ(desktop_.wait_for_opened(1), std::vector<std::string>{"https://example.com/--help"})
      << "no handler may have been started for the texts beginning with -";
  EXPECT_FALSE(zombie_child_left());
}

TEST_F(Opener, UrlWithoutAHandlerIsAnError) {
  auto opened = open_url("nohandler:thing");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
}

TEST_F(Opener, RevealAsksTheFileManagerToShowTheFile) {
  FakeFileManager file_manager(session_->bus_address());
  ASSERT_TRUE(reveal_file("/tmp/some folder/report.txt").ok());
  EXPECT_EQ(file_manager.wait_for_shown(), std::vector<std::string>{"file:///tmp/some%20folder/report.txt"});
  EXPECT_TRUE(desktop_.wait_for_opened(0).empty());
}

TEST_F(Opener, RevealWithoutAFileManagerOpensTheFolder) {
  const fs::path folder = desktop_.root() / "some folder";
  fs::create_directories(folder);
  std::ofstream(folder / "report.txt") << "x";
  auto revealed = reveal_file(folder / "report.txt");
  ASSERT_TRUE(revealed.ok()) << revealed.error();
  // GIO hands a local folder to the handler as its path.
  EXPECT_EQ(desktop_.wait_for_opened(1), std::vector<std::string>{folder.string()});
  EXPECT_FALSE(zombie_child_left());
}

}  // namespace
}  // namespace norvale::webview
