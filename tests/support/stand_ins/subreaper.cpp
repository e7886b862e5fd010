// A stand-in for a session's service manager (systemd --user): a subreaper,
// which adopts the orphaned descendants of its child.
//
//   norvale_test_subreaper TERM_FILE PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as its child, appends "term" and a line feed to TERM_FILE for
// every SIGTERM it receives (and keeps running), and ends once its child and
// every process it adopted have ended, with its child's exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int term_file = -1;

void note_term(int) { (void)!write(term_file, "term\n", 5); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TERM_FILE PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  term_file = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (term_file < 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("norvale_test_subreaper");
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = note_term;
  sigaction(SIGTERM, &action, nullptr);

  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int child_status = 127;
  for (;;) {
    int status = 0;
    const pid_t ended = wait(&status);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) break;
    if (ended == child) child_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return child_status;
}
