#include "norvale/webview_extensions/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace norvale::webview_extensions {
namespace {

// Each test claims its own identifier, so tests never meet each other's socket.
std::string test_socket_path(const char* name) {
  return single_instance_socket_path("dev.norvale.test-" + std::to_string(::getpid()) + "." + name);
}

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SecondLaunch> launches;

  SingleInstanceListener::OnSecondLaunch callback() {
    return [this](SecondLaunch launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return launches.size() >= count; });
  }
};

int bind_without_listening(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SingleInstanceSocket, PathReplacesDotsAndDashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"dev.norvale.shell", "/run/user/7/dev_norvale_shell_si.sock"},
      {"a-b.c-d", "/run/user/7/a_b_c_d_si.sock"},
      {"plain", "/run/user/7/plain_si.sock"},
      {"under_score", "/run/user/7/under_score_si.sock"},
  };
  for (const auto& [identifier, path] : cases) {
    EXPECT_EQ(single_instance_socket_path(identifier, "/run/user/7"), path);
    EXPECT_EQ(single_instance_socket_path(identifier, "/run/user/7/"), path);
  }
}

TEST(SingleInstanceSocket, LivesInTheSessionRuntimeFolderOrTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  const std::pair<const char*, const char*> cases[] = {
      {"/run/user/1000", "/run/user/1000/a_b_si.sock"},
      {"", "/tmp/a_b_si.sock"},
      {"relative/dir", "/tmp/a_b_si.sock"},
      {nullptr, "/tmp/a_b_si.sock"},
  };
  for (const auto& [runtime, path] : cases) {
    if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(single_instance_socket_path("a.b"), path) << (runtime ? runtime : "(unset)");
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstanceMessage, RoundTripsDirectoryAndArguments) {
  const SecondLaunch launches[] = {
      {{"/usr/bin/norvale-shell"}, "/home/u"},
      {{"prog", "", "two words", "--flag=1", "日本語"}, "/tmp/with space"},
      {{}, ""},
  };
  for (const auto& launch : launches) {
    auto decoded = decode_second_launch(encode_second_launch(launch));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->working_directory, launch.working_directory);
    EXPECT_EQ(decoded->arguments, launch.arguments);
  }
}

TEST(SingleInstanceMessage, IncompleteMessagesAreRejected) {
  for (std::string_view message :
       {std::string_view(""), std::string_view("/home"), std::string_view("/home\0arg", 9)}) {
    EXPECT_FALSE(decode_second_launch(message).ok());
  }
}

TEST(SingleInstancePeer, OnlyTheSameUserMayHandOver) {
  EXPECT_TRUE(peer_may_hand_over(PeerIdentity{10, 1000}, 1000));
  EXPECT_FALSE(peer_may_hand_over(PeerIdentity{10, 1001}, 1000));
  EXPECT_FALSE(peer_may_hand_over(PeerIdentity{10, 0}, 1000));
  EXPECT_FALSE(peer_may_hand_over(PeerIdentity{10, 1000}, 0));
}

TEST(SingleInstanceClaim, FirstLaunchOwnsAnOwnerOnlySocketAndSecondHandsOver) {
  const std::string path = test_socket_path("handover");
  auto first = SingleInstanceClaim::claim(path, {{"first"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->listener);
  EXPECT_FALSE(first->handed_over);
  Received received;
  first->listener->start(received.callback());

  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  auto second = SingleInstanceClaim::claim(path, {{"norvale-shell", "--x", "a b"}, "/var/tmp"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_FALSE(second->listener);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches[0].working_directory, "/var/tmp");
  EXPECT_EQ(received.launches[0].arguments, (std::vector<std::string>{"norvale-shell", "--x", "a b"}));

  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, info.st_ino) << "a live instance's socket must not be replaced";

  auto third = SingleInstanceClaim::claim(path, {{"third"}, "/"});
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->handed_over);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.launches[1].arguments, std::vector<std::string>{"third"});
}

TEST(SingleInstanceClaim, StaleSocketOfACrashedInstanceIsReplaced) {
  const std::string path = test_socket_path("stale");
  int stale = bind_without_listening(path);
  ::close(stale);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  auto claim = SingleInstanceClaim::claim(path, {{"x"}, "/"});
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_TRUE(claim->listener);
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST(SingleInstanceClaim, FileThatIsNoSocketIsLeftAlone) {
  const std::string path = test_socket_path("notsocket");
  { std::ofstream(path) << "keep me"; }
  auto claim = SingleInstanceClaim::claim(path, {{"x"}, "/"});
  EXPECT_FALSE(claim.ok());
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  ::unlink(path.c_str());
}

TEST(SingleInstanceClaim, ListenerRemovesItsSocketAndTheNextLaunchOwnsIt) {
  const std::string path = test_socket_path("release");
  {
    auto first = SingleInstanceClaim::claim(path, {{"x"}, "/"});
    ASSERT_TRUE(first.ok() && first->listener);
    first->listener->start(nullptr);
  }
  struct stat info {};
  EXPECT_NE(::lstat(path.c_str(), &info), 0);
  auto next = SingleInstanceClaim::claim(path, {{"x"}, "/"});
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->listener);
}

// The child switches to another user and tries to hand over a launch with raw
// system calls only (the parent has threads). Exit status: 0 acknowledged,
// 10 connected but refused (closed unanswered), 20 connection denied, 30 other failure.
int hand_over_as_other_user(const std::string& path) {
  const std::string message = encode_second_launch({{"intruder"}, "/"});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(30);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(errno == EACCES ? 20 : 30);
    }
    // A refusing instance may close before reading: that resets the connection.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
      ::_exit(errno == EPIPE || errno == ECONNRESET ? 10 : 30);
    }
    ::shutdown(fd, SHUT_WR);
    char reply = 0;
    ssize_t n = ::read(fd, &reply, 1);
    if (n == 1) ::_exit(0);
    ::_exit(n == 0 || errno == ECONNRESET ? 10 : 30);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstancePeer, AnotherUserCannotReachOrHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  const std::string path = test_socket_path("otheruser");
  auto claim = SingleInstanceClaim::claim(path, {{"x"}, "/"});
  ASSERT_TRUE(claim.ok() && claim->listener);
  Received received;
  claim->listener->start(received.callback());

  // The socket file itself keeps other users out ...
  EXPECT_EQ(hand_over_as_other_user(path), 20);
  // ... and with the file opened up, the credential check still refuses them.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(hand_over_as_other_user(path), 10);

  // The listener is still serving its own user afterwards, and heard nobody else.
  auto own = SingleInstanceClaim::claim(path, {{"own"}, "/"});
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_TRUE(own->handed_over);
  ASSERT_TRUE(received.wait_for(1));
  ASSERT_EQ(received.launches.size(), 1u);
  EXPECT_EQ(received.launches[0].arguments, std::vector<std::string>{"own"});
}

}  // namespace
}  // namespace norvale::webview_extensions
