// Opening URLs and revealing files through GIO, against a handler program and
// a file manager that the test installs for itself.
#include "norvale/webview_extensions/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "norvale/test_support/fake_desktop.h"
#include "norvale/test_support/fake_file_manager.h"
#include "norvale/test_support/gui_session.h"
#include "support/bus_teardown.h"
#include "support/gtk_main_loop.h"

namespace norvale::webview_extensions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvale::test::FakeDesktop;
using norvale::test::FakeFileManager;
using test::run_loop_while;

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    norvale::test::GuiSessionOptions options;
    options.x_display = false;
    session_ = std::make_unique<norvale::test::GuiSession>(options);
    ASSERT_TRUE(session_->ok()) << session_->error();
    // After the session: the desktop's folders go over the session's own.
    desktop_.emplace();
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

  std::optional<FakeDesktop> desktop_;
  std::unique_ptr<norvale::test::GuiSession> session_;
};

TEST_F(Opener, OpensUrlsWithTheDefaultHandlerAndReapsWhatItStarts) {
  ASSERT_TRUE(open_url("https://example.com/a?b=c d").ok());
  ASSERT_TRUE(open_url("mailto:someone@example.com").ok());
  auto opened = desktop_->wait_for_opened(2);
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
  EXPECT_EQ(desktop_->wait_for_opened(1), std::vector<std::string>{"https://example.com/--help"})
      << "no handler may have been started for the texts beginning with -";
  EXPECT_FALSE(zombie_child_left());
}

TEST_F(Opener, UrlWithoutAHandlerIsAnError) {
  auto opened = open_url("nohandler:thing");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
}

// One reveal, one window: the file manager shows the file, and only where no
// file manager answers at all does the folder open instead. A slow one is
// never second-guessed (it may still show the file), and the caller never
// waits for it.
TEST_F(Opener, RevealShowsTheFileOnceWhateverTheFileManagerDoes) {
  const fs::path folder = desktop_->root() / "some folder";
  fs::create_directories(folder);
  std::ofstream(folder / "report.txt") << "x";
  const std::string uri = "file://" + desktop_->root().string() + "/some%20folder/report.txt";
  enum class FileManager { answers, slow, absent };
  struct Case {
    const char* name;
    FileManager file_manager;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> folders_opened;
  };
  const Case cases[] = {
      {"file manager answers", FileManager::answers, {{uri}}, {}},
      {"file manager slow", FileManager::slow, {{uri}}, {}},
      {"no file manager", FileManager::absent, {}, {folder.string()}},
  };
  for (const auto& c : cases) {
    std::optional<FakeFileManager> file_manager;
    if (c.file_manager != FileManager::absent) {
      file_manager.emplace(c.file_manager == FileManager::slow ? FakeFileManager::Replies::held
                                                               : FakeFileManager::Replies::at_once);
      ASSERT_TRUE(file_manager->ok()) << file_manager->error();
    }
    const std::size_t opened_before = desktop_->opened().size();
    Status revealed = Error{"not run"};
    std::vector<norvale::test::ShowItemsCall> calls;
    std::vector<std::string> opened;
    run_loop_while([&] {
      revealed = reveal_file(folder / "report.txt");
      if (file_manager) calls = file_manager->wait_for_calls(1);
      // Longer than a caller that waited for the file manager would give it.
      opened = desktop_->wait_for_opened(opened_before + c.folders_opened.size() + 1, 4s);
    });
    ASSERT_TRUE(revealed.ok()) << c.name << ": " << revealed.error();
    std::vector<std::vector<std::string>> shown;
    for (const auto& call : calls) shown.push_back(call.uris);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(std::vector<std::string>(opened.begin() + static_cast<long>(opened_before), opened.end()),
              c.folders_opened)
        << c.name;
  }
  EXPECT_FALSE(zombie_child_left());
}

}  // namespace
}  // namespace norvale::webview_extensions
