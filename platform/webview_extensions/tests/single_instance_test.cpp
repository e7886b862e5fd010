/*
 * Tests single-instance startup over a Unix domain socket: SingleInstanceClaim::claim either binds
 * the path and returns a listener, or connects to the live one and hands its SecondLaunch over.
 * The tests cover the path rules, the encoded message, the same-user check, stale and foreign
 * files at the path, and peers that are huge, stalling, garbled or another user. Received collects
 * launches from the listener's callback under a mutex so tests can wait for a count. RawPeer plays
 * a client byte by byte.
 */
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
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace norvale::webview_extensions {
namespace {

// Each test claims its own identifier, so tests never meet each other's socket.
std::string test_socket_path(const char* name) {
  // Without a folder argument, the folder comes from XDG_RUNTIME_DIR; dots in the identifier
  // become underscores in the file name.
  return single_instance_socket_path("dev.norvale.test-" + std::to_string(::getpid()) + "." + name);
}

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SecondLaunch> launches;

  // The lambda captures this, so this Received must outlive every call the listener makes to it.
  SingleInstanceListener::OnSecondLaunch callback() {
    return [this](SecondLaunch launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Waits up to 30 seconds for at least count launches in total and returns false on timeout, so
    // a missing hand-over fails an ASSERT instead of hanging.
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return launches.size() >= count; });
  }
};

// Leaves a socket file that nobody listens on, as a dead instance would; connecting to it is
// refused.
int bind_without_listening(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SingleInstanceSocket, PathReplacesDotsAndDashes) {
  // Both '.' and '-' become '_' and "_si.sock" is appended. A trailing slash on the folder is not
  // doubled: "a-b.c-d" in "/run/user/7/" gives "/run/user/7/a_b_c_d_si.sock".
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
  // The value is copied into restore first, because setenv in the loop may overwrite the storage
  // saved points to.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  // Only an absolute folder is used; an empty value, a relative path or an unset variable all fall
  // back to /tmp.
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
  // An empty argument, spaces, '=', non-ASCII text, and a launch with no arguments and no
  // directory must all come back unchanged.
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
  // Fields end with NUL: "/home" ends none and "/home\0arg" leaves its last field open. The
  // explicit length 9 keeps the embedded NUL, which a view built from the literal alone would stop
  // at.
  for (std::string_view message :
       {std::string_view(""), std::string_view("/home"), std::string_view("/home\0arg", 9)}) {
    EXPECT_FALSE(decode_second_launch(message).ok());
  }
}

TEST(SingleInstancePeer, OnlyTheSameUserMayHandOver) {
  // Only a match of the second value with a nonzero own uid passes: a peer of 1001 or 0 is
  // refused, and so is a match when the own uid is 0.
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

  // lstat does not follow links, so the path itself must be a socket with mode 0600 owned by the
  // effective user.
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // A claim on a live path delivers its arguments and working directory to the listener instead of
  // taking over, so it gets no listener of its own.
  auto second = SingleInstanceClaim::claim(path, {{"norvale-shell", "--x", "a b"}, "/var/tmp"});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_FALSE(second->listener);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches[0].working_directory, "/var/tmp");
  EXPECT_EQ(received.launches[0].arguments, (std::vector<std::string>{"norvale-shell", "--x", "a b"}));

  // An unchanged inode shows the second claim neither unlinked nor rebound the path.
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, info.st_ino) << "a live instance's socket must not be replaced";

  // The listener keeps serving after a hand-over; this third launch is the second received, at
  // index 1.
  auto third = SingleInstanceClaim::claim(path, {{"third"}, "/"});
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->handed_over);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.launches[1].arguments, std::vector<std::string>{"third"});
}

