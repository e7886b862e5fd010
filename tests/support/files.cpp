/*
 * Helpers for checking files a test's program writes: one file's whole contents, a folder's
 * entries by name, and waiting until a path exists.
 */
#include "norvale/test_support/files.h"

#include <fstream>
#include <iterator>

#include "norvale/test_support/wait.h"

namespace norvale::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // Links are shown by their target and not followed, so a link to a regular file is not read.
    if (entry.is_symlink()) contents[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) contents[name] = read_file(entry.path());
    else contents[name] = "(not a file)";
  }
  return contents;
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout) {
  // fs::exists follows links, so a dangling link counts as missing.
  return wait_until([&] { return fs::exists(path); }, timeout);
}

}  // namespace norvale::test
