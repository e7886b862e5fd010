// A desktop for tests that open things: one application that records what it
// was asked to open, set as the default handler of web links, mail links and
// folders, through the XDG variables GIO reads (set for this process while the
// desktop lives, and listed by `environment()` for children).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norvale/test_support/scratch_folder.h"

namespace norvale::test {

class FakeDesktop {
 public:
  FakeDesktop() {
    namespace fs = std::filesystem;
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "empty");
    const fs::path handler = root_ / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                           << opened_file().string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/wvx-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/directory;\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=wvx-recorder.desktop\n"
           "x-scheme-handler/http=wvx-recorder.desktop\nx-scheme-handler/mailto=wvx-recorder.desktop\n"
           "inode/directory=wvx-recorder.desktop\n";
    // Programs keep the system's settings schemas, which GIO would otherwise
    // look for in the data folders that this desktop empties.
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    std::string rest = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= rest.size();) {
      std::size_t end = std::min(rest.find(':', start), rest.size());
      if (end > start) {
        if (!schema_dirs_.empty()) schema_dirs_ += ':';
        schema_dirs_ += rest.substr(start, end - start) + "/glib-2.0/schemas";
      }
      start = end + 1;
    }
    for (const auto& [name, value] : environment()) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
      ::setenv(name.c_str(), value->c_str(), 1);
    }
  }
  // Gives the process its desktop back, so what runs next meets no removed folder.
  ~FakeDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  std::filesystem::path opened_file() const { return root_ / "opened.txt"; }
  // What the handler has recorded once `count` lines are there.
  std::vector<std::string> wait_for_opened(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> lines = opened();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines = opened();
    }
    return lines;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::filesystem::path root() const { return root_.path(); }
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_DIRS", (root_ / "empty").string()},
            {"XDG_CONFIG_DIRS", (root_ / "empty").string()},
            {"XDG_CURRENT_DESKTOP", ""},
            {"GSETTINGS_SCHEMA_DIR", schema_dirs_}};
  }

 private:
  ScratchFolder root_{"desktop"};
  std::string schema_dirs_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace norvale::test
