// The demo as a person meets it: the stand-in core's own pages in the real
// norvale-shell, walked by the scripted tour that scripts/demo.sh runs where
// there is no desktop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "norvale/test_support/files.h"
#include "norvale/test_support/loopback_http.h"
#include "norvale/test_support/processes.h"
#include "norvale/test_support/scratch_folder.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

TEST(DemoTour, WalksTheWholeRoadOnTheShippedPages) {
  ShellSession session(ShellSession::DemoPages{});
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  norvale::test::ScratchFolder out("demo-tour");
  norvale::test::ChildProcess tour(
      {.argv = {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/tour/tour.py",
                "--shell", ShellSession::shell_path(), "--core-url", session.core_url(), "--out", out.str()},
       .pipe_stdin = false});
  const auto exit = tour.wait(280s);
  const std::string said = tour.stdout_text() + tour.stderr_text();
  ASSERT_TRUE(exit) << "the tour did not end\n" << said;

  // The road: load, pointer movement (the page keeps answering and its web
  // process keeps its size), typing, a bridge button, export through the
  // save panel, open through the open panel, the replay to its end, and
  // the replay page on a recording it must refuse and on a long idle one.
  std::vector<std::string> not_passed;
  for (const char* step :
       {"load", "pointer", "typing", "bridge", "export", "open", "replay", "refused", "idle"})
    if (said.find(std::string(" PASS ") + step + ": ") == std::string::npos) not_passed.push_back(step);
  EXPECT_EQ(not_passed, std::vector<std::string>{}) << said;
  EXPECT_TRUE(exit->exited && exit->status == 0) << "the tour ended with " << exit->status;
  if (::testing::Test::HasFailure()) {
    out.keep();
    std::fprintf(stderr, "the tour's screenshots are in %s\n", out.str().c_str());
  }
}

// A listening socket of another program on a free loopback port.
class TakenPort {
 public:
  TakenPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~TakenPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// What scripts/demo.sh relies on when it starts the demo core: a taken port
// is swapped for a free one as the core binds, so nothing else can answer in
// between, and a core that cannot listen says why in one line.
TEST(DemoCore, TakesAFreePortWhenAskedAndSaysWhyItCannotListen) {
  TakenPort taken;
  ASSERT_NE(taken.port(), 0);
  const std::string port = std::to_string(taken.port());
  const norvale::test::ScratchFolder scratch("demo-core");
  const fs::path port_file = scratch / "port";
  const auto core = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/server.py",
                      "--port-file", port_file.string()});
    return std::make_unique<norvale::test::ChildProcess>(
        norvale::test::ChildOptions{.argv = arguments, .pipe_stdin = false});
  };

  fs::remove(port_file);
  auto swapped = core({"--port", port, "--or-free-port"});
  auto line = swapped->read_stderr_line(10s);
  ASSERT_TRUE(line);
  norvale::test::wait_for_file(port_file, 5s);
  std::ifstream in(port_file);
  int chosen = 0;
  in >> chosen;
  EXPECT_NE(chosen, taken.port());
  EXPECT_EQ(*line, "[demo-core] port " + port + " is taken by another program; using the free port " +
                       std::to_string(chosen));
  EXPECT_NE(norvale::test::loopback_http(chosen, "GET", "/").find("Norvale demo core"), std::string::npos);
  swapped.reset();

  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } refusals[] = {
      {{"--port", port}, "[demo-core] cannot listen on 127.0.0.1:" + port + ": Address already in use"},
      {{"--port", "99999", "--or-free-port"},
       "[demo-core] cannot listen on 127.0.0.1:99999: bind(): port must be 0-65535."},
      {{"--host", "192.0.2.1", "--port", "0"},
       "[demo-core] cannot listen on 192.0.2.1:0: Cannot assign requested address"},
  };
  for (const auto& refusal : refusals) {
    fs::remove(port_file);
    auto refused = core(refusal.arguments);
    const auto exit = refused->wait(10s);
    ASSERT_TRUE(exit) << refusal.said;
    EXPECT_TRUE(exit->exited && exit->status == 1) << refusal.said;
    EXPECT_EQ(refused->stderr_text(), refusal.said + "\n");
    EXPECT_FALSE(fs::exists(port_file)) << refusal.said;
  }
}

