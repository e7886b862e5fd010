// Big answers cross to the page in pieces the page pulls, several at a time.
// WebKit copies a reply several times on its way to the web process (the
// JavaScript string, its serialised form, the message); copies of one piece
// cost little, copies of a 100 MB answer cost several times its size. With a
// few pulls in flight, this process prepares one piece while the page
// receives another.
// One store per webview, used on the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::webview {

class AnswerPieces {
 public:
  static constexpr std::size_t kPieceBytes = 1 << 20;

  // The first reply of an answer kept here: "#pieces <token> <count>".
  static constexpr std::string_view kHeader = "#pieces ";
  // What the page sends for one piece: "#piece <token> <index>".
  static constexpr std::string_view kPull = "#piece ";

  // Keeps `json_text` and returns the reply that announces it.
  std::string keep(std::string json_text);

  // Answers a pull message with that piece, ASCII (see ascii_json.h) and cut
  // between characters; the answer is forgotten once every piece went out.
  // nullopt for a token not kept here, an index past the end or a piece
  // already sent.
  std::optional<std::string> piece(std::string_view pull_message);

  // A new document cannot pull what the old one was answered.
  void clear() { answers_.clear(); }
  std::size_t size() const { return answers_.size(); }

 private:
  struct Answer {
    std::string text;
    std::vector<std::size_t> ends;  // where each piece ends
    std::vector<bool> sent;
    std::size_t left = 0;
  };
  std::map<std::uint64_t, Answer> answers_;
  std::uint64_t next_token_ = 1;
};

}  // namespace norvale::webview
