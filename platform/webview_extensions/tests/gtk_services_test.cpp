// Clipboard and GTK's file panel against a real X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"
#include "norvale/test_support/file_panel_host.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/scratch_folder.h"
#include "norvale/webview_extensions/clipboard.h"
#include "norvale/webview_extensions/dialog.h"
#include "support/bus_teardown.h"
#include "support/gtk_main_loop.h"

namespace norvale::webview_extensions {
namespace {

using namespace std::chrono_literals;
using test::on_main_until;
using test::run_loop_while;

// One display and one GTK initialisation serve every test in this suite. The session is a static
// heap object because gtest creates a new fixture object for each test.
class GtkServices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new norvale::test::GuiSession();
    ASSERT_TRUE(session_->ok()) << session_->error();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    // Runs before the session is deleted, and its bus with it.
    test::keep_running_when_bus_ends();
    delete session_;
    session_ = nullptr;
  }
  static norvale::test::GuiSession* session_;
};
norvale::test::GuiSession* GtkServices::session_ = nullptr;

// Reads the clipboard the way another X client would.
std::string read_clipboard(const norvale::test::GuiSession& session) {
  std::string out;
  session.run({"xclip", "-o", "-selection", "clipboard"}, &out);
  return out;
}

TEST_F(GtkServices, ClipboardTextIsReadBackByOtherClients) {
  // Plain ASCII, multibyte UTF-8 with a newline, the word "null" and the empty string must each
  // come back byte for byte.
  const std::string texts[] = {"hello", "héllo wörld ✓\nsecond line", "null", ""};
  for (const auto& text : texts) {
    Status written;
    // "(unread)" differs from every text, so a body that never ran can't pass.
    std::string read_back = "(unread)";
    // After the write this process owns the selection, and GTK answers xclip's request only while
    // the loop runs, so both the write and the read happen inside run_loop_while.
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
  // write_clipboard_text must refuse these bytes and report an error.
  run_loop_while([&] { written = write_clipboard_text("\xff\xfe"); });
  EXPECT_FALSE(written.ok());
}

// A hook on the main thread may use the services while no pass of the loop
// runs (before the loop starts, between passes): they must work in place
// there, not wait for a loop that this very thread would have to run.
TEST_F(GtkServices, ClipboardWrittenOnTheMainThreadOutsideTheLoopIsWrittenInPlace) {
  // Marks this thread as the main thread, so the call below comes from the main thread while no
  // loop pass runs.
  event_loop::mark_main_thread();
  std::mutex mutex;
  std::condition_variable returned_signal;
  bool returned = false;
  bool rescued = false;
  // Should the call wait for the loop, this thread runs it, so that the test
  // ends and says so instead of hanging.
  std::thread rescuer([&] {
    std::unique_lock lock(mutex);
    // Returns quietly if the call finished within 20 s, which is the case the test expects.
    if (returned_signal.wait_for(lock, 20s, [&] { return returned; })) return;
    rescued = true;
    lock.unlock();
    // Otherwise it takes the default main context and runs non-blocking passes until the main
    // thread sets returned, checking under the mutex after each pass.
    g_main_context_acquire(nullptr);
    while (true) {
      g_main_context_iteration(nullptr, FALSE);
      std::lock_guard check(mutex);
      if (returned) break;
    }
    g_main_context_release(nullptr);
  });
  const Status written = write_clipboard_text("written in place");
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  returned_signal.notify_all();
  // Joined before the checks so that rescued has its final value.
  rescuer.join();
  EXPECT_FALSE(rescued) << "the main thread waited for itself";
  ASSERT_TRUE(written.ok()) << written.error();
  std::string read_back;
  // Reading back needs the loop, since this process serves the selection.
  run_loop_while([&] { read_back = read_clipboard(*session_); });
  EXPECT_EQ(read_back, "written in place");
}

// Main thread: the window of this type on screen, if there is one.
GtkWidget* shown_window(GType type) {
  // Returns the first mapped toplevel of the given type, or null.
  glib::Owned<GList> toplevels(gtk_window_list_toplevels());
  GtkWidget* shown = nullptr;
  for (GList* item = toplevels.get(); item != nullptr && shown == nullptr; item = item->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      shown = GTK_WIDGET(item->data);
  return shown;
}

// What GTK's panel shows, read on the main thread while it is open.
struct ShownPanel {
  std::mutex mutex;
  std::condition_variable changed;
  bool seen = false;
  std::string title;
  std::string proposed_name;  // the name field when the panel came up
  std::string name;           // the name field now
  std::vector<std::string> filters;
};

void watch_for_panel(ShownPanel& shown) {
  // The poll runs on the main thread until it returns true. It returns false before a panel
  // appears and while one is up, and true once a panel has been seen and is gone. Title, proposed
  // name and filters are taken only on first sight; the name field is refreshed every pass and
  // every waiter is woken.
  on_main_until([&shown] {
    GtkWidget* panel = shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG);
    std::lock_guard lock(shown.mutex);
    if (panel == nullptr) return shown.seen;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    glib::Owned<gchar> name(gtk_file_chooser_get_current_name(chooser));
    shown.name = name ? name.get() : "";
    if (!shown.seen) {
      shown.seen = true;
      shown.title = gtk_window_get_title(GTK_WINDOW(panel));
      shown.proposed_name = shown.name;
      glib::Owned<GSList> filters(gtk_file_chooser_list_filters(chooser));
      for (GSList* f = filters.get(); f != nullptr; f = f->next)
        shown.filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    }
    shown.changed.notify_all();
    return false;
  });
}

// Types `text` into the name field of the panel titled `title` from outside
// the process, as a user would, and presses Return once the field holds it:
// a key that a busy panel lost is typed again instead of choosing a wrong file.
void type_into_panel(const norvale::test::GuiSession& session, ShownPanel& shown, const std::string& title,
                     const std::string& text) {
  std::string window;
  // Finds the panel by its exact title.
  session.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, &window);
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no panel titled " << title;
  // Up to three tries. ctrl+a selects the field so the typed text replaces its contents, then each
  // try waits up to 5 s for the watcher to see the field holding exactly text. Return is pressed
  // after the last try even if the field never matched.
  for (int attempt = 0; attempt < 3; ++attempt) {
    session.run({"xdotool", "windowfocus", "--sync", window});
    session.run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    session.run({"xdotool", "type", "--delay", "20", text});
    std::unique_lock lock(shown.mutex);
    if (shown.changed.wait_for(lock, 5s, [&] { return shown.name == text; })) break;
  }
  session.run({"xdotool", "key", "Return"});
}