// The children of `parent` whose command name is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  return norvale::test::named(norvale::test::children_of(parent), name);
}

// scripts/demo.sh on a desktop ends as its norvale-shell ends: 0 when the
// user closed the windows, 130 for Ctrl+C, and otherwise the shell's status
// with one line that says so. The script installs and builds nothing here:
// its package check and its cmake are stand-ins that find everything done.
TEST(DemoScript, EndsWithTheStatusOfItsShell) {
  norvale::test::GuiSession gui({.window_manager = true});
  ASSERT_TRUE(gui.ok()) << gui.error();
  const norvale::test::ScratchFolder stand_ins("demo-stand-ins");
  std::ofstream(stand_ins / "cmake") << "#!/bin/sh\nexit 0\n";
  std::ofstream(stand_ins / "dpkg-query") << "#!/bin/sh\nprintf 'install ok installed'\n";
  for (const char* name : {"cmake", "dpkg-query"}) fs::permissions(stand_ins / name, fs::perms(0755));

  // A port nobody listens on now, for the demo core.
  const auto free_port = [] {
    TakenPort probe;
    return std::to_string(probe.port());
  };
  enum class End { display_refused, shell_killed, windows_closed, ctrl_c };
  struct Case {
    const char* name;
    End end;
    int status;
    std::string last_line;
  };
  const Case cases[] = {
      {"the shell cannot open the display", End::display_refused, 1,
       "demo: norvale-shell ended with status 1"},
      {"the shell dies in the middle", End::shell_killed, 137,
       "demo: norvale-shell ended with status 137 (killed by SIGKILL)"},
      {"the user closes the window", End::windows_closed, 0, ""},
      {"Ctrl+C", End::ctrl_c, 130, "demo: stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    norvale::test::ChildProcess demo(
        {.argv = {"/bin/bash", std::string(NORVALE_SOURCE_DIR) + "/scripts/demo.sh"},
         .env = {{"PATH", stand_ins.str() + ":" + std::getenv("PATH")},
                 {"NORVALE_BUILD_DIR", NORVALE_BINARY_DIR},
                 {"NORVALE_DEMO_PORT", free_port()},
                 {"DISPLAY", c.end == End::display_refused ? ":65000" : gui.display()}},
         .pipe_stdin = false});
    std::string window;
    if (c.end != End::display_refused) {
      for (int i = 0; i < 600 && window.empty() && demo.running(); ++i) {
        const auto found = gui.find_windows({"--name", "^Norvale$"});
        if (!found.empty()) window = found.front();
        else std::this_thread::sleep_for(50ms);
      }
      ASSERT_FALSE(window.empty()) << demo.stderr_text();
    }
    if (c.end == End::shell_killed) {
      const auto shells = children_named(demo.pid(), "norvale-shell");
      ASSERT_EQ(shells.size(), 1u);
      kill(shells[0], SIGKILL);
    } else if (c.end == End::windows_closed) {
      gui.run({"xdotool", "windowactivate", "--sync", window});
      gui.run({"xdotool", "key", "--clearmodifiers", "alt+F4"});
    } else if (c.end == End::ctrl_c) {
      kill(demo.pid(), SIGINT);
    }
    auto exit = demo.wait(60s);
    if (!exit) {
      kill(demo.pid(), SIGTERM);  // its trap ends what it started
      FAIL() << "the demo did not end\n" << demo.stderr_text();
    }
    EXPECT_TRUE(exit->exited && exit->status == c.status) << "ended with " << exit->status << "\n"
                                                          << demo.stderr_text();
    std::string said = demo.stderr_text();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    const std::string last_line = said.substr(said.rfind('\n') + 1);
    if (c.last_line.empty()) EXPECT_FALSE(last_line.starts_with("demo: norvale-shell ended")) << said;
    else EXPECT_EQ(last_line, c.last_line) << said;
    EXPECT_EQ(children_named(demo.pid(), "norvale-shell"), std::vector<pid_t>{});
  }
}

