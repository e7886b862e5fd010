// The recording reader and the replay payload.
//
// The same bytes go through the in-memory check (compact_strict_json) and the
// file reader (read_recording_file), which must agree; what they accept becomes
// a replay payload, which must be JSON again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "norvale/common/io.h"
#include "norvale/common/unicode.h"
#include "recording_file.h"
#include "replay_payload.h"

using norvale::shell::RecordingRead;

namespace {

// One scratch file per fuzzing process, rewritten for every input.
const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path = [] {
    char name[] = "/tmp/norvale-fuzz-recording-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::filesystem::remove(scratch_file()); });
    return std::filesystem::path(name);
  }();
  return path;
}

void write_scratch(std::string_view text) {
  const int fd = open(scratch_file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  if (!norvale::write_all(fd, text)) std::abort();
  close(fd);
}

// Deepest nesting of arrays and objects in compact JSON text.
int nesting_of(std::string_view json) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  auto compacted = norvale::shell::compact_strict_json(input);
  const bool in_memory_ok = compacted.has_value();

  write_scratch(input);
  const RecordingRead read = norvale::shell::read_recording_file(scratch_file());
  const bool file_ok = read.outcome == RecordingRead::Outcome::ok;
  // The file reader and the in-memory check agree (what is JSON is UTF-8),
  // and a text that is not UTF-8 is refused as such, JSON or not.
  if (file_ok != in_memory_ok) std::abort();
  const bool utf8 = norvale::is_valid_utf8(input);
  if (in_memory_ok && !utf8) std::abort();
  if ((read.outcome == RecordingRead::Outcome::read_fail) != !utf8) std::abort();
  if (file_ok && read.json.text != compacted->text) std::abort();
  if (!file_ok) return 0;

  // Compaction keeps the value: compacting again changes nothing.
  auto again = norvale::shell::compact_strict_json(compacted->text);
  if (!again || again->text != compacted->text || again->members.size() != compacted->members.size())
    std::abort();
  // The top-level members noted follow each other in the text, and each
  // value is one JSON value of its own.
  std::size_t end = 0;
  for (const auto& member : compacted->members) {
    if (member.value_begin <= end) std::abort();
    end = member.value_begin + member.value_size;
    if (end >= compacted->text.size()) std::abort();
    const auto value = norvale::shell::compact_strict_json(std::string(compacted->value_of(member)));
    if (!value || value->text != compacted->value_of(member)) std::abort();
  }

  const int depth = nesting_of(compacted->text);
  auto payload = norvale::shell::normalize_replay_payload(std::move(*compacted));
  // The payload is strict JSON again (lone surrogate escapes included, which
  // the page's JSON.parse takes); wrapping an array adds one level.
  if (payload && depth < norvale::shell::kMaxRecordingNesting) {
    auto copy = norvale::shell::compact_strict_json(payload->json);
    if (!copy || copy->text != payload->json) std::abort();
  }
  return 0;
}
