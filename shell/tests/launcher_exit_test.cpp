#include "launcher_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace norvale::shell {
namespace {

volatile sig_atomic_t terms_received = 0;
void count_term(int) { terms_received = terms_received + 1; }

void count_terms_from_now() {
  terms_received = 0;
  struct sigaction action {};
  action.sa_handler = count_term;
  sigaction(SIGTERM, &action, nullptr);
}

void wait_for_child(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The byte read, or -1 when the writer ended without writing one.
int read_byte(int fd) {
  unsigned char byte = 0;
  ssize_t got = 0;
  while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1 ? byte : -1;
}

struct Terms {
  int launcher = -1;  // -1: the launcher had gone before the shell quit
  int subreaper = -1;
  int failed = -1;  // processes that did not end as planned
};

// A stand-in session manager (a subreaper, as systemd --user is) starts a
// stand-in launcher, which starts the "shell": it notes its launcher, and
// calls the exit hook twice (as both quitting roads may). With
// `launcher_gone`, the launcher ends first and the shell is adopted by the
// subreaper. Every process counts the SIGTERMs it gets.
Terms terms_sent(const std::optional<std::string>& launched_by_tray, bool launcher_gone) {
  int launcher_report[2], subreaper_report[2], shell_ready[2];
  if (pipe(launcher_report) != 0 || pipe(subreaper_report) != 0 || pipe(shell_ready) != 0) return {};
  const pid_t subreaper = fork();
  if (subreaper == 0) {
    const pid_t subreaper_pid = getpid();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    count_terms_from_now();
    if (fork() == 0) {
      count_terms_from_now();
      const pid_t shell = fork();
      if (shell == 0) {
        if (launched_by_tray) setenv("NORVALE_LAUNCHED_BY_TRAY", launched_by_tray->c_str(), 1);
        else unsetenv("NORVALE_LAUNCHED_BY_TRAY");
        remember_launcher();
        const pid_t launcher = getppid();
        (void)!write(shell_ready[1], "r", 1);
        if (launcher_gone) {
          for (int i = 0; i < 5000 && getppid() == launcher; ++i) usleep(1000);
          if (getppid() != subreaper_pid) _exit(1);
        }
        kill_launcher_on_exit();
        kill_launcher_on_exit();
        _exit(0);
      }
      read_byte(shell_ready[0]);
      if (launcher_gone) _exit(0);
      wait_for_child(shell);
      const char count = static_cast<char>(terms_received);
      (void)!write(launcher_report[1], &count, 1);
      _exit(0);
    }
    close(launcher_report[1]);
    // Reaps the launcher and then the shell it adopted.
    char failed = 0;
    for (int status = 0;;) {
      const pid_t ended = wait(&status);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    const char report[] = {static_cast<char>(terms_received), failed};
    (void)!write(subreaper_report[1], report, 2);
    _exit(0);
  }
  close(launcher_report[1]);
  close(subreaper_report[1]);
  Terms terms;
  terms.launcher = read_byte(launcher_report[0]);
  terms.subreaper = read_byte(subreaper_report[0]);
  terms.failed = read_byte(subreaper_report[0]);
  for (int fd : {launcher_report[0], subreaper_report[0], shell_ready[0], shell_ready[1]}) close(fd);
  wait_for_child(subreaper);
  return terms;
}

TEST(KillLauncherOnExit, OnlyExactlyOneEndsTheLauncherAndOnlyOnce) {
  struct Case {
    std::optional<std::string> value;
    int terms;
  };
  const Case cases[] = {
      {"1", 1}, {std::nullopt, 0}, {"", 0}, {"0", 0}, {"true", 0}, {" 1", 0}, {"1 ", 0}, {"11", 0},
  };
  for (const auto& c : cases) {
    const Terms terms = terms_sent(c.value, /*launcher_gone=*/false);
    EXPECT_EQ(terms.launcher, c.terms) << c.value.value_or("<unset>");
    EXPECT_EQ(terms.subreaper, 0) << c.value.value_or("<unset>");
    EXPECT_EQ(terms.failed, 0) << c.value.value_or("<unset>");
  }
}

// The process that adopted the shell is not its launcher: signalling it could
// stop the user's whole session.
TEST(KillLauncherOnExit, ALauncherThatHasGoneIsNeverReplacedByWhoeverAdoptedTheShell) {
  const Terms terms = terms_sent("1", /*launcher_gone=*/true);
  EXPECT_EQ(terms.launcher, -1);
  EXPECT_EQ(terms.subreaper, 0);
  EXPECT_EQ(terms.failed, 0);
}

}  // namespace
}  // namespace norvale::shell
