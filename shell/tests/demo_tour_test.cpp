// The demo as a person meets it: the stand-in core's own pages in the real
// norvale-shell, walked by the scripted tour that scripts/demo.sh runs where
// there is no desktop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "norvale/test_support/loopback_http.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

TEST(DemoTour, WalksTheWholeRoadOnTheShippedPages) {
  ShellSession session(ShellSession::DemoPages{});
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path out = fs::temp_directory_path() / ("norvale-demo-tour-" + std::to_string(getpid()));
  norvale::test::ChildProcess tour(
      {.argv = {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/tour/tour.py",
                "--shell", ShellSession::shell_path(), "--core-url", session.core_url(), "--out",
                out.string()},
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
  if (!::testing::Test::HasFailure()) fs::remove_all(out);
  else std::fprintf(stderr, "the tour's screenshots are in %s\n", out.c_str());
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
  const fs::path port_file =
      fs::temp_directory_path() / ("norvale-demo-core-port-" + std::to_string(getpid()));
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
  for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(25ms);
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

}  // namespace
}  // namespace norvale::shell::test
