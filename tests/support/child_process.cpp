/*
 * Runs a program as a child with its stdout and stderr on pipes, which a reader thread drains into
 * buffers under mutex_, announcing each change on output_arrived_. Line reads and the text getters
 * wait on that condition. Two more pipes steer the thread: a byte on stop_fd_ ends it, and a byte
 * on wake_fd_ makes it rebuild its poll set, as pausing and resuming stdout need. wait and running
 * reap the child into exit_, after which the destructor no longer kills it. OutputLines keeps
 * every stdout line read so far and hands each one out at most once.
 */
#include "norvale/test_support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "norvale/test_support/spawn.h"

namespace norvale::test {

namespace {
using Clock = std::chrono::steady_clock;

// Setting -1 makes a second call a no-op, for example close_stdin followed by the destructor.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
}  // namespace

ChildProcess::ChildProcess(ChildOptions options) {
  int in[2] = {-1, -1}, out[2], err[2];
  if (options.pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return;
  // The wake pipe is non-blocking so the reader's draining of it stops when it is empty instead of
  // blocking.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(stop_fd_, O_CLOEXEC) != 0 ||
      pipe2(wake_fd_, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  // A child that has gone must not end the test when it writes to it.
  signal(SIGPIPE, SIG_IGN);
  SpawnOptions spawn;
  spawn.argv = std::move(options.argv);
  spawn.env = std::move(options.env);
  spawn.working_directory = std::move(options.working_directory);
  spawn.stdin_fd = options.pipe_stdin ? in[0] : -1;
  spawn.stdout_fd = out[1];
  spawn.stderr_fd = err[1];
  pid_ = spawn_process(spawn);
  if (options.pipe_stdin) {
    close(in[0]);
    stdin_fd_ = in[1];
  }
  // The parent's copies of the write ends must go, or the reader would never see end of file after
  // the child exits.
  close(out[1]);
  close(err[1]);
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  // Setting exit_ and both closed flags lets running, wait and the text getters return at once,
  // with no reader thread to wait for.
  if (pid_ < 0) {
    // Told as a child that could not run its program would tell it.
    const std::string reason = "cannot start " + spawn.argv[0] + ": " + std::strerror(errno) + "\n";
    stderr_buffer_ = reason;
    stdout_closed_ = stderr_closed_ = true;
    exit_ = ExitInfo{true, 127};
    return;
  }
  // The thread starts last, once every descriptor member it reads is set.
  reader_ = std::thread([this] { read_output(); });
}

ChildProcess::~ChildProcess() {
  // Only a child not yet reaped is killed, and waitpid reaps it so no zombie stays behind.
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_fd(stdin_fd_);
  // The reader is joined before the stream descriptors close, since it is still polling them until
  // then.
  finish_reading();
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(stop_fd_[0]);
  close_fd(stop_fd_[1]);
  close_fd(wake_fd_[0]);
  close_fd(wake_fd_[1]);
}

void ChildProcess::read_output() {
  struct Stream {
    int fd;
    std::string* buffer;
    bool* closed;
  };
  Stream streams[2] = {{stdout_fd_, &stdout_buffer_, &stdout_closed_},
                       {stderr_fd_, &stderr_buffer_, &stderr_closed_}};
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    // poll ignores a negative descriptor, so a closed stream or a paused stdout is left out.
    // Paused, the child's output stays in the pipe, where stdout_bytes_in_pipe counts it.
    pollfd fds[4] = {{open[0] && !stdout_paused_ ? streams[0].fd : -1, POLLIN, 0},
                     {open[1] ? streams[1].fd : -1, POLLIN, 0},
                     {stop_fd_[0], POLLIN, 0},
                     {wake_fd_[0], POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop request ends the loop before any waiting stream data is read.
    if (fds[2].revents != 0) break;
    // Wake bytes are drained, then the loop rebuilds the poll set with the current pause flag.
    if (fds[3].revents != 0) {
      char drained[64];
      while (::read(wake_fd_[0], drained, sizeof drained) > 0) {
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(streams[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      // Zero is end of file, and a failed read also counts as closed, so a stream that hangs up is
      // dropped rather than polled again.
      if (n <= 0) {
        open[i] = false;
        *streams[i].closed = true;
      } else {
        streams[i].buffer->append(chunk, static_cast<std::size_t>(n));
      }
      output_arrived_.notify_all();
    }
  }
  // Leaving by a stop or a poll failure marks both streams closed, so read_line waiters stop
  // waiting.
  std::lock_guard lock(mutex_);
  stdout_closed_ = stderr_closed_ = true;
  output_arrived_.notify_all();
}

void ChildProcess::finish_reading() {
  if (!reader_.joinable()) return;
  if (stop_fd_[1] >= 0) (void)!::write(stop_fd_[1], "x", 1);
  reader_.join();
}

// With SIGPIPE ignored, writing after the child closed its stdin fails here and returns false
// instead of ending the test. A write of zero bytes also returns false, so the loop cannot spin.
bool ChildProcess::write_stdin(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(stdin_fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

void ChildProcess::pause_stdout() {
  stdout_paused_ = true;
  (void)!::write(wake_fd_[1], "p", 1);
}

void ChildProcess::resume_stdout() {
  stdout_paused_ = false;
  (void)!::write(wake_fd_[1], "r", 1);
}

// Returns 0 when the ioctl fails, the same as an empty pipe.
std::size_t ChildProcess::stdout_bytes_in_pipe() {
  int waiting = 0;
  if (ioctl(stdout_fd_, FIONREAD, &waiting) != 0) return 0;
  return static_cast<std::size_t>(waiting);
}

// Waits until the buffer holds a newline, the stream has closed, or the timeout passes. It returns
// the first line without its newline and removes it. For example, "a\nb" yields "a" and leaves
// "b". Unterminated text at close yields nullopt and stays in the buffer.
std::optional<std::string> ChildProcess::read_line(std::string& buffer, const bool& closed,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::size_t newline = std::string::npos;
  output_arrived_.wait_for(lock, timeout, [&] {
    newline = buffer.find('\n');
    return newline != std::string::npos || closed;
  });
  if (newline == std::string::npos) return std::nullopt;
  std::string line = buffer.substr(0, newline);
  buffer.erase(0, newline + 1);
  return line;
}

std::optional<std::string> ChildProcess::read_stdout_line(std::chrono::milliseconds timeout) {
  return read_line(stdout_buffer_, stdout_closed_, timeout);
}

std::optional<std::string> ChildProcess::read_stderr_line(std::chrono::milliseconds timeout) {
  return read_line(stderr_buffer_, stderr_closed_, timeout);
}

bool ChildProcess::running() {
  if (exit_) return false;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs, and an error reads as running too.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ExitInfo info;
  info.exited = WIFEXITED(status);
  info.status = info.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  exit_ = info;
  return false;
}

std::optional<ExitInfo> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (exit_) return exit_;
  const auto deadline = Clock::now() + timeout;
  // A descriptor of the process becomes readable when it ends.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      if (pidfd >= 0) close(pidfd);
      ExitInfo info;
      info.exited = WIFEXITED(status);
      info.status = info.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      exit_ = info;
      return exit_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // On timeout the child is signalled but not reaped. exit_ stays empty, so the destructor still
    // sends SIGKILL and reaps it.
    if (left.count() <= 0) {
      if (pidfd >= 0) close(pidfd);
      kill_now();
      return std::nullopt;
    }
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      (void)poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

// A reaped child is not signalled, since its process id may belong to another process by then.
void ChildProcess::kill_now(int signal_number) {
  if (pid_ > 0 && !exit_) ::kill(pid_, signal_number);
}

std::string ChildProcess::stdout_text() {
  std::unique_lock lock(mutex_);
  // Once the child has exited, what it wrote last is only a moment away
  // (grandchildren holding the pipe open are not waited for).
  if (exit_) output_arrived_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stdout_closed_; });
  return stdout_buffer_;
}

std::string ChildProcess::stderr_text() {
  std::unique_lock lock(mutex_);
  if (exit_) output_arrived_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stderr_closed_; });
  return stderr_buffer_;
}

// Lines read earlier are scanned first, so one that an earlier call passed over is still found.
// taken_ marks each match so it is returned only once. Lines that do not match are kept for later
// calls. Returns nullopt on timeout or once stdout has closed with no further line.
std::optional<std::string> OutputLines::wait_line(const std::string& prefix,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!taken_[i] && lines_[i].starts_with(prefix)) {
        taken_[i] = true;
        return lines_[i];
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = child_.read_stdout_line(left);
    if (!line) return std::nullopt;
    lines_.push_back(std::move(*line));
    taken_.push_back(false);
  }
}

std::string OutputLines::describe() {
  std::string text = "stdout:\n";
  for (const auto& line : lines_) text += "  " + line + "\n";
  // stdout_text holds only what no line read took, since read_line erases each line it returns.
  return text + "unread stdout:\n" + child_.stdout_text() + "stderr:\n" + child_.stderr_text();
}

void say(const std::string& line) {
  // The static mutex keeps lines from several threads whole, and the flush shows each line at
  // once.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace norvale::test