// scripts/install-deps.sh run by a user who is not root and has no sudo: one
// line says which packages are missing and what installing them needs.
TEST(InstallDeps, WithoutRootOrSudoSaysWhichPackagesAreMissing) {
  const norvale::test::ScratchFolder scratch("install-deps");
  // Run as another user when the test runs as root: it must reach the script.
  fs::permissions(scratch.path(), fs::perms(0755));
  fs::create_directories(scratch / "scripts" / "deps");
  fs::copy_file(fs::path(NORVALE_SOURCE_DIR) / "scripts/install-deps.sh",
                scratch / "scripts/install-deps.sh");
  struct Case {
    const char* name;
    const char* wanted;               // the package list
    std::vector<std::string> hidden;  // commands not on PATH
    const char* said;
  };
  const Case cases[] = {
      {"packages missing",
       "bash norvale-test-missing-b  # a comment\nnorvale-test-missing-a\n",
       {"sudo"},
       "install-deps: these packages are missing: norvale-test-missing-a norvale-test-missing-b; installing "
       "them needs root or sudo\n"},
      {"npm missing",
       "bash\n",
       {"sudo", "npm"},
       "install-deps: these packages are missing: npm; installing them needs root or sudo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(scratch / "scripts/deps/programs.txt") << c.wanted;
    // A search path with every command of the system's but the hidden ones.
    const fs::path bin = scratch / "bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename();
        if (std::find(c.hidden.begin(), c.hidden.end(), name) == c.hidden.end())
          fs::create_symlink(entry.path(), bin / name, ignored);
      }
    }
    std::vector<std::string> argv = {"/bin/bash", (scratch / "scripts/install-deps.sh").string(),
                                     "--programs"};
    if (geteuid() == 0)
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    norvale::test::ChildProcess run({.argv = argv, .env = {{"PATH", bin.string()}}, .pipe_stdin = false});
    const auto exit = run.wait(60s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited && exit->status == 1) << "ended with " << exit->status;
    EXPECT_EQ(run.stderr_text(), c.said);
  }
}

// What the README promises of the build: every cmake --build it shows runs a
// job per core, and the files it says the programs' build compiles are the
// files a programs-only configure of this tree compiles.
TEST(Readme, BuildCommandsRunInParallelAndTheFileCountIsTheBuildsOwn) {
  std::ifstream in(fs::path(NORVALE_SOURCE_DIR) / "README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), {});
  std::istringstream lines(readme);
  std::size_t builds = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("cmake --build")) continue;
    ++builds;
    EXPECT_NE(line.find(" -j"), std::string::npos) << line;
  }
  EXPECT_GT(builds, 0u);

  const std::string said = "compiles ";
  const auto at = readme.find(said);
  ASSERT_NE(at, std::string::npos);
  const std::size_t named = std::stoul(readme.substr(at + said.size()));
  const norvale::test::ScratchFolder build("readme-build");
  norvale::test::ChildProcess configure({.argv = {"/usr/bin/cmake", "-S", NORVALE_SOURCE_DIR, "-B",
                                                  build.str(), "-DBUILD_TESTING=OFF", "-DNORVALE_BENCH=OFF"},
                                         .pipe_stdin = false});
  const auto exit = configure.wait(120s);
  ASSERT_TRUE(exit && exit->exited && exit->status == 0) << configure.stderr_text();
  std::ifstream commands(build / "compile_commands.json");
  const auto compiled = nlohmann::json::parse(commands, nullptr, false);
  ASSERT_TRUE(compiled.is_array());
  EXPECT_EQ(named, compiled.size());
}

}  // namespace
}  // namespace norvale::shell::test
