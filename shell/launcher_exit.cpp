/*
 * Sends SIGTERM, by spawning `kill`, to the process that was the shell's parent at start-up once
 * the shell exits. The state shared across calls is two atomics: the pid stored by
 * remember_launcher, and a flag that limits the exit work to one attempt.
 */
#include "launcher_exit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core_address.h"

extern char** environ;

namespace norvale::shell {

namespace {
std::atomic<bool> launcher_kill_attempted{false};
std::atomic<pid_t> launcher{0};
}  // namespace

void remember_launcher() { launcher = getppid(); }

void kill_launcher_on_exit() {
  // exchange returns the previous value, so every caller after the first returns here.
  if (launcher_kill_attempted.exchange(true)) return;
  const char* launched_by_tray = utf8_env("NORVALE_LAUNCHED_BY_TRAY");
  if (launched_by_tray == nullptr || std::strcmp(launched_by_tray, "1") != 0) return;
  const pid_t parent = launcher.load();
  // A pid of 0 was never recorded, and 1 is init. A changed parent means the launcher is gone.
  if (parent <= 1 || getppid() != parent) return;

  std::string pid_text = std::to_string(parent);
  char kill_name[] = "kill";
  char term[] = "-TERM";
  char* argv[] = {kill_name, term, pid_text.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, "kill", nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  // Retried only when interrupted, so the shell reaps the `kill` child before it exits.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace norvale::shell
