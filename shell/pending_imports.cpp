/*
 * Holds recordings briefly between the window that opened them and the page that claims them. Keys
 * come from the wall clock, and entries expire by monotonic age. store and take both purge expired
 * entries under the mutex before acting, so no timer is needed. take removes what it finds, so
 * each key yields its payload at most once.
 */
#include "pending_imports.h"

#include <algorithm>
#include <string_view>

#include "norvale/webview/command.h"

namespace norvale::shell {

// The zero case is handled up front because the loop would produce no digits; for example, 1205 is
// built as "5021" and then reversed.
std::string u128_decimal(Uint128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

PendingImportClocks PendingImportClocks::system() {
  return {
      []() -> std::optional<Uint128> {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // A time before 1970 gives nullopt, and store then starts probing from 0.
        if (now.tv_sec < 0) return std::nullopt;
        return static_cast<Uint128>(now.tv_sec) * 1000000000u + static_cast<Uint128>(now.tv_nsec);
      },
      [] { return std::chrono::steady_clock::now(); },
  };
}

PendingImportStore::PendingImportStore(PendingImportClocks clocks) : clocks_(std::move(clocks)) {}

void PendingImportStore::purge_pending_imports(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) {
    // A negative age is clamped to zero, so an entry that appears newer than `now` is kept.
    const auto age = std::max(now - entry.second.created, std::chrono::steady_clock::duration{0});
    return age >= PENDING_IMPORT_TTL;
  });
}

std::string PendingImportStore::store(ReplayPayload payload) {
  Uint128 number = clocks_.wall_nanoseconds().value_or(0);
  std::string key;
  {
    std::lock_guard lock(mutex_);
    const auto now = clocks_.monotonic_now();
    purge_pending_imports(now);
    // When a key is taken, the next number is tried, for example imp_1000 and then imp_1001.
    for (;; ++number) {
      key = "imp_" + u128_decimal(number);
      if (!entries_.contains(key)) break;
    }
    entries_.emplace(key, PendingImport{std::move(payload), now});
  }
  return key;
}

std::optional<ReplayPayload> PendingImportStore::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  purge_pending_imports(clocks_.monotonic_now());
  // extract unlinks the node, so the payload moves out without a copy.
  auto node = entries_.extract(key);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped().payload);
}

std::size_t PendingImportStore::size_for_test() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

PendingImportStore& pending_imports() {
  static PendingImportStore store;  // thread-safe first-use initialisation
  return store;
}

std::string store_pending_import(ReplayPayload payload) {
  return pending_imports().store(std::move(payload));
}

std::optional<ReplayPayload> take_pending_import(const std::string& key) {
  return pending_imports().take(key);
}

namespace {
constexpr std::string_view kTakenImportHead = R"({"ok":true,"payload":)";
constexpr std::string_view kTakenImportTail = "}";
}  // namespace

std::string taken_import_answer(ReplayPayload payload) {
  // The reader's spare capacity makes the wrapping shift the recording
  // within its buffer instead of copying it into a second one.
  std::string text = std::move(payload.json);
  // For example, {"rrweb":[]} becomes {"ok":true,"payload":{"rrweb":[]}}.
  text.insert(0, kTakenImportHead);
  text += kTakenImportTail;
  return text;
}

std::optional<std::size_t> taken_import_answer_past_limit(const ReplayPayload& payload) {
  // The wrapper's characters are counted in, so the check measures exactly what
  // taken_import_answer produces.
  return webview::answer_past_limit(payload.json, kTakenImportHead.size() + kTakenImportTail.size());
}

}  // namespace norvale::shell
