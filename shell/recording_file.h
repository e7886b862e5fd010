// Reading a recording from disk: the whole file, strict JSON, compacted in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::shell {

// One JSON value as compact text, and, when it is an object, where each member
// of its top level stands in that text: what a replay payload is made of,
// found in the same pass that checked and compacted the text.
struct CompactJson {
  struct Member {
    std::string key;  // decoded
    std::size_t value_begin = 0;
    std::size_t value_size = 0;
  };
  std::string text;
  std::vector<Member> members;  // in text order, repeated keys included

  std::string_view value_of(const Member& member) const {
    return std::string_view(text).substr(member.value_begin, member.value_size);
  }
};

struct RecordingRead {
  enum class Outcome { ok, read_fail, parse_fail };
  Outcome outcome = Outcome::ok;
  std::string message;  // read_fail: the reason
  CompactJson json;     // ok: the value
};

// Reads the file when it is a regular one, up to the size it had when it was
// opened; a file larger than any answer the page can take is refused before
// it is read ("the file is too large for the page: ..."). Then checks that it
// is UTF-8 ("stream did not contain valid UTF-8"), and that it holds exactly
// one strict JSON value (RFC 8259, optionally surrounded by JSON white space,
// arrays and objects nested at most 127 deep). White space between tokens is
// removed in place, so the text costs its own size once in memory.
RecordingRead read_recording_file(const std::filesystem::path& path);

// The JSON check and compaction on text already in memory, in its own
// buffer; nothing when the text is not exactly one strict JSON value.
std::optional<CompactJson> compact_strict_json(std::string text);

inline constexpr int kMaxRecordingNesting = 127;

}  // namespace norvale::shell
