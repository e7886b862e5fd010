#include "recording_file.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "norvale/common/json_reader.h"
#include "norvale/common/unicode.h"
#include "norvale/webview/command.h"
#include "user_file.h"

namespace norvale::shell {

namespace {

// Spare capacity beyond the text: wrapping the recording into a payload and
// the payload into an answer then shifts the text within its buffer instead
// of copying it into a second one.
constexpr std::size_t kHeadroom = 64;

// A key as written between its quotes, decoded: the one reader reads it as a
// string of its own. An escaped surrogate without its partner becomes U+FFFD.
std::string decoded_key(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  struct Decoded {
    std::string text;
    bool string(std::string& value) {
      text = std::move(value);
      return true;
    }
    // A key holds one string and nothing else.
    bool key(std::string&) { return false; }
    bool begin_object() { return false; }
    bool end_object() { return false; }
    bool begin_array() { return false; }
    bool end_array() { return false; }
    bool number(std::string_view) { return false; }
    bool boolean(bool) { return false; }
    bool null() { return false; }
  } decoded;
  json::Reader<Decoded> reader(decoded, {.replace_lone_surrogates = true});
  // Already checked as a key, so this reads.
  (void)(reader.feed("\"") && reader.feed(raw) && reader.feed("\"") && reader.finish());
  return std::move(decoded.text);
}

// What one pass over a recording's text found: the value, or whether the
// text is UTF-8 all the same.
struct Pass {
  std::optional<CompactJson> json;
  bool utf8 = true;
};

// Writes each token of the text down over the white space before it, in the
// text's own buffer, and notes where each member of a top-level object
// stands: only white space is dropped, so the write position never passes the
// place the reader has reached. Strings are copied as written.
class Compactor {
 public:
  explicit Compactor(std::string text) { json_.text = std::move(text); }

  Pass run() && {
    out_ = json_.text.data();
    json::Reader<Compactor> reader(*this, {.max_depth = kMaxRecordingNesting});
    if (!reader.feed(json_.text) || !reader.finish()) {
      // The reader checks UTF-8 as it goes: strings as they are read, and a
      // byte outside one is not JSON unless it is ASCII. So everything before
      // the fault is UTF-8, whole characters, and everything from it on is
      // as it was: the rest alone decides.
      return {std::nullopt, reader.fault() != json::Fault::not_utf8 &&
                                is_valid_utf8(std::string_view(json_.text).substr(reader.offset()))};
    }
    json_.text.resize(written());
    return {std::move(json_), true};
  }

  // The reader's events.
  bool begin_object() { return open('{'); }
  bool begin_array() { return open('['); }
  bool end_object() { return close('}'); }
  bool end_array() { return close(']'); }
  bool raw_key(std::string_view name) {
    separate();
    if (top_level_member()) note_member(name);
    quoted(name);
    after_key_ = true;
    return true;
  }
  bool raw_string(std::string_view value) {
    separate();
    const std::size_t begin = written();
    quoted(value);
    return value_written(begin);
  }
  bool number(std::string_view text) { return token(text); }
  bool boolean(bool value) { return token(value ? "true" : "false"); }
  bool null() { return token("null"); }

 private:
  std::size_t written() const { return static_cast<std::size_t>(out_ - json_.text.data()); }
  // Whether a key or value now belongs to the object at the top level.
  bool top_level_member() const { return depth_ == 1 && root_is_object_; }
  // Apart, as it is rare: the common path stays small.
  [[gnu::noinline]] void note_member(std::string_view name) {
    json_.members.push_back({decoded_key(name), 0, 0});
  }
  // Before a key or value: the colon after its key, or the comma that parts it
  // from the one before. Written only once the reader has passed the colon or
  // comma in the text: what is ahead of the reader must stay as it is.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      put(':');
    } else if (comma_due_) {
      put(',');
    }
  }
  // A value is whole, from `begin` to here: the next key or value in its
  // container comes after a comma.
  bool value_written(std::size_t begin) {
    comma_due_ = true;
    if (top_level_member()) {
      json_.members.back().value_begin = begin;
      json_.members.back().value_size = written() - begin;
    }
    return true;
  }
  void put(char c) { *out_++ = c; }
  void copy(std::string_view bytes) {
    // A view into the text itself lies at or after the write position; where
    // no white space came before it, it is there already.
    if (out_ != bytes.data()) std::memmove(out_, bytes.data(), bytes.size());
    out_ += bytes.size();
  }
  // The text is read as one piece, so a string is a view into it with its
  // quotes just outside.
  void quoted(std::string_view raw) { copy(std::string_view(raw.data() - 1, raw.size() + 2)); }
  bool token(std::string_view text) {
    separate();
    const std::size_t begin = written();
    copy(text);
    return value_written(begin);
  }
  bool open(char c) {
    separate();
    if (depth_ == 0) root_is_object_ = c == '{';
    else if (top_level_member()) member_begin_ = written();
    put(c);
    ++depth_;
    comma_due_ = false;
    return true;
  }
  bool close(char c) {
    --depth_;
    put(c);
    return value_written(member_begin_);
  }

  CompactJson json_;
  char* out_ = nullptr;
  int depth_ = 0;  // containers open
  bool after_key_ = false;
  bool comma_due_ = false;
  bool root_is_object_ = false;
  std::size_t member_begin_ = 0;  // where the open top-level member's value began
};

RecordingRead read_fail(std::string message) {
  return {RecordingRead::Outcome::read_fail, std::move(message), {}};
}

}  // namespace

std::optional<CompactJson> compact_strict_json(std::string text) {
  return Compactor(std::move(text)).run().json;
}

RecordingRead read_recording_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return read_fail(file.error());
  // Its answer could reach the page only if most of it were white space
  // between tokens; such a file is refused unread rather than held whole.
  if (file->size() > webview::kMaxAnswerCharacters)
    return read_fail("the file is too large for the page: " + std::to_string(file->size()) +
                     " bytes, at most " + std::to_string(webview::kMaxAnswerCharacters));
  auto read = file->read(2 * kHeadroom);
  if (!read) return read_fail(read.error());
  // The UTF-8 check, the JSON check, the compaction and the top-level
  // members in one pass.
  Pass pass = Compactor(std::move(*read)).run();
  if (!pass.utf8) return read_fail("stream did not contain valid UTF-8");
  if (!pass.json) return {RecordingRead::Outcome::parse_fail, {}, {}};
  return {RecordingRead::Outcome::ok, {}, std::move(*pass.json)};
}

}  // namespace norvale::shell
