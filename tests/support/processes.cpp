/*
 * Answers questions about the process tree by reading /proc at the moment of the call. Each
 * numeric entry of /proc is a process, and its parent comes from its stat file. children_of and
 * descendants_of scan every process and read parents, so each call costs at least one file read
 * per process. A process that ends during a scan reads as parent -1 or name "".
 */
#include "norvale/test_support/processes.h"

#include <filesystem>
#include <sstream>

#include "norvale/test_support/files.h"

namespace norvale::test {

namespace fs = std::filesystem;

namespace {

// Only names made wholly of digits are pids, so entries such as "self" are skipped; an unreadable
// /proc yields an empty list through the error code instead of an exception.
std::vector<pid_t> every_process() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

}  // namespace

pid_t parent_of(pid_t pid) {
  // The fields after the command name, which may hold spaces and parentheses.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The command name sits in parentheses and may itself hold ")", so the last ")" ends it; next
  // come the state letter and the parent, as in "42 (a b) S 7 ..." giving 7.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  // An empty or cut stat (a gone process) leaves the stream failed, which gives -1.
  return fields ? parent : -1;
}

std::string command_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  // The kernel ends comm with a newline, which would make every comparison fail.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (pid_t pid : every_process())
    if (parent_of(pid) == parent) children.push_back(pid);
  return children;
}

std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::vector<pid_t> found;
  for (pid_t pid : every_process()) {
    // Walks the parent chain until it reaches pid 1 or an unreadable parent (-1); the break counts
    // each pid once however deep it lies.
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::vector<pid_t> named(const std::vector<pid_t>& pids, const std::string& name) {
  constexpr std::size_t kCommandLength = 15;
  // A longer name is cut to 15 bytes so it still equals what comm holds.
  const std::string wanted = name.substr(0, kCommandLength);
  std::vector<pid_t> matching;
  for (pid_t pid : pids)
    if (command_name(pid) == wanted) matching.push_back(pid);
  return matching;
}

}  // namespace norvale::test
