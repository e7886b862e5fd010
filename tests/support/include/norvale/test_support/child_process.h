// Starts a program as a child with piped standard streams, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// The child's standard output and error are read all the time by a thread of
// the test, so a child that writes much (WebKit, GLib warnings) never blocks
// on a full pipe while the test waits for something else.
class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();  // kills the child (SIGKILL) if it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  bool write_stdin(const std::string& data);
  void close_stdin();

  // Stops reading standard output, so that the pipe fills as it does under a
  // parent that has stopped reading; resume_stdout reads on.
  void pause_stdout();
  void resume_stdout();
  // What the child has written to standard output and nobody has read yet.
  std::size_t stdout_bytes_in_pipe();

  // Reads one line (without its "\n") from standard output, waiting at most `timeout`.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
  // Same for standard error.
  std::optional<std::string> read_stderr_line(std::chrono::milliseconds timeout);

  // True while the child has not exited (never kills it).
  bool running();
  // Waits for the exit; kills and reports nothing on time-out.
  std::optional<ExitInfo> wait(std::chrono::milliseconds timeout);
  void kill_now(int signal_number = 9);

  // Everything read so far plus whatever is left once the child has exited.
  std::string stdout_text();
  std::string stderr_text();

 private:
  std::optional<std::string> read_line(std::string& buffer, const bool& closed,
                                       std::chrono::milliseconds timeout);
  void read_output();  // the reader thread
  void finish_reading();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int stop_fd_[2] = {-1, -1};  // wakes the reader when the test ends early
  int wake_fd_[2] = {-1, -1};  // wakes the reader to pause or resume standard output
  std::atomic<bool> stdout_paused_{false};

  std::mutex mutex_;
  std::condition_variable output_arrived_;
  std::string stdout_buffer_;   // guarded by mutex_
  std::string stderr_buffer_;   // guarded by mutex_
  bool stdout_closed_ = false;  // guarded by mutex_
  bool stderr_closed_ = false;  // guarded by mutex_
  std::thread reader_;
  std::optional<ExitInfo> exit_;
};

// The lines a child writes on standard output, for tests that wait for
// lines that come in any order (several windows report at once): each wait
// takes the first line not taken yet that begins with a prefix.
class OutputLines {
 public:
  explicit OutputLines(ChildProcess& child) : child_(child) {}

  // The whole line, or nothing when the child ended or `timeout` passed first.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout);
  // Every line read so far, taken or not.
  const std::vector<std::string>& lines() const { return lines_; }
  // Everything the child wrote, for failure messages.
  std::string describe();

 private:
  ChildProcess& child_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
};

// One line on this process's standard output, whole and flushed, whatever
// thread writes it: what the test programs tell the tests that drive them.
void say(const std::string& line);

}  // namespace norvale::test
