// A small HTTP server on loopback addresses for end-to-end tests and the
// example: serves pages from memory and collects the results pages post.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvale::webview::testing {

class LoopbackServer {
 public:
  // Listens on each address (e.g. "127.0.0.1", "127.0.0.2") at a free port.
  explicit LoopbackServer(const std::vector<std::string>& addresses);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port(std::size_t index) const { return ports_.at(index); }
  // "http://<address>:<port>"
  std::string origin(std::size_t index) const;

  // GET <path> answers `body` with `content_type`.
  void add_page(std::string path, std::string body, std::string content_type = "text/html");
  // POST /result/<name> stores the body under <name>; this waits for it.
  std::optional<std::string> wait_result(const std::string& name, std::chrono::milliseconds timeout);
  std::map<std::string, std::string> results() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> addresses_;
  std::vector<std::uint16_t> ports_;
  std::thread thread_;
};

// Replaces every "{{KEY}}" of `text` with its value.
std::string fill_placeholders(std::string text, const std::map<std::string, std::string>& values);

}  // namespace norvale::webview::testing