TEST(SingleInstanceClaim, StaleSocketOfACrashedInstanceIsReplaced) {
  const std::string path = test_socket_path("stale");
  // Closing the descriptor leaves the file with no listener behind it.
  int stale = bind_without_listening(path);
  ::close(stale);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  auto claim = SingleInstanceClaim::claim(path, {{"x"}, "/"});
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_TRUE(claim->listener);
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  // A new inode means the stale file was replaced by a freshly bound socket, again with mode 0600.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST(SingleInstanceClaim, FileThatIsNoSocketIsLeftAlone) {
  const std::string path = test_socket_path("notsocket");
  { std::ofstream(path) << "keep me"; }
  // A regular file at the path makes claim fail without touching its content; the test removes the
  // file itself.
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
    // The claim and its started listener are destroyed at the closing brace; the failing lstat
    // after it shows the listener unlinked its socket then.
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

// A process of this user at the socket, writing what it likes.
class RawPeer {
 public:
  explicit RawPeer(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // The drip thread sends on fd_ and locks mutex_, so it is stopped and joined before the
  // descriptor closes and the members go away.
  ~RawPeer() {
    stop_dripping();
    ::close(fd_);
  }
  // MSG_NOSIGNAL turns a send on a connection the listener already closed into an ignored error
  // instead of SIGPIPE.
  void send(std::string_view bytes) const { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void finish() const { ::shutdown(fd_, SHUT_WR); }
  void drip_every(std::chrono::milliseconds interval) {
    // The thread holds mutex_ except while waiting, so stopped_ changes only between sends. The
    // predicate wait wakes at once on notify instead of sleeping out the interval.
    dripper_ = std::thread([this, interval] {
      std::unique_lock lock(mutex_);
      while (!stopped_) {
        send("x");
        stop_.wait_for(lock, interval, [&] { return stopped_; });
      }
    });
  }
  void stop_dripping() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stop_.notify_all();
    // Joinable only after drip_every; a second call, as from the destructor, finds nothing to
    // join.
    if (dripper_.joinable()) dripper_.join();
  }
  // What the instance answered before it closed the connection, waiting at
  // most `timeout`; nothing when the connection is still open then.
  std::optional<std::string> answer(std::chrono::seconds timeout) const {
    // SO_RCVTIMEO makes a read on a still-open connection fail after the timeout, which the loop
    // turns into nullopt. An orderly close (0) or a reset returns what was read so far.
    timeval limit{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[64];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno == ECONNRESET) return answer;
      else if (errno != EINTR) return std::nullopt;
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread dripper_;
};

// Arguments of `bytes` in all, each as long as Linux lets one be.
std::vector<std::string> arguments_of(std::size_t bytes) {
  // The program name is not counted; each pushed argument adds its length plus one to total. So 1
  // MiB gives exactly eight arguments of 131071 characters, and 1 MiB + 1 gives a ninth of one
  // character.
  std::vector<std::string> arguments{"norvale-shell"};
  for (std::size_t total = 0; total < bytes; total += arguments.back().size() + 1)
    arguments.push_back(std::string(std::min<std::size_t>(128 * 1024 - 1, bytes - total), 'a'));
  return arguments;
}

TEST(SingleInstanceListener, HandOversOfEverySizeALaunchCanHaveArriveWhole) {
  const std::string path = test_socket_path("sizes");
  auto first = SingleInstanceClaim::claim(path, {{"first"}, "/"});
  ASSERT_TRUE(first.ok() && first->listener) << first.error();
  Received received;
  first->listener->start(received.callback());
  // Past the old limit of 1 MiB, up to the most Linux passes a program.
  const std::size_t sizes[] = {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{2} << 20,
                               std::size_t{6} << 20};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    const SecondLaunch launch{arguments_of(sizes[i]), "/var/tmp"};
    auto second = SingleInstanceClaim::claim(path, launch);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->handed_over);
    // Counts accumulate across the loop, so launch i sits at index i.
    ASSERT_TRUE(received.wait_for(i + 1));
    EXPECT_EQ(received.launches[i].arguments, launch.arguments);
    EXPECT_EQ(received.launches[i].working_directory, "/var/tmp");
  }
}

TEST(SingleInstanceListener, APeerThatStallsOrDripsHoldsOffNoHandOverAndIsLetGo) {
  // One listener meets three stuck peers in turn. Each peer is still connected when a real claim
  // arrives, and that claim must be delivered regardless.
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> behave;
  } cases[] = {
      {"drips a byte every two seconds", [](RawPeer& peer) { peer.drip_every(std::chrono::seconds(2)); }},
      {"sends nothing", [](RawPeer&) {}},
      {"stops halfway through its message", [](RawPeer& peer) { peer.send(std::string("/home\0norv", 10)); }},
  };
  const std::string path = test_socket_path("stalls");
  auto first = SingleInstanceClaim::claim(path, {{"first"}, "/"});
  ASSERT_TRUE(first.ok() && first->listener) << first.error();
  Received received;
  first->listener->start(received.callback());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    RawPeer peer(path);
    cases[i].behave(peer);
    // Lets the raw peer's connection settle before the real claim connects, so the claim arrives
    // while the peer is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto second = SingleInstanceClaim::claim(path, {{"second", std::to_string(i)}, "/"});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->handed_over);
    ASSERT_TRUE(received.wait_for(i + 1));
    EXPECT_EQ(received.launches[i].arguments, (std::vector<std::string>{"second", std::to_string(i)}));
    // Its few seconds over, the peer is let go unanswered.
    EXPECT_EQ(peer.answer(std::chrono::seconds(20)), "");
  }
}