// GTK's own panel, once; the tests below answer the panels through the panel
// host instead of typing.
TEST_F(GtkServices, SavePanelShowsProposedNameAndFiltersAndAnswersTheTypedPath) {
  const norvale::test::ScratchFolder scratch("panels-save");
  const std::filesystem::path& folder = scratch.path();
  const auto target = folder / "chosen report.txt";
  FileDialog dialog;
  dialog.set_title("Export Test")
      .set_file_name("report.txt")
      .add_filter("Text", {"txt"})
      .add_filter("All files", {"*"});
  ShownPanel shown;
  watch_for_panel(shown);
  // "not run" is the error left behind by a body that never ran.
  Result<std::optional<FileLocation>> chosen = Error{"not run"};
  run_loop_while([&] {
    // The driver types from another thread while save_file_blocking runs the panel on this one; it
    // is joined before run_loop_while ends.
    std::thread driver([&] { type_into_panel(*session_, shown, "Export Test", target.string()); });
    chosen = save_file_blocking(dialog);
    driver.join();
  });
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.title, "Export Test");
  EXPECT_EQ(shown.proposed_name, "report.txt");
  EXPECT_EQ(shown.filters, (std::vector<std::string>{"Text", "All files"}));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  auto path = (*chosen)->to_path();
  ASSERT_TRUE(path.ok()) << path.error();
  // The absolute path typed into the name field comes back as the chosen file.
  EXPECT_EQ(*path, target);
}

// Sends this process's panels to `host` while it lives.
class PanelsAnsweredBy {
 public:
  // Sets each variable of the host's environment in this process, overwriting existing values, so
  // any panel opened meanwhile goes to the host. The destructor unsets these variables rather than
  // restoring earlier values.
  explicit PanelsAnsweredBy(const norvale::test::FilePanelHost& host) : environment_(host.environment()) {
    for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value->c_str(), 1);
  }
  ~PanelsAnsweredBy() {
    for (const auto& [name, value] : environment_) ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> environment_;
};

using norvale::test::PanelFilter;
using norvale::test::PanelRequest;

