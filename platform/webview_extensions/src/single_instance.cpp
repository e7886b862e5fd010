#include "norvale/webview_extensions/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "norvale/common/io.h"

namespace norvale::webview_extensions {
namespace {

// A hand-over is a working directory and an argument list. Linux passes a
// program at most three quarters of 8 MiB of arguments and environment
// together, whatever the stack limit, so no launch hands over more than this;
// a peer that sends more is not a launch.
constexpr std::size_t kMaxMessageBytes = (std::size_t{6} << 20) + PATH_MAX + 1;
// Each peer's whole exchange, from its connection to its last byte, must fit
// in this time; one that stalls or drips is let go.
constexpr auto kPeerDeadline = std::chrono::seconds(5);
// The second launch's side of the socket waits this long for each step.
constexpr int kPeerTimeoutSeconds = 5;
// Peers served side by side; more wait in the backlog until one is done.
constexpr std::size_t kMaxPeers = 32;
// After a failed accept (out of file descriptors, say) the listener waits this
// long before it tries again, instead of spinning on the pending connection.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr char kAcknowledgement = '\x06';
constexpr int kClaimAttempts = 5;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return Error{"single-instance socket path too long: " + path};
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void set_timeouts(int fd) {
  timeval timeout{kPeerTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

enum class Probe { live, refused, absent };

struct ProbeResult {
  Probe probe;
  Fd connected;  // set for a live instance
};

Result<ProbeResult> probe_socket(const std::string& path) {
  auto address = socket_address(path);
  if (!address) return address.take_error();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Error{"cannot create socket: " + errno_text(errno)};
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return ProbeResult{Probe::live, std::move(fd)};
  if (errno == ECONNREFUSED) return ProbeResult{Probe::refused, Fd()};
  if (errno == ENOENT) return ProbeResult{Probe::absent, Fd()};
  return Error{"cannot reach single-instance socket " + path + ": " + errno_text(errno)};
}

// A socket bound and listening in a private folder, owner-only, ready to be
// linked to its public name. Linking (instead of binding at the public name)
// means the public file never exists with a wider mode, and never replaces a
// file that appeared since the probe.
struct PreparedSocket {
  Fd fd;
  std::string folder;
  std::string file;
  ~PreparedSocket() {
    if (!file.empty()) ::unlink(file.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

Result<std::unique_ptr<PreparedSocket>> prepare_socket(const std::string& path) {
  auto prepared = std::make_unique<PreparedSocket>();
  std::string folder_template = path + ".XXXXXX";
  if (::mkdtemp(folder_template.data()) == nullptr) {
    return Error{"cannot create single-instance socket folder: " + errno_text(errno)};
  }
  prepared->folder = folder_template;
  std::string file = prepared->folder + "/s";
  auto address = socket_address(file);
  if (!address) return address.take_error();
  prepared->fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (prepared->fd.get() < 0) return Error{"cannot create socket: " + errno_text(errno)};
  if (::bind(prepared->fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return Error{"cannot bind single-instance socket: " + errno_text(errno)};
  }
  prepared->file = file;
  if (::chmod(file.c_str(), 0600) != 0 || ::listen(prepared->fd.get(), 16) != 0) {
    return Error{"cannot listen on single-instance socket: " + errno_text(errno)};
  }
  return prepared;
}

// Removes a socket left by an instance that is gone. Only a socket of our own
// user is ours to remove; anything else at that name is left alone.
Status remove_stale_socket(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Status{} : Status{Error{"cannot inspect " + path + ": " + errno_text(errno)}};
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
    return Error{"refusing to replace " + path + ": not a socket of this user"};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Error{"cannot remove stale socket " + path + ": " + errno_text(errno)};
  }
  return {};
}

}  // namespace

std::string single_instance_socket_path(std::string_view app_identifier, std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  for (char c : app_identifier) path += (c == '.' || c == '-') ? '_' : c;
  path += "_si.sock";
  return path;
}

std::string single_instance_socket_path(std::string_view app_identifier) {
  // The session's runtime folder is the user's own (0700, cleared at logout),
  // so instances of one session meet there and nobody else's do; a relative
  // value is not a folder the session made (the XDG rule says ignore it).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return single_instance_socket_path(app_identifier,
                                     runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp");
}

std::string encode_second_launch(const SecondLaunch& launch) {
  std::string message = launch.working_directory;
  message += '\0';
  for (const auto& argument : launch.arguments) {
    message += argument;
    message += '\0';
  }
  return message;
}

Result<SecondLaunch> decode_second_launch(std::string_view message) {
  if (message.empty() || message.back() != '\0') return Error{"incomplete hand-over message"};
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\0', start);
    fields.emplace_back(message.substr(start, end - start));
    start = end + 1;
  }
  SecondLaunch launch;
  launch.working_directory = std::move(fields.front());
  launch.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return launch;
}

Result<PeerIdentity> socket_peer_identity(int connected_fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connected_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return Error{"cannot read peer credentials: " + errno_text(errno)};
  }
  return PeerIdentity{credentials.pid, credentials.uid};
}

bool peer_may_hand_over(const PeerIdentity& peer, uid_t own_uid) { return peer.uid == own_uid; }

Status hand_over_launch(int connected_fd, const SecondLaunch& launch) {
  set_timeouts(connected_fd);
  if (auto written = write_all(connected_fd, encode_second_launch(launch)); !written) {
    return Error{"cannot hand over to the running instance: " + written.error()};
  }
  ::shutdown(connected_fd, SHUT_WR);
  char reply = 0;
  ssize_t n;
  do {
    n = ::read(connected_fd, &reply, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && reply == kAcknowledgement) return {};
  if (n < 0) return Error{"no answer from the running instance: " + errno_text(errno)};
  return Error{"the running instance refused the hand-over"};
}

Result<SingleInstanceClaim> SingleInstanceClaim::claim(const std::string& path, const SecondLaunch& launch) {
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    auto probed = probe_socket(path);
    if (!probed) return probed.take_error();
    if (probed->probe == Probe::live) {
      // Our arguments go only to an instance of our own user.
      auto server = socket_peer_identity(probed->connected.get());
      if (!server) return server.take_error();
      if (!peer_may_hand_over(*server, ::geteuid())) {
        return Error{"single-instance socket " + path + " is held by another user"};
      }
      if (auto handed = hand_over_launch(probed->connected.get(), launch); !handed) {
        return handed.take_error();
      }
      SingleInstanceClaim claim;
      claim.handed_over = true;
      return claim;
    }

    auto prepared = prepare_socket(path);
    if (!prepared) return prepared.take_error();
    if (probed->probe == Probe::refused) {
      if (auto removed = remove_stale_socket(path); !removed) return removed.take_error();
    }
    if (::link((*prepared)->file.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) continue;  // another launch got there first: ask it
      return Error{"cannot create single-instance socket " + path + ": " + errno_text(errno)};
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      return Error{"cannot inspect " + path + ": " + errno_text(errno)};
    }
    SingleInstanceClaim claim;
    claim.listener.reset(new SingleInstanceListener(path, (*prepared)->fd.release(), info.st_ino));
    return claim;
  }
  return Error{"single-instance socket " + path + " keeps changing; giving up"};
}

SingleInstanceListener::SingleInstanceListener(std::string path, int listen_fd, ino_t inode)
    : path_(std::move(path)), listen_fd_(listen_fd), inode_(inode) {
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) wake_fds_[0] = wake_fds_[1] = -1;
}

SingleInstanceListener::~SingleInstanceListener() {
  if (thread_.joinable()) {
    char stop = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fds_[1], &stop, 1);
    thread_.join();
  }
  // Remove the name only if it still points at our socket: a later instance
  // may have replaced a socket it believed stale.
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && info.st_ino == inode_) ::unlink(path_.c_str());
  for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void SingleInstanceListener::start(OnSecondLaunch on_second_launch) {
  if (thread_.joinable()) return;
  on_second_launch_ = std::move(on_second_launch);
  thread_ = std::thread([this] { accept_loop(); });
}

namespace {

// Reads what a peer has sent so far; false once the peer is done with: its
// message answered and handed on, or refused.
bool read_peer(int fd, std::string& message, const SingleInstanceListener::OnSecondLaunch& on_second_launch) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > kMaxMessageBytes) return false;
  }
  auto launch = decode_second_launch(message);
  if (!launch) return false;
  // The peer has not read anything yet, so its receive buffer takes the byte at once.
  [[maybe_unused]] ssize_t n = ::send(fd, &kAcknowledgement, 1, MSG_NOSIGNAL);
  if (on_second_launch) on_second_launch(std::move(*launch));
  return false;
}

}  // namespace

