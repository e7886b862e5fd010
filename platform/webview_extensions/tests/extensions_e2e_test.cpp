// The menu and the four extensions in a running application (wvx_test_app),
// under a private X display, session bus and window manager.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/fake_desktop.h"
#include "norvale/test_support/file_panel_host.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/scratch_folder.h"
#include "norvale/webview_extensions/single_instance.h"

namespace norvale::webview_extensions {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One running wvx_test_app and what it printed.
class TestApp {
 public:
  // Starts wvx_test_app at once, so a TestApp is a live process from construction on. data_dir_
  // already exists here, because members are initialised before the body runs. The argument list
  // is the program, "--identifier" with the identifier, then extra_args in order; the
  // second-launch test checks it word for word.
  TestApp(std::string identifier, std::vector<std::string> extra_args = {},
          std::map<std::string, std::optional<std::string>> env = {}, std::string working_directory = {})
      : identifier_(std::move(identifier)) {
    norvale::test::ChildOptions options;
    options.argv = {WVX_TEST_APP, "--identifier", identifier_};
    options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
    options.env = std::move(env);
    // emplace keeps any XDG_DATA_HOME or XDG_CACHE_HOME the caller put in env; the scratch folders
    // are only the defaults.
    options.env.emplace("XDG_DATA_HOME", (data_dir_ / "data").string());
    options.env.emplace("XDG_CACHE_HOME", (data_dir_ / "cache").string());
    // operator[] overwrites, so compositing mode is switched off even when the caller's env sets
    // this variable.
    options.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    options.working_directory = std::move(working_directory);
    child_ = std::make_unique<norvale::test::ChildProcess>(std::move(options));
    // output_ reads from the child made on the line above. Because it is declared after child_, it
    // is also destroyed before child_.
    output_ = std::make_unique<norvale::test::OutputLines>(*child_);
  }

  // The first line not yet taken that begins with `prefix`.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout = 60s) {
    return output_->wait_line(prefix, timeout);
  }
  // Takes "REPORT <name> <json>" and parses what follows. The prefix is "REPORT " (7 characters),
  // the name and one space, hence 8 + name.size(); for "size" the JSON starts at offset 12.
  // Parsing without exceptions turns malformed text into a discarded value, and only a missing
  // line gives nullopt.
  std::optional<json> wait_report(const std::string& name) {
    auto line = wait_line("REPORT " + name + " ");
    if (!line) return std::nullopt;
    return json::parse(line->substr(8 + name.size()), nullptr, false);
  }
  // The next "MENU <id>" line's id.
  std::string next_menu_click() {
    // Strips the 5 characters of "MENU ". A timeout gives "(none)", so a failed EXPECT_EQ prints a
    // readable value.
    auto line = wait_line("MENU ");
    return line ? line->substr(5) : "(none)";
  }
  // One order per line: dump() writes compact JSON whose strings escape their newlines, so the
  // added newline is the only one.
  void send(const json& order) { child_->write_stdin(order.dump() + "\n"); }
  bool set_menu(const json& entries) {
    send({{"menu", entries}});
    // True only if "ok menu" appears within wait_line's 60 s default.
    auto line = wait_line("ok menu");
    return line.has_value();
  }
  void eval(const std::string& script) { send({{"eval", script}}); }
  // The page runs report(name, expression), which comes back as a REPORT line. name is placed
  // between single quotes unescaped, so it must not contain a quote. "(no report)" stands in for a
  // line that never came.
  json page_value(const std::string& name, const std::string& expression) {
    eval("report('" + name + "', " + expression + ")");
    return wait_report(name).value_or(json("(no report)"));
  }
  norvale::test::ChildProcess& child() { return *child_; }
  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
  // Website data of each run stays in a folder of its own; it goes after
  // the application, whose killed web process may still be writing there.
  norvale::test::ScratchFolder data_dir_{"wvx-e2e"};
  std::unique_ptr<norvale::test::ChildProcess> child_;
  std::unique_ptr<norvale::test::OutputLines> output_;
};

