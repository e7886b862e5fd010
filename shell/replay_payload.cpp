#include "replay_payload.h"

#include "norvale/common/json_text.h"
#include "norvale/common/unicode.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace norvale::shell {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  return pos;
}

// Position just past the string that opens at `pos` (text[pos] == '"').
std::size_t skip_string(std::string_view text, std::size_t pos) {
  ++pos;
  for (;;) {
    const void* hit = std::memchr(text.data() + pos, '"', text.size() - pos);
    if (hit == nullptr) return text.size();
    std::size_t quote = static_cast<const char*>(hit) - text.data();
    std::size_t backslashes = 0;
    while (quote - backslashes > pos && text[quote - backslashes - 1] == '\\') ++backslashes;
    pos = quote + 1;
    if (backslashes % 2 == 0) return pos;
  }
}

// Position just past the value that starts at `pos`. The text is known to be
// valid JSON, so only strings and nesting need tracking.
std::size_t skip_value(std::string_view text, std::size_t pos) {
  int depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      pos = skip_string(text, pos);
      if (depth == 0) return pos;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // At depth 0 this closes the enclosing object: a number, true, false or
      // null that is the last member's value ends here.
      if (depth == 0) return pos;
      if (--depth == 0) return pos + 1;
    } else if (depth == 0 && (c == ',' || is_json_space(c))) {
      return pos;
    }
    ++pos;
  }
  return pos;
}

// A top-level member: its key as raw JSON text (quotes and escapes included)
// and its value's text. Keys are compared in decoded form.
struct Member {
  std::string key;  // decoded
  std::string_view value;
};

std::string decode_key(std::string_view raw) {
  // raw excludes the quotes. Fast path: nothing escaped.
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out.push_back(raw[i]);
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::size_t at) {
          unsigned v = 0;
          for (std::size_t k = 0; k < 4; ++k) {
            const char h = raw[at + k];
            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          return v;
        };
        char32_t cp = hex4(i + 1);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u') {
          const unsigned low = hex4(i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementCharacter;  // lone surrogate, as JSON.parse keeps
        append_utf8(out, cp);
        break;
      }
      default: out.push_back(e);  // '"', '\\', '/'
    }
  }
  return out;
}

std::vector<Member> top_level_members(std::string_view text, std::size_t open) {
  std::vector<Member> members;
  std::size_t pos = skip_space(text, open + 1);
  while (pos < text.size() && text[pos] == '"') {
    const std::size_t key_end = skip_string(text, pos);
    std::string key = decode_key(text.substr(pos + 1, key_end - pos - 2));
    pos = skip_space(text, key_end);
    pos = skip_space(text, pos + 1);  // past ':'
    const std::size_t value_end = skip_value(text, pos);
    members.push_back({std::move(key), text.substr(pos, value_end - pos)});
    pos = skip_space(text, value_end);
    if (pos < text.size() && text[pos] == ',') pos = skip_space(text, pos + 1);
  }
  // Sorted by key; among equal keys the last one written wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  std::vector<Member> unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().key == m.key) unique.back() = std::move(m);
    else unique.push_back(std::move(m));
  }
  return unique;
}

const Member* find_member(const std::vector<Member>& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &*it : nullptr;
}

bool is_array(std::string_view value) { return !value.empty() && value.front() == '['; }

std::string_view trim_json_space(std::string_view text) {
  std::size_t begin = skip_space(text, 0);
  std::size_t end = text.size();
  while (end > begin && is_json_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<ReplayPayload> normalize_replay_payload(std::string json) {
  const std::string_view value = trim_json_space(json);
  if (value.empty()) return std::nullopt;

  if (value.front() == '[') {
    static constexpr std::string_view kPrefix = R"({"console":[],"meta":{},"network":[],"rrweb":)";
    if (value.size() == json.size()) {
      // With the spare capacity a reader reserved, this shifts the text within
      // its buffer instead of copying it into a second one.
      json.insert(0, kPrefix);
      json.push_back('}');
      return ReplayPayload{std::move(json)};
    }
    std::string out;
    out.reserve(value.size() + kPrefix.size() + 1);
    out += kPrefix;
    out += value;
    out += '}';
    return ReplayPayload{std::move(out)};
  }
  if (value.front() != '{') return std::nullopt;

  std::vector<Member> members = top_level_members(value, 0);
  const Member* rrweb = find_member(members, "rrweb");
  std::string_view events_copy;
  if (rrweb == nullptr || !is_array(rrweb->value)) {
    const Member* events = find_member(members, "events");
    if (events == nullptr || !is_array(events->value)) return std::nullopt;
    events_copy = events->value;
  }

  // Room for the answer's wrapper too, so the replay page's answer is built
  // in place rather than by copying the recording once more.
  std::size_t size = 2 + events_copy.size() + 10 + 64;
  for (const auto& m : members) size += m.key.size() + m.value.size() + 8;
  std::string out;
  out.reserve(size);
  out.push_back('{');
  bool rrweb_written = false;
  auto write_member = [&](std::string_view key, std::string_view member_value) {
    if (out.size() > 1) out.push_back(',');
    append_json_string_literal(out, key);
    out.push_back(':');
    out += member_value;
  };
  for (const auto& m : members) {
    if (!events_copy.empty() && !rrweb_written && m.key >= std::string_view("rrweb")) {
      write_member("rrweb", events_copy);
      rrweb_written = true;
      if (m.key == "rrweb") continue;
    }
    write_member(m.key, m.value);
  }
  if (!events_copy.empty() && !rrweb_written) write_member("rrweb", events_copy);
  out.push_back('}');
  return ReplayPayload{std::move(out)};
}

}  // namespace norvale::shell