// One thread serves every peer: each connection is read as its bytes come,
// side by side with the others, until its message ends (the peer shuts its
// side down), it sends too much, or its deadline passes.
void SingleInstanceListener::accept_loop() {
  using Clock = std::chrono::steady_clock;
  struct Peer {
    Fd fd;
    std::string message;
    Clock::time_point deadline;
  };
  std::vector<Peer> peers;
  Clock::time_point accept_again{};
  std::vector<pollfd> fds;
  // Connections are taken until none is left waiting.
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  for (;;) {
    const auto now = Clock::now();
    const bool room = peers.size() < kMaxPeers;
    fds.assign({{wake_fds_[0], POLLIN, 0}, {room && now >= accept_again ? listen_fd_ : -1, POLLIN, 0}});
    auto wake_at = room && now < accept_again ? accept_again : Clock::time_point::max();
    for (const auto& peer : peers) {
      fds.push_back({peer.fd.get(), POLLIN, 0});
      wake_at = std::min(wake_at, peer.deadline);
    }
    int timeout = -1;
    if (wake_at != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
      timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;

    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (fds[i + 2].revents != 0 && !read_peer(peers[i].fd.get(), peers[i].message, on_second_launch_))
        peers[i].fd.reset();
    }
    const auto after = Clock::now();
    std::erase_if(peers, [&](const Peer& peer) { return peer.fd.get() < 0 || peer.deadline <= after; });

    if ((fds[1].revents & POLLIN) == 0) continue;
    while (peers.size() < kMaxPeers) {
      Fd fd(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (fd.get() < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
          accept_again = after + kAcceptRetry;
        break;
      }
      // Only our own user's processes may hand over a launch.
      auto peer = socket_peer_identity(fd.get());
      if (!peer || !peer_may_hand_over(*peer, ::geteuid())) continue;
      peers.push_back({std::move(fd), {}, after + kPeerDeadline});
    }
  }
}

}  // namespace norvale::webview_extensions