// Each test gets its own X display, session bus and window manager. A fatal failure in SetUp keeps
// the test body from running.
class ExtensionsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    norvale::test::GuiSessionOptions options;
    options.window_manager = true;
    session_ = std::make_unique<norvale::test::GuiSession>(options);
    ASSERT_TRUE(session_->ok()) << session_->error();
  }
  // The test body's TestApp is already destroyed here, so the application ends before its display
  // and bus do.
  void TearDown() override { session_.reset(); }

  // A GApplication identifier of this test alone, so its socket and bus names are its own.
  static std::string identifier(const char* name) {
    // For pid 4242 and "quit" this gives "dev.norvale.wvxtest.p4242.quit". The pid keeps parallel
    // runs of the binary apart, and the name keeps the tests apart.
    return std::string("dev.norvale.wvxtest.p") + std::to_string(::getpid()) + "." + name;
  }

  // Runs a command inside the session and returns its standard output. The exit status is ignored,
  // so callers judge by the output.
  std::string run(const std::vector<std::string>& argv) {
    std::string out;
    session_->run(argv, &out);
    return out;
  }
  // --sync makes xdotool wait until a visible window has exactly this title, since the regex is
  // anchored at both ends. Only the first id is kept when several windows match, and nothing found
  // gives "".
  std::string window_of(const std::string& title = "Extensions Test") {
    std::string out = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    return out.substr(0, out.find('\n'));
  }
  // xprop prints the property as NAME(TYPE) = "value", and the text between the first and the last
  // double quote is returned. A reply without quotes gives "".
  std::string window_property(const std::string& window, const std::string& property) {
    std::string out = run({"xprop", "-id", window, property});
    auto quote = out.find('"');
    if (quote == std::string::npos) return {};
    return out.substr(quote + 1, out.rfind('"') - quote - 1);
  }
  // org.gtk.Actions.Activate on the application, as a desktop's global menu does.
  void activate(const std::string& window, const std::string& action, const std::string& parameter = "[]") {
    // Uses the bus name and object path GTK put on the window. Activate takes the action name, an
    // array of variants and platform data: "[]" sends no parameter, "[<'nv:1'>]" sends one string,
    // and "{}" is empty platform data.
    run({"gdbus", "call", "--session", "--dest", window_property(window, "_GTK_UNIQUE_BUS_NAME"),
         "--object-path", window_property(window, "_GTK_APPLICATION_OBJECT_PATH"), "--method",
         "org.gtk.Actions.Activate", action, parameter, "{}"});
  }
  std::string exported_menubar(const std::string& window) {
    // Start subscribes to groups 0 to 9 and returns their contents as GVariant text. The tests
    // only search that text for substrings, so it doesn't matter which group holds which menu.
    return run({"gdbus", "call", "--session", "--dest", window_property(window, "_GTK_UNIQUE_BUS_NAME"),
                "--object-path", window_property(window, "_GTK_APPLICATION_OBJECT_PATH") + "/menus/menubar",
                "--method", "org.gtk.Menus.Start", "[0,1,2,3,4,5,6,7,8,9]"});
  }
  std::string clipboard() { return run({"xclip", "-o", "-selection", "clipboard"}); }
  // Focus lands on the page's field once the window is mapped and active.
  void focus(const std::string& window) {
    // Activation comes first, then focus, each --sync waiting for the window manager, before any
    // keys are sent.
    run({"xdotool", "windowactivate", "--sync", window});
    run({"xdotool", "windowfocus", "--sync", window});
  }

  std::unique_ptr<norvale::test::GuiSession> session_;
};

// The JSON shape the application takes in a "menu" order: submenus with children, plain items with
// an id, separators and role items. The tests expect "Cmd+," to come out as <Control>comma.
json default_menu() {
  return json::array({
      {{"type", "submenu"},
       {"label", "Norvale"},
       {"children", json::array({
                        {{"id", "nv:1"}, {"label", "About Norvale"}},
                        {{"type", "separator"}},
                        {{"id", "nv:2"}, {"label", "Preferences"}, {"accelerator", "Cmd+,"}},
                        {{"type", "separator"}},
                        {{"type", "role"}, {"role", "hide"}},
                        {{"type", "role"}, {"role", "hideOthers"}},
                        {{"type", "role"}, {"role", "showAll"}},
                        {{"type", "separator"}},
                        {{"type", "role"}, {"role", "quit"}},
                    })}},
      {{"type", "submenu"},
       {"label", "Edit"},
       {"children", json::array({
                        {{"type", "role"}, {"role", "undo"}},
                        {{"type", "role"}, {"role", "redo"}},
                        {{"type", "separator"}},
                        {{"type", "role"}, {"role", "cut"}},
                        {{"type", "role"}, {"role", "copy"}},
                        {{"type", "role"}, {"role", "paste"}},
                        {{"type", "role"}, {"role", "selectAll"}},
                    })}},
  });
}

