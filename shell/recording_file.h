// Reading a recording from disk: the whole file, strict JSON, compacted in place.
#pragma once

#include <filesystem>
#include <string>

namespace norvale::shell {

struct RecordingRead {
  enum class Outcome { ok, read_fail, parse_fail };
  Outcome outcome = Outcome::ok;
  std::string message;  // read_fail: the reason
  std::string json;     // ok: the value as compact JSON text
};

// Reads the file when it is a regular one, up to the size it had when it was
// opened; a file larger than any answer the page can take is refused before
// it is read ("the file is too large for the page: ..."). Then checks that it
// is UTF-8 ("stream did not contain valid UTF-8"), and that it holds exactly
// one strict JSON value (RFC 8259, optionally surrounded by JSON white space,
// arrays and objects nested at most 127 deep). White space between tokens is
// removed in place, so the text costs its own size once in memory.
RecordingRead read_recording_file(const std::filesystem::path& path);

// The JSON check and compaction on text already in memory; false when the
// text is not exactly one strict JSON value. On success `text` is compact.
bool compact_strict_json(std::string& text);

inline constexpr int kMaxRecordingNesting = 127;

}  // namespace norvale::shell
