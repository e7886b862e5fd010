/*
 * Builds every string and pointer array the child needs in the parent, then hands them to
 * posix_spawn or posix_spawnp with file actions for the three standard streams and attributes for
 * signals and the process group. run_to_end adds a pipe: it searches PATH, reads the child's
 * standard output to end-of-file, then reaps the child.
 */
#include "norvale/test_support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace norvale::test {

namespace {

// This process's environment with `changes` on top, as "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The name is the text before the first '='; an inherited entry whose name appears in changes
    // is dropped, so a change replaces it or, with nullopt, removes it.
    const std::string name(text.substr(0, text.find('=')));
    if (changes.find(name) == changes.end()) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

// The pointers point into `texts`, which must outlive the result and stay unchanged; the trailing
// nullptr ends the array as exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawn_process(const SpawnOptions& options) {
  if (options.argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> argv_texts = options.argv;
  std::vector<std::string> env_texts = environment_with(options.env);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int streams[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  // The index is the target descriptor (0 input, 1 output, 2 error). A descriptor made by dup2
  // does not carry close-on-exec, so a pipe end opened with O_CLOEXEC still reaches the child.
  for (int target = 0; target < 3; ++target) {
    if (streams[target] >= 0) posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An empty mask plus the default action for every signal, applied through the SETSIGMASK and
  // SETSIGDEF flags below.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes a new group whose id is the child's pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  // These calls return an error number rather than setting errno, so it is copied into errno
  // below.
  const int failed = options.search_path
                         ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                         : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

int run_to_end(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  SpawnOptions options;
  options.argv = argv;
  options.search_path = true;
  options.stdout_fd = fds[1];
  const pid_t pid = spawn_process(options);
  // The parent's write end is closed at once so that read sees end-of-file when the child closes
  // its output; if spawning failed, read ends straight away.
  close(fds[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  // A read interrupted by a signal is retried; any other error ends reading with what was
  // gathered.
  while ((n = read(fds[0], chunk, sizeof chunk)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (output) *output = text;
  if (pid < 0) return -1;
  int status = 0;
  // waitpid is retried while a signal interrupts it; a normal exit gives its code and death by a
  // signal gives -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace norvale::test
