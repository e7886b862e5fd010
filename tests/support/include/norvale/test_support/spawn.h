// The one way tests start a program: posix_spawn, with everything the child
// needs (its arguments, its environment, its standard streams) made before
// it exists. A forked child of a test that runs reader threads may find a
// lock of the allocator or of the environment held by a thread that does not
// exist in the child; posix_spawn runs nothing of the test's in the child.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvale::test {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0]: a path, or with search_path a name found on PATH
  bool search_path = false;
  // Variables set (or, with std::nullopt, removed) on top of this process's
  // environment as it is at the call.
  std::map<std::string, std::optional<std::string>> env;
  // The child's standard streams: these descriptors, or /dev/null for -1.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  std::string working_directory;  // empty: this process's
  // A process group of its own, so that ending it ends what it started.
  bool own_process_group = false;
};

// The child's process id, or -1 with errno set when it could not be started
// (a program that cannot be run is such a failure, not a child that exits).
// The child starts with the default disposition of every signal and no
// signal blocked, as under a shell, whatever this process ignores or masks.
pid_t spawn_process(const SpawnOptions& options);

// Runs a program to its end with this process's environment; its exit
// status (-1 when it could not start or ended by a signal) and what it wrote
// on standard output. Standard input and error are /dev/null.
int run_to_end(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace norvale::test
