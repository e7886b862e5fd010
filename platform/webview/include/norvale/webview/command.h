// A page command as it reaches a handler: its name, its argument object, the
// calling window, and the one answer it is owed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "norvale/webview/window.h"

namespace norvale::webview {

namespace detail {
// Where an answer goes; the backend's implementation carries it to the page.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // `text` is JSON text when `ok`, else the rejection text. Called at most once,
  // from any thread.
  virtual void deliver(bool ok, std::string text) = 0;
};
}  // namespace detail

// Answers one page command exactly once, from any thread. A responder dropped
// without an answer rejects the page's promise, so no page waits forever.
class Responder {
 public:
  Responder() = default;
  Responder(std::string command, std::unique_ptr<detail::ReplySink> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  ~Responder();

  // Resolves the page's promise with `value`.
  void resolve(const nlohmann::json& value);
  // Resolves with a value already written as JSON text (not checked).
  void resolve_json_text(std::string json_text);
  // Rejects the page's promise with `text` itself.
  void reject(std::string text);

  bool answered() const { return sink_ == nullptr; }

 private:
  std::string command_;
  std::unique_ptr<detail::ReplySink> sink_;
};

// An answer reaches the page as one JavaScript string of JSON text whose
// non-ASCII characters are written as \u escapes, and JavaScriptCore makes
// no string longer than this many characters. A longer answer rejects the
// page's call with `answer_too_long_text`.
inline constexpr std::size_t kMaxAnswerCharacters = (std::size_t{1} << 31) - 1;

// How many characters the answer `json_text` takes on its way to the page,
// with `other_characters` around it, when that is more than a page can take;
// nothing when it fits. An escape is at most six characters a byte, so a text
// under a sixth of the limit fits without being counted.
std::optional<std::size_t> answer_past_limit(std::string_view json_text, std::size_t other_characters = 0);

// "the answer is too long for the page: N characters of JSON text, at most
// 2147483647", for an answer of `characters` characters.
std::string answer_too_long_text(std::size_t characters);

class CommandRequest {
 public:
  CommandRequest(std::string command, nlohmann::json args, Window window, Responder responder);
  CommandRequest(CommandRequest&&) noexcept = default;
  CommandRequest& operator=(CommandRequest&&) noexcept = default;

  // The name exactly as the page sent it ("shell_invoke", "plugin:dialog|open").
  const std::string& command() const { return command_; }
  // For "plugin:<name>|<command>": the part after "|"; otherwise the whole name.
  std::string_view command_in_area() const;
  // The argument object the page passed (an empty object when it passed none).
  const nlohmann::json& args() const { return args_; }
  nlohmann::json& args() { return args_; }
  // The window whose page sent the command (its webview has the same label).
  const Window& window() const { return window_; }
  App app() const;

  Responder& responder() { return responder_; }
  Responder take_responder() { return std::move(responder_); }
  void resolve(const nlohmann::json& value) { responder_.resolve(value); }
  void reject(std::string text) { responder_.reject(std::move(text)); }

 private:
  std::string command_;
  nlohmann::json args_;
  Window window_;
  Responder responder_;
};

// A page-command handler: called on the main thread for each admitted command
// it may handle. It answers (now or later, from any thread, usually from a task
// that takes the request) and returns true, or returns false without touching
// the request; the page's call then fails with "command {name} not found".
using PageCommandHandler = std::function<bool(CommandRequest& request)>;

}  // namespace norvale::webview
