#include "launcher_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

namespace norvale::shell {
namespace {

volatile sig_atomic_t terms_received = 0;
void count_term(int) { terms_received = terms_received + 1; }

// Forks a stand-in launcher that counts SIGTERM, which forks the "shell" that
// calls the exit hook twice (as both quitting roads may). Returns the count.
int terms_sent_to_launcher(const std::optional<std::string>& launched_by_tray) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t launcher = fork();
  if (launcher == 0) {
    close(report[0]);
    struct sigaction action {};
    action.sa_handler = count_term;
    sigaction(SIGTERM, &action, nullptr);
    const pid_t shell = fork();
    if (shell == 0) {
      if (launched_by_tray) setenv("NORVALE_LAUNCHED_BY_TRAY", launched_by_tray->c_str(), 1);
      else unsetenv("NORVALE_LAUNCHED_BY_TRAY");
      kill_launcher_on_exit();
      kill_launcher_on_exit();
      _exit(0);
    }
    while (waitpid(shell, nullptr, 0) < 0) {
    }
    const char count = static_cast<char>(terms_received);
    (void)!write(report[1], &count, 1);
    _exit(0);
  }
  close(report[1]);
  char count = -1;
  (void)!read(report[0], &count, 1);
  close(report[0]);
  waitpid(launcher, nullptr, 0);
  return count;
}

TEST(KillLauncherOnExit, OnlyExactlyOneEndsTheLauncherAndOnlyOnce) {
  struct Case {
    std::optional<std::string> value;
    int terms;
  };
  const Case cases[] = {
      {"1", 1},         {std::nullopt, 0}, {"", 0},   {"0", 0},
      {"true", 0},      {" 1", 0},         {"1 ", 0}, {"11", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(terms_sent_to_launcher(c.value), c.terms) << c.value.value_or("<unset>");
}

}  // namespace
}  // namespace norvale::shell