TEST_F(ExtensionsE2E, MenuIsShownInTheWindowAndExportedOnTheBus) {
  TestApp app(identifier("structure"));
  ASSERT_TRUE(app.wait_line("ready"));
  json menu = default_menu();
  // Adds a third menu that tests escaping. "&&" becomes one literal "&" and a lone "&" disappears,
  // so the exported label is "Fish & Chips  Co" with two spaces. The underscore of "snake_case" is
  // doubled, an accelerator that doesn't parse gives no accel, and the disabled item gets its own
  // action.
  menu.push_back(
      {{"type", "submenu"},
       {"label", "Fish && Chips & Co"},
       {"children", json::array({
                        {{"id", "nv:3"}, {"label", "snake_case"}, {"accelerator", "not a shortcut"}},
                        {{"id", "nv:4"}, {"label", "Off"}, {"enabled", false}},
                    })}});
  ASSERT_TRUE(app.set_menu(menu));
  const std::string window = window_of();
  ASSERT_FALSE(window.empty());
  const std::string exported = exported_menubar(window);
  // Each string must appear verbatim, so the attribute order in the exported text is part of the
  // check. Role items carry their standard labels and accelerators, although the JSON gave
  // neither.
  for (
      const char* expected : {
          "'label': <'Norvale'>",
          "'label': <'Edit'>",
          "'label': <'Fish & Chips  Co'>",
          "'action': <'app.nv-item'>, 'target': <'nv:1'>, 'label': <'About Norvale'>",
          "'action': <'app.nv-item'>, 'accel': <'<Control>comma'>, 'target': <'nv:2'>, 'label': <'Preferences'>",
          "'action': <'app.nv-quit'>, 'accel': <'<Control>q'>, 'label': <'Quit'>",
          "'action': <'app.nv-hide-others'>, 'accel': <'<Control><Alt>h'>, 'label': <'Hide Others'>",
          "'action': <'app.nv-select-all'>, 'accel': <'<Control>a'>, 'label': <'Select All'>",
          "'action': <'app.nv-item'>, 'target': <'nv:3'>, 'label': <'snake__case'>",
          "'action': <'app.nv-item-disabled'>, 'target': <'nv:4'>, 'label': <'Off'>",
      }) {
    EXPECT_NE(exported.find(expected), std::string::npos) << expected << "\nin\n" << exported;
  }
}

TEST_F(ExtensionsE2E, MenuBarComesOnTopOfThePagesInnerSize) {
  // With --menu-first the page must still measure 800 by 600, so the menu bar adds to the window's
  // height instead of taking it from the page.
  TestApp app(identifier("size"), {"--menu-first"});
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  EXPECT_EQ(app.page_value("size", "[window.innerWidth, window.innerHeight]"), json::array({800, 600}));
}

