/*
 * Keeps large JSON answers under increasing tokens and hands them out one piece at a time. keep
 * cuts the text into spans of about kPieceBytes, each ending at the start of a character, stores
 * them with a count of pieces still unsent, and returns the header that names the token and the
 * piece count. piece parses a pull message and checks its token and index. It then encodes that
 * single span as ASCII JSON, marks it sent, and erases the answer once the count reaches zero.
 */
#include "answer_pieces.h"

#include <charconv>

#include "ascii_json.h"

namespace norvale::webview {
namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Piece ends about kPieceBytes apart, each at the start of a character (at
// most three bytes back; text that is not UTF-8 there is cut where it stands).
std::vector<std::size_t> piece_ends(std::string_view text, std::size_t piece_bytes) {
  // Example with 1 MiB pieces: a 2,500,000-byte text gives ends 1048576, 2097152 and 2500000. Any
  // end that falls inside a multi-byte character moves back by up to three bytes.
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + piece_bytes);
    if (end < text.size()) {
      std::size_t back = end;
      // The bound back > start + 1 keeps every piece non-empty, so start always advances and the
      // loop ends.
      for (int step = 0; step < 3 && back > start + 1 && continuation(text[back]); ++step) --back;
      if (!continuation(text[back])) end = back;
    }
    ends.push_back(end);
    start = end;
  }
  return ends;
}

std::optional<std::uint64_t> number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Rejects empty text, trailing characters and values too large for 64 bits: "12x" and "" both
  // give nullopt.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string AnswerPieces::keep(std::string json_text) {
  const std::uint64_t token = next_token_++;
  Answer answer;
  answer.ends = piece_ends(json_text, kPieceBytes);
  answer.sent.assign(answer.ends.size(), false);
  answer.left = answer.ends.size();
  answer.text = std::move(json_text);
  const std::size_t count = answer.ends.size();
  answers_.emplace(token, std::move(answer));
  return std::string(kHeader) + std::to_string(token) + " " + std::to_string(count);
}

std::optional<std::string> AnswerPieces::piece(std::string_view pull_message) {
  if (!pull_message.starts_with(kPull)) return std::nullopt;
  const std::string_view rest = pull_message.substr(kPull.size());
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto token = number(rest.substr(0, space));
  const auto index = number(rest.substr(space + 1));
  if (!token || !index) return std::nullopt;
  const auto found = answers_.find(*token);
  if (found == answers_.end()) return std::nullopt;
  Answer& answer = found->second;
  if (*index >= answer.ends.size() || answer.sent[*index]) return std::nullopt;

  // Example: with ends 1048576, 2097152 and 2500000, index 2 gives the 402848 bytes that start at
  // 2097152.
  const std::size_t start = *index == 0 ? 0 : answer.ends[*index - 1];
  std::string piece;
  append_ascii_json(piece, std::string_view(answer.text).substr(start, answer.ends[*index] - start));
  answer.sent[*index] = true;
  if (--answer.left == 0) answers_.erase(found);
  return piece;
}

}  // namespace norvale::webview
