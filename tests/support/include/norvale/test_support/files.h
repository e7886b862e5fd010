// What programs under test leave in files and folders, read back by tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace norvale::test {

// The bytes of a file, as they are; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The entries of a folder, by name, and what each holds: a file's bytes,
// "-> TARGET" for a link (not followed), "(not a file)" for anything else.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder);

// True once `path` exists; false when it still does not after `timeout`.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout);

}  // namespace norvale::test