TEST(SingleInstanceListener, PeersThatSendNoLaunchAreClosedUnanswered) {
  // The last case is 8 KiB past the largest launch tested above, so the listener must close on it
  // rather than wait for more.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"no field ended", "/home/user"},
      {"garbage", "\x01\x02\xff garbage"},
      {"more than any launch", std::string((std::size_t{6} << 20) + 8192, '\0')},
  };
  const std::string path = test_socket_path("garbage");
  auto first = SingleInstanceClaim::claim(path, {{"first"}, "/"});
  ASSERT_TRUE(first.ok() && first->listener) << first.error();
  Received received;
  first->listener->start(received.callback());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(path);
    // Sending runs on its own thread because the large case can block once the socket buffer
    // fills; answer meanwhile reads on the test thread until the listener closes.
    std::thread writer([&] {
      peer.send(c.bytes);
      peer.finish();
    });
    EXPECT_EQ(peer.answer(std::chrono::seconds(20)), "");
    writer.join();
  }
  // After all four peers the listener still answers, and this is the only launch it delivered.
  auto own = SingleInstanceClaim::claim(path, {{"own"}, "/"});
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_TRUE(own->handed_over);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches.size(), 1u);
}

// The child switches to another user and tries to hand over a launch with raw
// system calls only (the parent has threads). Exit status: 0 acknowledged,
// 10 connected but refused (closed unanswered), 20 connection denied, 30 other failure.
int hand_over_as_other_user(const std::string& path) {
  // The message and address are prepared before fork, so the child only makes system calls.
  const std::string message = encode_second_launch({{"intruder"}, "/"});
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, while the process still has the rights to change it; if either
    // switch fails, the child exits with 30 before trying to connect.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(30);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // EACCES means the socket file's mode stopped the connect; any other error counts as other
    // failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(errno == EACCES ? 20 : 30);
    }
    // A refusing instance may close before reading: that resets the connection.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
      ::_exit(errno == EPIPE || errno == ECONNRESET ? 10 : 30);
    }
    ::shutdown(fd, SHUT_WR);
    char reply = 0;
    // After SHUT_WR the child waits for one acknowledgement byte; a close (0) or a reset instead
    // means refused.
    ssize_t n = ::read(fd, &reply, 1);
    if (n == 1) ::_exit(0);
    ::_exit(n == 0 || errno == ECONNRESET ? 10 : 30);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 when the child ended by a signal rather than exiting.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstancePeer, AnotherUserCannotReachOrHandOver) {
  // Switching to another user needs root, so the test is skipped otherwise.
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
  // With the mode opened to 0666 the connect succeeds, so the expected 10 shows the listener
  // closing the connection without an acknowledgement.
  EXPECT_EQ(hand_over_as_other_user(path), 10);

  // The listener is still serving its own user afterwards, and heard nobody else.
  auto own = SingleInstanceClaim::claim(path, {{"own"}, "/"});
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_TRUE(own->handed_over);
  ASSERT_TRUE(received.wait_for(1));
  // Exactly one launch shows that the intruder's launch never reached the callback.
  ASSERT_EQ(received.launches.size(), 1u);
  EXPECT_EQ(received.launches[0].arguments, std::vector<std::string>{"own"});
}

}  // namespace
}  // namespace norvale::webview_extensions
