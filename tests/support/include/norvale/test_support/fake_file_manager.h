// org.freedesktop.FileManager1 of the test's own, on the session bus named by
// DBUS_SESSION_BUS_ADDRESS (create the GuiSession first). It records every
// ShowItems call; a slow one keeps the calls unanswered until release().
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace norvale::test {

struct ShowItemsCall {
  std::vector<std::string> uris;
  std::chrono::system_clock::time_point received;
};

class FakeFileManager {
 public:
  enum class Replies { at_once, held };
  explicit FakeFileManager(Replies replies = Replies::at_once);
  ~FakeFileManager();  // answers what it still holds
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  bool ok() const;
  const std::string& error() const;

  std::vector<ShowItemsCall> calls() const;
  // The calls so far, once there are `count` or `timeout` has passed.
  std::vector<ShowItemsCall> wait_for_calls(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Answers the calls held so far.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norvale::test