TEST_F(GtkServices, PanelsAskForWhatTheDescriptionSaysAndAnswerTheChoice) {
  norvale::test::FilePanelHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  PanelsAnsweredBy answered(host);
  const norvale::test::ScratchFolder scratch("panels-host");
  const std::filesystem::path& folder = scratch.path();
  FileDialog full;
  full.set_title("Export Test")
      .set_file_name("report.txt")
      .add_filter("Text", {"txt"})
      .add_filter("All", {"*"});
  // The filters as the host sees them, in the order they were added.
  const std::vector<PanelFilter> full_filters{{"Text", {"txt"}}, {"All", {"*"}}};
  struct Case {
    const char* name;
    bool saving;
    FileDialog dialog;
    PanelRequest asked;
    std::optional<std::filesystem::path> choice;  // nothing: cancel
  };
  // An empty FileDialog gives the standard titles "Save File" and "Open File", with no name and no
  // filters. The open panel gets no proposed name even though the dialog has one, and no case
  // proposes a folder. A case without a choice is cancelled.
  const Case cases[] = {
      {"save", true, full, {"save", "Export Test", "report.txt", "", full_filters}, folder / "a b.txt"},
      {"save cancelled, standard title", true, {}, {"save", "Save File", "", "", {}}, std::nullopt},
      {"open", false, full, {"open", "Export Test", "", "", full_filters}, folder / "c.json"},
      {"open cancelled, standard title", false, {}, {"open", "Open File", "", "", {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<PanelRequest> asked;
    Result<std::optional<FileLocation>> chosen = Error{"not run"};
    run_loop_while([&] {
      // Plays the user: waits up to 30 s for the request, then chooses or cancels through the host
      // while this thread is blocked in the dialog call. On a timeout it returns without
      // answering.
      std::thread user([&] {
        asked = host.next_panel(30s);
        if (!asked) return;
        if (c.choice) {
          host.choose(*asked, *c.choice);
        } else {
          host.cancel(*asked);
        }
      });
      chosen = c.saving ? save_file_blocking(c.dialog) : pick_file_blocking(c.dialog);
      user.join();
    });
    ASSERT_TRUE(asked) << c.name;
    EXPECT_EQ(asked->kind, c.asked.kind) << c.name;
    EXPECT_EQ(asked->title, c.asked.title) << c.name;
    EXPECT_EQ(asked->name, c.asked.name) << c.name;
    EXPECT_EQ(asked->folder_uri, c.asked.folder_uri) << c.name;
    EXPECT_EQ(asked->filters, c.asked.filters) << c.name;
    ASSERT_TRUE(chosen.ok()) << c.name << ": " << chosen.error();
    // Cancel is not an error: the result is ok and empty.
    ASSERT_EQ(chosen->has_value(), c.choice.has_value()) << c.name;
    if (c.choice) {
      EXPECT_EQ((*chosen)->to_path().value_or(std::filesystem::path()), *c.choice) << c.name;
    }
  }
}

// The question a panel asks before a file is replaced, answered on the main
// loop as `answer` says, and what it said.
class QuestionWatch {
 public:
  // Polls the main loop for a message dialog, records "text / secondary" and answers with answer,
  // then keeps polling for later questions. The poll holds its own share of State, so it may
  // outlive the watch; setting stopped in the destructor makes the next poll return true and end.
  explicit QuestionWatch(GtkResponseType answer) : state_(std::make_shared<State>()) {
    on_main_until([state = state_, answer] {
      if (state->stopped) return true;
      GtkWidget* question = shown_window(GTK_TYPE_MESSAGE_DIALOG);
      if (question == nullptr) return false;
      gchar* text = nullptr;
      gchar* secondary = nullptr;
      g_object_get(question, "text", &text, "secondary-text", &secondary, nullptr);
      glib::Owned<gchar> owned_text(text);
      glib::Owned<gchar> owned_secondary(secondary);
      state->asked.push_back(std::string(text) + " / " + secondary);
      gtk_dialog_response(GTK_DIALOG(question), answer);
      return false;
    });
  }
  ~QuestionWatch() { state_->stopped = true; }
  // Read after run_loop_while has returned, on this same thread.
  const std::vector<std::string>& asked() const { return state_->asked; }

 private:
  struct State {
    bool stopped = false;
    std::vector<std::string> asked;
  };
  std::shared_ptr<State> state_;
};

// The caller writes a bare name with ".txt" added, so the panel asks about
// that file; declining takes the user back to the panel as they left it.
TEST_F(GtkServices, SavePanelAsksAboutTheFileTheCallerWrites) {
  norvale::test::FilePanelHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  PanelsAnsweredBy answered(host);
  const norvale::test::ScratchFolder scratch("panels-replace");
  const std::filesystem::path& folder = scratch.path();
  // An existing file the panel can be asked to replace.
  std::ofstream(folder / "notes.txt") << "kept";
  FileDialog dialog;
  // The written path adds ".txt" to a chosen name that has no extension, so choosing "notes"
  // writes notes.txt, which exists.
  dialog.set_file_name("export.txt").set_written_path([](const std::filesystem::path& chosen) {
    return chosen.has_extension() ? chosen : std::filesystem::path(chosen.string() + ".txt");
  });
  // The folder URI the panel should reopen in after a declined question.
  const glib::Owned<gchar> folder_uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  // The expected question text names the file and the folder's last component.
  const std::string question =
      "A file named “notes.txt” already exists.  Do you want to replace it? / The file already exists in “" +
      folder.filename().string() + "”.  Replacing it will overwrite its contents.";
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // one name for each time the panel shows
    GtkResponseType answer;
    std::vector<std::string> asked;
    std::optional<std::string> chosen;
  };
  // Trace of "declined, then another name": choosing "notes" means writing notes.txt, which
  // exists, so the question appears. Cancel reopens the panel in the folder with "notes" filled
  // in. Then "other" is chosen, other.txt is new, and folder/other comes back: the result is the
  // chosen path, not the written one. For "notes.txt" the written path equals the chosen one, and
  // no question is asked here.
  const Case cases[] = {
      {"declined: back to the panel, then cancelled",
       {"notes", ""},
       GTK_RESPONSE_CANCEL,
       {question},
       std::nullopt},
      {"declined by closing the question",
       {"notes", ""},
       GTK_RESPONSE_DELETE_EVENT,
       {question},
       std::nullopt},
      {"replaced", {"notes"}, GTK_RESPONSE_ACCEPT, {question}, "notes"},
      {"declined, then another name", {"notes", "other"}, GTK_RESPONSE_CANCEL, {question}, "other"},
      {"a new file: no question", {"fresh"}, GTK_RESPONSE_CANCEL, {}, "fresh"},
      {"the chosen file itself is the panel's to ask about",
       {"notes.txt"},
       GTK_RESPONSE_CANCEL,
       {},
       "notes.txt"},
  };
  for (const auto& c : cases) {
    std::vector<PanelRequest> shown;
    Result<std::optional<FileLocation>> chosen = Error{"not run"};
    // One watch per case; it stops when this loop iteration ends.
    QuestionWatch watch(c.answer);
    run_loop_while([&] {
      std::thread user([&] {
        for (const auto& typed : c.typed) {
          auto panel = host.next_panel(30s);
          if (!panel) return;
          shown.push_back(*panel);
          if (typed.empty()) {
            host.cancel(*panel);
          } else {
            host.choose(*panel, folder / typed);
          }
        }
      });
      chosen = save_file_blocking(dialog);
      user.join();
    });
    ASSERT_EQ(shown.size(), c.typed.size()) << c.name;
    // The first showing proposes the dialog's file name and no folder. Each later showing proposes
    // the name chosen before it and that name's folder.
    EXPECT_EQ(shown[0].name, "export.txt") << c.name;
    EXPECT_EQ(shown[0].folder_uri, "") << c.name;
    for (std::size_t again = 1; again < shown.size(); ++again) {
      EXPECT_EQ(shown[again].name, c.typed[again - 1]) << c.name;
      EXPECT_EQ(shown[again].folder_uri, folder_uri.get()) << c.name;
    }
    EXPECT_EQ(watch.asked(), c.asked) << c.name;
    ASSERT_TRUE(chosen.ok()) << c.name << ": " << chosen.error();
    ASSERT_EQ(chosen->has_value(), c.chosen.has_value()) << c.name;
    if (c.chosen) {
      EXPECT_EQ((*chosen)->to_path().value_or(std::filesystem::path()), folder / *c.chosen) << c.name;
    }
  }
}

TEST(FileLocation, OnlyLocalFilesHavePaths) {
  // A file URI becomes a local path with its percent escapes decoded: "%20" gives a space.
  EXPECT_EQ(FileLocation{"file:///tmp/a%20b.txt"}.to_path().value_or(std::filesystem::path()),
            "/tmp/a b.txt");
  // Any other scheme has no local path, so to_path fails.
  EXPECT_FALSE(FileLocation{"https://example.com/x"}.to_path().ok());
}

}  // namespace
}  // namespace norvale::webview_extensions
