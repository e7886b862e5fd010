#include "replay_payload.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "norvale/common/json_text.h"

namespace norvale::shell {

namespace {

struct Member {
  std::string_view key;
  std::string_view value;
};

// The top level's members sorted by key; among equal keys the last one
// written wins, as JSON.parse has it.
std::vector<Member> sorted_members(const CompactJson& json) {
  std::vector<Member> members;
  members.reserve(json.members.size());
  for (const auto& m : json.members) members.push_back({m.key, json.value_of(m)});
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  std::vector<Member> unique;
  unique.reserve(members.size());
  for (const auto& m : members) {
    if (!unique.empty() && unique.back().key == m.key) unique.back() = m;
    else unique.push_back(m);
  }
  return unique;
}

const Member* find_member(const std::vector<Member>& members, std::string_view key) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &*it : nullptr;
}

bool is_array(std::string_view value) { return !value.empty() && value.front() == '['; }

}  // namespace

std::optional<ReplayPayload> normalize_replay_payload(CompactJson json) {
  std::string& value = json.text;
  if (value.empty()) return std::nullopt;

  if (value.front() == '[') {
    // With the spare capacity a reader reserved, this shifts the text within
    // its buffer instead of copying it into a second one.
    value.insert(0, R"({"console":[],"meta":{},"network":[],"rrweb":)");
    value.push_back('}');
    return ReplayPayload{std::move(value)};
  }
  if (value.front() != '{') return std::nullopt;

  const std::vector<Member> members = sorted_members(json);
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