TEST_F(ExtensionsE2E, ClicksAndShortcutsReachTheListenerWithTheItemId) {
  TestApp app(identifier("clicks"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  const std::string window = window_of();
  focus(window);

  // A click on the menu bar's first menu, then its first item, with the pointer.
  run({"xdotool", "mousemove", "--window", window, "25", "10", "click", "1"});
  // The pauses let the menu open before Down selects its first item, "About Norvale", and Return
  // activates it.
  run({"xdotool", "sleep", "0.5", "key", "Down", "sleep", "0.2", "key", "Return"});
  EXPECT_EQ(app.next_menu_click(), "nv:1");

  // The shortcut while the web page has the keyboard focus.
  run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"});
  // "Cmd+," was bound as Control+comma. --clearmodifiers releases any modifiers xdotool finds
  // held, so only Control is down.
  EXPECT_EQ(app.next_menu_click(), "nv:2");

  // A desktop's global menu activates the shared action with the id.
  activate(window, "nv-item", "[<'nv:1'>]");
  EXPECT_EQ(app.next_menu_click(), "nv:1");
}

TEST_F(ExtensionsE2E, RebuiltMenuBringsNewIdsAndReleasesOldShortcuts) {
  TestApp app(identifier("rebuild"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  const std::string window = window_of();
  focus(window);
  run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"});
  // Shows the old binding worked before the menu is replaced.
  EXPECT_EQ(app.next_menu_click(), "nv:2");

  ASSERT_TRUE(app.set_menu(
      json::array({{{"type", "submenu"},
                    {"label", "Norvale"},
                    {"children", json::array({
                                     {{"id", "nv:3"}, {"label", "About Norvale"}},
                                     {{"id", "nv:4"}, {"label", "Print"}, {"accelerator", "CmdOrCtrl+P"}},
                                 })}}})));
  // The new menu replaces the old one whole: nv:3 is exported, while nv:1 and the entire Edit
  // submenu are gone.
  const std::string exported = exported_menubar(window);
  EXPECT_NE(exported.find("'target': <'nv:3'>"), std::string::npos) << exported;
  EXPECT_EQ(exported.find("'target': <'nv:1'>"), std::string::npos) << exported;
  EXPECT_EQ(exported.find("'label': <'Edit'>"), std::string::npos) << exported;

  // The old shortcut now does nothing: the next click reported is the new one's.
  run({"xdotool", "key", "--clearmodifiers", "ctrl+comma"});
  // "CmdOrCtrl+P" is bound as Control+p. If Control+comma still fired, the next MENU line would
  // read nv:2.
  run({"xdotool", "key", "--clearmodifiers", "ctrl+p"});
  EXPECT_EQ(app.next_menu_click(), "nv:4");
}

TEST_F(ExtensionsE2E, PredefinedItemsEditTheFocusedPageField) {
  TestApp app(identifier("editing"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  const std::string window = window_of();
  focus(window);
  // The checks below show this field holds "hello world", 11 characters, so select-all spans 0 to
  // 11.
  app.eval("document.getElementById('field').focus()");

  // Through the shortcuts the menu binds ...
  run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
  run({"xdotool", "key", "--clearmodifiers", "ctrl+c"});
  EXPECT_EQ(clipboard(), "hello world");
  EXPECT_EQ(app.page_value("selection", "[field.selectionStart, field.selectionEnd]"), json::array({0, 11}));

  // ... and through the actions themselves, as a click on the item does.
  activate(window, "nv-cut");
  EXPECT_EQ(app.page_value("after_cut", "field.value"), "");
  activate(window, "nv-paste");
  EXPECT_EQ(app.page_value("after_paste", "field.value"), "hello world");
  activate(window, "nv-undo");
  EXPECT_EQ(app.page_value("after_undo", "field.value"), "");
  activate(window, "nv-redo");
  EXPECT_EQ(app.page_value("after_redo", "field.value"), "hello world");
  // Collapses the selection so select-all has something to change.
  app.eval("field.setSelectionRange(0, 0)");
  activate(window, "nv-select-all");
  EXPECT_EQ(app.page_value("after_select_all", "[field.selectionStart, field.selectionEnd]"),
            json::array({0, 11}));
  activate(window, "nv-copy");
  // The field is changed after the copy. page_value waits until the page has run the change, and a
  // clipboard still holding "hello world" shows nv-copy took the text as it was when the action
  // ran.
  app.eval("field.value = 'changed'");
  EXPECT_EQ(app.page_value("changed", "field.value"), "changed");
  EXPECT_EQ(clipboard(), "hello world");
}

// Polls read up to 250 times, 20 ms apart (about 5 s), and returns true as soon as one result
// contains wanted.
bool wait_for_state(const std::function<std::string()>& read, const std::string& wanted) {
  for (int i = 0; i < 250; ++i) {
    if (read().find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(ExtensionsE2E, HideIconifiesTheWindowsAndShowAllBringsThemBack) {
  TestApp app(identifier("hide"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  const std::string window = window_of();
  // WM_STATE is kept by the window manager that SetUp starts, and reads Normal or Iconic.
  auto state = [&] { return run({"xprop", "-id", window, "WM_STATE"}); };
  // Waiting for Normal first keeps the Iconic check from running against a window that isn't
  // mapped yet.
  ASSERT_TRUE(wait_for_state(state, "Normal"));
  activate(window, "nv-hide");
  EXPECT_TRUE(wait_for_state(state, "Iconic")) << state();
  activate(window, "nv-hide-others");  // nothing to do, and nothing breaks
  activate(window, "nv-show-all");
  EXPECT_TRUE(wait_for_state(state, "Normal")) << state();
}

TEST_F(ExtensionsE2E, QuitAsksTheQuitHookThenExitsAtOnce) {
  const std::string id = identifier("quit");
  TestApp app(id);
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  // The single-instance socket must exist while the application runs; lstat checks the directory
  // entry itself.
  const std::string socket = single_instance_socket_path(id);
  struct stat info {};
  ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
  focus(window_of());
  // Control+q is the quit role's accelerator.
  run({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
  // The quit hook prints "QUIT", then the process must exit with status 0 within 30 s.
  EXPECT_TRUE(app.wait_line("QUIT"));
  auto exit = app.child().wait(30s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  // After a clean exit the socket file must be gone.
  EXPECT_NE(::lstat(socket.c_str(), &info), 0) << "the socket outlived the instance";
}

TEST_F(ExtensionsE2E, QuitHookThatCancelsKeepsTheApplicationRunning) {
  // With --cancel-quit the hook still prints "QUIT" but refuses. The next menu order being
  // acknowledged shows the process is still alive.
  TestApp app(identifier("cancelquit"), {"--cancel-quit"});
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.set_menu(default_menu()));
  activate(window_of(), "nv-quit");
  EXPECT_TRUE(app.wait_line("QUIT"));
  EXPECT_TRUE(app.set_menu(default_menu())) << "the application should still answer";
}

TEST_F(ExtensionsE2E, SecondLaunchHandsOverItsArgumentsAndExitsZero) {
  const std::string id = identifier("second");
  TestApp first(id);
  ASSERT_TRUE(first.wait_line("ready"));
  // Same identifier as the first launch, so this one finds the running instance. Its arguments and
  // working directory /tmp are what it must hand over.
  TestApp second(id, {"extra", "two words", "--flag"}, {}, "/tmp");
  auto exit = second.child().wait(60s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  // The child has already exited, so a 1 ms wait only looks at what it printed.
  EXPECT_FALSE(second.wait_line("ready", 1ms)) << "the second launch set up an application";

  // The first instance prints "SECOND " (7 characters) followed by JSON. "arguments" is the second
  // launch's whole argv, program path included.
  auto line = first.wait_line("SECOND ");
  ASSERT_TRUE(line);
  json handed = json::parse(line->substr(7));
  EXPECT_EQ(handed["working_directory"], "/tmp");
  EXPECT_EQ(handed["arguments"], json({WVX_TEST_APP, "--identifier", id, "extra", "two words", "--flag"}));
}

TEST_F(ExtensionsE2E, StaleSocketOfACrashedInstanceIsReplacedAtLaunch) {
  const std::string id = identifier("stale");
  const std::string path = single_instance_socket_path(id);
  {
    // Binds a socket at the instance path, then closes it without listening or unlinking, so the
    // file stays with nothing accepting on it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path, which holds 108 bytes on Linux.
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // The launch must replace the stale file, own the path and reach "ready".
  TestApp app(id);
  ASSERT_TRUE(app.wait_line("ready"));
  // The test then claims the same path itself. Because the application holds it, the claim hands
  // over instead of owning the path, and the application reports this with a SECOND line.
  auto claim = SingleInstanceClaim::claim(path, {{"probe"}, "/"});
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->handed_over);
  EXPECT_TRUE(app.wait_line("SECOND "));
}

TEST_F(ExtensionsE2E, PageWritesTheClipboard) {
  TestApp app(identifier("clipboard"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  // settle reports the promise as {ok, value} or {ok, error}. The check mark carries non-ASCII
  // text through to xclip.
  app.eval("settle('write', window.__TRELLIS__.clipboardManager.writeText('from the page ✓'))");
  EXPECT_EQ(app.wait_report("write").value_or(json()), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(clipboard(), "from the page ✓");
}

TEST_F(ExtensionsE2E, PagePanelsShowTheirOptionsAndCancelGivesNull) {
  norvale::test::FilePanelHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  // host.environment() sends the application's file panels to the host, which reports each request
  // and answers it.
  TestApp app(identifier("panels"), {}, host.environment());
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  // Lives under /tmp with the pid in its name, so concurrent runs choose different paths.
  const auto target =
      std::filesystem::path("/tmp") / ("wvx-panels-" + std::to_string(::getpid())) / "typed.txt";

  app.eval(
      "settle('save', window.__TRELLIS__.dialog.save({title: 'Save From Page', defaultPath: '/x/notes.txt',"
      " filters: [{name: 'Text', extensions: ['txt']}, {name: 'All files', extensions: ['*']}]}))");
  auto panel = host.next_panel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->kind, "save");
  EXPECT_EQ(panel->title, "Save From Page");
  EXPECT_EQ(panel->name, "notes.txt");  // the file name of the default path
  EXPECT_EQ(panel->filters,
            (std::vector<norvale::test::PanelFilter>{{"Text", {"txt"}}, {"All files", {"*"}}}));
  // The save resolves with the chosen path as a string.
  host.choose(*panel, target);
  EXPECT_EQ(app.wait_report("save").value_or(json()), json({{"ok", true}, {"value", target.string()}}));

  app.eval("settle('open', window.__TRELLIS__.dialog.open({title: 'Open From Page'}))");
  panel = host.next_panel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->kind, "open");
  EXPECT_EQ(panel->title, "Open From Page");
  EXPECT_EQ(panel->filters, std::vector<norvale::test::PanelFilter>{});
  // Cancelling isn't an error: ok stays true and the value is null.
  host.cancel(*panel);
  EXPECT_EQ(app.wait_report("open").value_or(json()), json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(ExtensionsE2E, PageOpensOnlyUrlsTheOpenerScopeAllows) {
  norvale::test::FakeDesktop desktop;
  // FakeDesktop records the URLs the application asks the desktop to open; "--open-setting"
  // enables the opener's open command.
  TestApp app(identifier("opener"), {"--open-setting", R"({"open":true})"}, desktop.environment());
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  app.eval("settle('allowed', window.__TRELLIS__.shell.open('https://example.com/page'))");
  EXPECT_EQ(app.wait_report("allowed").value_or(json()), json({{"ok", true}, {"value", nullptr}}));
  // Exactly this one URL was handed to the desktop.
  EXPECT_EQ(desktop.wait_for_opened(1), std::vector<std::string>{"https://example.com/page"});
  // Each refused URL comes back as ok false, with the URL itself in the error text.
  // json(...).dump() gives a quoted, escaped string that is also a valid JavaScript literal.
  for (const char* refused : {"ftp://example.com/x", "--help", "file:///etc/passwd", "https://e"}) {
    app.eval(std::string("settle('refused', window.__TRELLIS__.shell.open(") + json(refused).dump() + "))");
    auto answer = app.wait_report("refused").value_or(json());
    // value("ok", true) defaults to true, so a reply without "ok" fails as well.
    EXPECT_EQ(answer.value("ok", true), false) << refused;
    EXPECT_EQ(answer.value("error", ""), std::string("not allowed to open this URL: ") + refused);
  }
}

TEST_F(ExtensionsE2E, PageOpenerIsUnavailableWithoutItsSetting) {
  TestApp app(identifier("noopener"));
  ASSERT_TRUE(app.wait_line("ready"));
  ASSERT_TRUE(app.wait_report("loaded"));
  // Without --open-setting, the call is refused whatever the URL.
  app.eval("settle('open', window.__TRELLIS__.shell.open('https://example.com/page'))");
  EXPECT_EQ(app.wait_report("open").value_or(json()),
            json({{"ok", false}, {"error", "the URL opener's open command is not enabled"}}));
}

}  // namespace
}  // namespace norvale::webview_extensions
