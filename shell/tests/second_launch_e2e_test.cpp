// A second launch of norvale-shell meets the running one through the
// single-instance socket: it hands over and ends, whatever it was started
// with and whoever else is connected to the socket.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "shell_session.h"

namespace norvale::shell::test {
namespace {

constexpr auto kMainScenario = R"JS(
if (role === 'main') report('main-loaded');
)JS";

std::string guard_socket(ShellSession& session) {
  return session.gui().runtime_dir() + "/com_norvale_desktop_si.sock";
}

// The launch must have ended with status 0 while the first shell still shows
// its one main window, loaded once.
void expect_handed_over(ShellSession& session, norvale::test::ChildProcess& second,
                        norvale::test::ChildProcess& first) {
  auto exit = second.wait(30s);
  ASSERT_TRUE(exit) << "the second launch runs on: " << second.stderr_text();
  EXPECT_TRUE(exit->exited && exit->status == 0) << second.stderr_text();
  EXPECT_EQ(second.stderr_text().find("single-instance guard off"), std::string::npos)
      << second.stderr_text();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(session.gui().find_windows({"--name", "^Norvale$"}).size(), 1u);
  EXPECT_EQ(session.wait_for("main-loaded", 2, 1s).size(), 1u) << json(session.reports()).dump();
}

TEST(ShellSecondLaunch, HandsOverWithArgumentsOfTwoMebibytes) {
  ShellSession session(kMainScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto first = session.start_shell();
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << json(session.reports()).dump();

  // One argument may hold 128 KiB less its end; the system takes arguments of
  // a quarter of the stack limit in all, so the launch gets a larger one.
  std::vector<std::string> arguments;
  std::size_t total = 0;
  for (char letter = 'a'; total <= std::size_t{2} << 20; ++letter) {
    arguments.push_back("--" + std::string(128 * 1024 - 8, letter));
    total += arguments.back().size() + 1;
  }
  rlimit stack{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
  const rlimit before = stack;
  stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, rlim_t{64} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &stack), 0);
  auto second = session.start_shell({}, {}, {}, arguments);
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &before), 0);
  expect_handed_over(session, *second, *first);
}

// A local process of the same user that connects to the guard's socket and
// then sends one byte every two seconds, for as long as the test runs.
class DrippingPeer {
 public:
  explicit DrippingPeer(const std::string& socket_path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (::send(fd_, "x", 1, MSG_NOSIGNAL) == 1) ++sent_;
        for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~DrippingPeer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool connected() const { return connected_; }
  int sent() const { return sent_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

TEST(ShellSecondLaunch, HandsOverBesideAPeerThatDripsAByteEveryTwoSeconds) {
  ShellSession session(kMainScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto first = session.start_shell();
  ASSERT_EQ(session.wait_for("main-loaded").size(), 1u) << json(session.reports()).dump();

  DrippingPeer peer(guard_socket(session));
  ASSERT_TRUE(peer.connected());
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(peer.sent(), 2);
  auto second = session.start_shell();
  expect_handed_over(session, *second, *first);
}

}  // namespace
}  // namespace norvale::shell::test
