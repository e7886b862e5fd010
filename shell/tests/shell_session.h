// norvale-shell under test: a private display and bus, the stand-in core
// serving a scenario, and the reports its pages send back.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/scratch_folder.h"

namespace norvale::shell::test {

using nlohmann::json;
using namespace std::chrono_literals;

class ShellSession {
 public:
  // `scenario` is the JavaScript every test page runs (harness.js is loaded
  // first). The display has a window manager unless `gui_options` say otherwise.
  // `core_arguments` go to the stand-in core (tools/demo_core/server.py).
  explicit ShellSession(const std::string& scenario,
                        const norvale::test::GuiSessionOptions& gui_options = {.window_manager = true},
                        std::vector<std::string> core_arguments = {});
  // The demo core's own pages as it ships them, with the scripted tour's
  // observer added, which reports what they show.
  struct DemoPages {};
  explicit ShellSession(DemoPages);
  ~ShellSession();

  const std::string& core_url() const { return core_url_; }
  int core_port() const { return port_; }
  norvale::test::GuiSession& gui() { return *gui_; }

  // Starts norvale-shell (optionally through `launcher_argv`, which gets the
  // shell's command line appended) with `arguments`, the core address and
  // `env` added, in `working_directory` when one is given.
  std::unique_ptr<norvale::test::ChildProcess> start_shell(
      std::map<std::string, std::optional<std::string>> env = {}, std::vector<std::string> launcher_argv = {},
      std::string working_directory = {}, const std::vector<std::string>& arguments = {});

  // Every report so far; waits until at least `count` named `event` arrived.
  std::vector<json> wait_for(const std::string& event, std::size_t count = 1,
                             std::chrono::seconds timeout = 60s);
  std::vector<json> reports();
  // Adds a report of the test's own, for pages that wait on the test.
  void post_report(const json& report);

  // X window id of the window with exactly this title, or "".
  std::string window_with_title(const std::string& title);
  std::string window_state(const std::string& window_id);  // _NET_WM_STATE

  static std::string shell_path();

 private:
  void start_core(const std::filesystem::path& pages, std::vector<std::string> extra_arguments,
                  const norvale::test::GuiSessionOptions& gui_options);

  std::unique_ptr<norvale::test::GuiSession> gui_;
  // The session's own folder: the port file, and the pages of a scenario.
  norvale::test::ScratchFolder root_{"shell-e2e"};
  std::unique_ptr<norvale::test::ChildProcess> server_;
  int port_ = 0;
  std::string core_url_;
};

}  // namespace norvale::shell::test
