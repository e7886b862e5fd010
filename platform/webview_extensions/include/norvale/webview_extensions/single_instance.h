// The single-instance guard's local socket: one running instance per
// application identifier; a second launch hands over what it was started with
// and leaves.
//
// The socket lives in $XDG_RUNTIME_DIR (or "/tmp" when the session has none)
// and is named after the identifier, each "." and "-" as "_", + "_si.sock". It is created owner-only, a
// connecting peer must belong to the instance's own user (SO_PEERCRED), and a socket file is replaced only
// when a connection to it is refused, i.e. when the instance that made it is gone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::webview_extensions {

// What a second launch hands over to the running instance.
struct SecondLaunch {
  std::vector<std::string> arguments;  // argv as given, program name included
  std::string working_directory;
};

std::string single_instance_socket_path(std::string_view app_identifier);
std::string single_instance_socket_path(std::string_view app_identifier, std::string_view folder);

// Wire form of a hand-over: the working directory, then each argument, every
// field ended by a NUL byte (neither can hold one).
std::string encode_second_launch(const SecondLaunch& launch);
Result<SecondLaunch> decode_second_launch(std::string_view message);

// The identity a connected peer had when it connected, from SO_PEERCRED.
struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
};
Result<PeerIdentity> socket_peer_identity(int connected_fd);

// Only a process of the user this instance runs as may hand over a launch.
bool peer_may_hand_over(const PeerIdentity& peer, uid_t own_uid);

// The running instance's side: the listening socket and the thread that
// accepts hand-overs. Destroying it stops the thread and removes the socket
// file when it is still the one this instance made.
class SingleInstanceListener {
 public:
  using OnSecondLaunch = std::function<void(SecondLaunch)>;
  ~SingleInstanceListener();
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  const std::string& socket_path() const { return path_; }

  // Starts accepting. `on_second_launch` runs on the listener's own thread,
  // once per accepted hand-over; the caller moves it elsewhere if it must.
  // Peers are served side by side, each given a few seconds for its whole
  // hand-over, so none can hold off another.
  void start(OnSecondLaunch on_second_launch);

 private:
  friend struct SingleInstanceClaim;
  SingleInstanceListener(std::string path, int listen_fd, ino_t inode);
  void accept_loop();

  std::string path_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  ino_t inode_ = 0;
  OnSecondLaunch on_second_launch_;
  std::thread thread_;
};

// Outcome of a launch: either this process is now the running instance, or it
// handed its launch over to the one that runs (and should exit with status 0).
struct SingleInstanceClaim {
  std::unique_ptr<SingleInstanceListener> listener;  // set when this is the running instance
  bool handed_over = false;

  // Connects to the socket at `path`; a live instance gets `launch`. Otherwise
  // (no socket, or a stale one whose connection is refused) makes the socket.
  static Result<SingleInstanceClaim> claim(const std::string& path, const SecondLaunch& launch);
};

// Sends one hand-over over a connected socket and waits for the instance's
// acknowledgement; an instance that refuses the peer closes without one.
Status hand_over_launch(int connected_fd, const SecondLaunch& launch);

}  // namespace norvale::webview_extensions
