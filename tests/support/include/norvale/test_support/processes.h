// The processes a test started and what they started in turn, as /proc
// shows them at the moment of asking.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace norvale::test {

// The parent of `pid`, or -1 when it is gone.
pid_t parent_of(pid_t pid);

// The kernel's name of the process's command (its first 15 bytes), or ""
// when it is gone.
std::string command_name(pid_t pid);

std::vector<pid_t> children_of(pid_t parent);
std::vector<pid_t> descendants_of(pid_t ancestor);  // children, theirs, and so on

// Those of `pids` whose command name is `name` (cut to 15 bytes as the kernel does).
std::vector<pid_t> named(const std::vector<pid_t>& pids, const std::string& name);

}  // namespace norvale::test
