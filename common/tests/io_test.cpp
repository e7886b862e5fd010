/*
 * Tests write_all against pipes: a child process writes a megabyte that the parent drains, and a
 * write to a pipe whose read end is closed must fail with the EPIPE text.
 */
#include "norvale/common/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>

TEST(WriteAll, WritesLargeBufferThroughPipeInPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Larger than a pipe's buffer, so the writer sees partial writes while we read.
  const std::string data(1 << 20, 'x');
  std::string received;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child's exit status carries the write's result back to the parent, where WEXITSTATUS
    // checks it.
    _exit(norvale::write_all(fds[1], data).ok() ? 0 : 1);
  }
  // With the parent's write end closed, read sees end of file once the child exits.
  close(fds[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received.size(), data.size());
}

TEST(WriteAll, ReportsClosedPipeAsError) {
  // Without ignoring SIGPIPE, the write would end the test process rather than fail with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  auto status = norvale::write_all(fds[1], "data");
  close(fds[1]);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Broken pipe");
}
