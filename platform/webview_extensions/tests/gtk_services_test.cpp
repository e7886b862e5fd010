// Clipboard and file panels against a real X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "norvale/test_support/gui_session.h"
#include "norvale/webview/clipboard.h"
#include "norvale/webview/dialog.h"
#include "support/bus_teardown.h"
#include "support/gtk_main_loop.h"

namespace norvale::webview {
namespace {

using test::on_main_until;
using test::run_loop_while;

class GtkServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new norvale::test::GuiSession();
    ASSERT_TRUE(session_->ok()) << session_->error();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    test::keep_running_when_bus_ends();
    delete session_;
    session_ = nullptr;
  }
  static norvale::test::GuiSession* session_;
};
norvale::test::GuiSession* GtkServices::session_ = nullptr;

std::string read_clipboard(const norvale::test::GuiSession& session) {
  std::string out;
  session.run({"xclip", "-o", "-selection", "clipboard"}, &out);
  return out;
}

TEST_F(GtkServices, ClipboardTextIsReadBackByOtherClients) {
  const std::string texts[] = {"hello", "héllo wörld ✓\nsecond line", "null", ""};
  for (const auto& text : texts) {
    Status written;
    std::string read_back = "(unread)";
    run_loop_while([&] {
      written = write_clipboard_text(text);
      read_back = read_clipboard(*session_);
    });
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(read_back, text);
  }
}

TEST_F(GtkServices, ClipboardRefusesTextThatIsNotUtf8) {
  Status written;
  run_loop_while([&] { written = write_clipboard_text("\xff\xfe"); });
  EXPECT_FALSE(written.ok());
}

// What the fallback file chooser shows, read on the main thread while it is open.
struct ShownPanel {
  std::mutex mutex;
  bool seen = false;
  std::string title;
  std::string current_name;
  std::vector<std::string> filters;
  std::vector<std::vector<std::string>> patterns;
};

void watch_for_panel(ShownPanel& shown) {
  on_main_until([&shown] {
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = toplevels; item != nullptr && !found; item = item->next) {
      if (!GTK_IS_FILE_CHOOSER_DIALOG(item->data) || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
      found = true;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(item->data);
      std::lock_guard lock(shown.mutex);
      shown.seen = true;
      shown.title = gtk_window_get_title(GTK_WINDOW(item->data));
      if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* name = gtk_file_chooser_get_current_name(chooser);
        shown.current_name = name ? name : "";
        g_free(name);
      }
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      for (GSList* f = filters; f != nullptr; f = f->next) {
        shown.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      }
      g_slist_free(filters);
    }
    g_list_free(toplevels);
    return found;
  });
}

// Drives the panel titled `title` as a user would, from outside the process.
void drive_panel(const norvale::test::GuiSession& session, const std::string& title,
                 const std::vector<std::vector<std::string>>& steps) {
  std::string window;
  session.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, &window);
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no panel titled " << title;
  session.run({"xdotool", "windowfocus", "--sync", window});
  for (const auto& step : steps) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), step.begin(), step.end());
    session.run(argv);
  }
}

std::filesystem::path fresh_folder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() /
                ("norvale-panels-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(GtkServices, SavePanelShowsProposedNameAndFiltersAndAnswersTheTypedPath) {
  auto folder = fresh_folder("save");
  const auto target = folder / "chosen report.txt";
  FileDialog dialog;
  dialog.set_title("Export Test").set_file_name("report.txt").add_filter("Text", {"txt"}).add_filter("All files", {"*"});
  ShownPanel shown;
  watch_for_panel(shown);
  Result<std::optional<FileLocation>> chosen = Error{"not run"};
  run_loop_while([&] {
    std::thread driver([&] {
      drive_panel(*session_, "Export Test",
                  {{"key", "--clearmodifiers", "ctrl+a"}, {"type", "--delay", "20", target.string()},
                   {"key", "Return"}});
    });
    chosen = save_file_blocking(dialog);
    driver.join();
  });
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.title, "Export Test");
  EXPECT_EQ(shown.current_name, "report.txt");
  EXPECT_EQ(shown.filters, (std::vector<std::string>{"Text", "All files"}));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  auto path = (*chosen)->to_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, target);
  std::filesystem::remove_all(folder);
}

TEST_F(GtkServices, CancelledPanelsAnswerNothing) {
  for (bool saving : {true, false}) {
    FileDialog dialog;
    dialog.set_title(saving ? "Cancel Save" : "Cancel Open");
    ShownPanel shown;
    watch_for_panel(shown);
    Result<std::optional<FileLocation>> chosen = Error{"not run"};
    run_loop_while([&] {
      std::thread driver([&] { drive_panel(*session_, *dialog.title, {{"key", "Escape"}}); });
      chosen = saving ? save_file_blocking(dialog) : pick_file_blocking(dialog);
      driver.join();
    });
    ASSERT_TRUE(shown.seen);
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_FALSE(chosen->has_value()) << (saving ? "save" : "open");
  }
}

TEST_F(GtkServices, OpenPanelShowsFiltersAndAnswersTheChosenFile) {
  auto folder = fresh_folder("open");
  const auto existing = folder / "recording.json";
  { std::FILE* f = std::fopen(existing.c_str(), "w"); std::fputs("[]", f); std::fclose(f); }
  FileDialog dialog;
  dialog.set_title("Open local recording").add_filter("JSON recording", {"json"}).add_filter("All files", {"*"});
  ShownPanel shown;
  watch_for_panel(shown);
  Result<std::optional<FileLocation>> chosen = Error{"not run"};
  run_loop_while([&] {
    std::thread driver([&] {
      drive_panel(*session_, "Open local recording",
                  {{"key", "ctrl+l"}, {"sleep", "0.5"}, {"type", "--delay", "20", existing.string()}, {"sleep", "0.3"}, {"key", "Return"}});
    });
    chosen = pick_file_blocking(dialog);
    driver.join();
  });
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.filters, (std::vector<std::string>{"JSON recording", "All files"}));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  EXPECT_EQ((*chosen)->to_path().value_or(std::filesystem::path()), existing);
  std::filesystem::remove_all(folder);
}

TEST(FileLocation, OnlyLocalFilesHavePaths) {
  EXPECT_EQ(FileLocation{"file:///tmp/a%20b.txt"}.to_path().value_or(std::filesystem::path()), "/tmp/a b.txt");
  EXPECT_FALSE(FileLocation{"https://example.com/x"}.to_path().ok());
}

}  // namespace
}  // namespace norvale::webview
