// Starts a program as a child with piped standard streams, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvale::test {

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program path
  // Variables set (or, with std::nullopt, removed) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  bool pipe_stdin = true;
  std::string working_directory;
};

struct ExitInfo {
  bool exited = false;  // false: killed by a signal
  int status = -1;      // exit status, or the signal number
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();  // kills the child (SIGKILL) if it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  bool write_stdin(const std::string& data);
  void close_stdin();

  // Reads one line (without its "\n") from standard output, waiting at most `timeout`.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
  // Same for standard error.
  std::optional<std::string> read_stderr_line(std::chrono::milliseconds timeout);

  // Waits for the exit; kills and reports nothing on time-out.
  std::optional<ExitInfo> wait(std::chrono::milliseconds timeout);
  void kill_now(int signal_number = 9);

  // Everything read so far plus whatever is left once the child has exited.
  std::string stdout_text();
  std::string stderr_text();

 private:
  bool fill(int fd, std::string& buffer, std::chrono::milliseconds timeout);
  std::optional<std::string> read_line(int& fd, std::string& buffer,
                                       std::chrono::milliseconds timeout);
  void drain();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_buffer_;
  std::string stderr_buffer_;
  std::optional<ExitInfo> exit_;
};

}  // namespace norvale::test
