#include "norvale/test_support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace norvale::test {

namespace {
using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
}  // namespace

ChildProcess::ChildProcess(ChildOptions options) {
  int in[2] = {-1, -1}, out[2], err[2];
  if (options.pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ == 0) {
    if (options.pipe_stdin) dup2(in[0], 0);
    else {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Children start with default signal dispositions, as under a real parent.
    signal(SIGPIPE, SIG_DFL);
    for (const auto& [name, value] : options.env) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv;
    for (auto& a : options.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (options.pipe_stdin) {
    close(in[0]);
    stdin_fd_ = in[1];
  }
  close(out[1]);
  close(err[1]);
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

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

bool ChildProcess::fill(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char chunk[65536];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::read_line(int& fd, std::string& buffer,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!fill(fd, buffer, left)) {
      // End of stream or time-out; distinguish by polling once more without waiting.
      pollfd p{fd, POLLIN, 0};
      if (fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
        return std::nullopt;
      if (Clock::now() >= deadline) return std::nullopt;
    }
  }
}

std::optional<std::string> ChildProcess::read_stdout_line(std::chrono::milliseconds timeout) {
  return read_line(stdout_fd_, stdout_buffer_, timeout);
}

std::optional<std::string> ChildProcess::read_stderr_line(std::chrono::milliseconds timeout) {
  return read_line(stderr_fd_, stderr_buffer_, timeout);
}

std::optional<ExitInfo> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (exit_) return exit_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ExitInfo info;
      info.exited = WIFEXITED(status);
      info.status = info.exited ? WEXITSTATUS(status) : WTERMSIG(status);
      exit_ = info;
      return exit_;
    }
    if (Clock::now() >= deadline) {
      kill_now();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill_now(int signal_number) {
  if (pid_ > 0 && !exit_) ::kill(pid_, signal_number);
}

void ChildProcess::drain() {
  if (!exit_) return;
  while (fill(stdout_fd_, stdout_buffer_, std::chrono::milliseconds(50))) {
  }
  while (fill(stderr_fd_, stderr_buffer_, std::chrono::milliseconds(50))) {
  }
}

std::string ChildProcess::stdout_text() {
  drain();
  return stdout_buffer_;
}

std::string ChildProcess::stderr_text() {
  drain();
  return stderr_buffer_;
}

}  // namespace norvale::test
