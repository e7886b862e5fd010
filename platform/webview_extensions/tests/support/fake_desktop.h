// A desktop for tests that open things: one application that records what it
// was asked to open, set as the default handler of web links, mail links and
// folders, through the XDG variables GIO reads (set for this process, and
// listed by `environment()` for children).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvale::webview::test {

class FakeDesktop {
 public:
  FakeDesktop() {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() / ("wvx-desktop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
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
    for (const auto& [name, value] : environment()) {
      const char* before = std::getenv(name.c_str());
      saved_.emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
      ::setenv(name.c_str(), value->c_str(), 1);
    }
  }
  ~FakeDesktop() {
    // Programs the test starts later must find the real desktop again.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path opened_file() const { return root_ / "opened.txt"; }
  // What the handler has recorded once `count` lines are there.
  std::vector<std::string> wait_for_opened(std::size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 500 && lines.size() < count; ++i) {
      lines.clear();
      std::ifstream in(opened_file());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }
  std::filesystem::path root() const { return root_; }
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"XDG_DATA_HOME", (root_ / "data").string()},  {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_DIRS", (root_ / "empty").string()}, {"XDG_CONFIG_DIRS", (root_ / "empty").string()},
            {"XDG_CURRENT_DESKTOP", ""}};
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace norvale::webview::test
