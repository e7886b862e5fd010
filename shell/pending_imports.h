// The short-lived hand-over of recordings from the window that opened them to
// the replay page that shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "replay_payload.h"

namespace norvale::shell {

__extension__ using Uint128 = unsigned __int128;

inline constexpr std::chrono::seconds PENDING_IMPORT_TTL{600};

struct PendingImport {
  ReplayPayload payload;
  std::chrono::steady_clock::time_point created;
};

// The clocks a store reads; tests pass fakes.
struct PendingImportClocks {
  // Nanoseconds since 1970-01-01 UTC, or nothing while the wall clock reads before 1970.
  std::function<std::optional<Uint128>()> wall_nanoseconds;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
  static PendingImportClocks system();
};

class PendingImportStore {
 public:
  explicit PendingImportStore(PendingImportClocks clocks = PendingImportClocks::system());

  // Stores the payload under a fresh key "imp_<wall-clock nanoseconds>". Two
  // stores never share a key: when the number is taken (two stores in one
  // clock tick, or a clock before 1970, which gives 0), the next free number
  // is used, so no stored recording is ever replaced.
  std::string store(ReplayPayload payload);

  // Removes and returns the entry stored under exactly `key`, unless it expired.
  std::optional<ReplayPayload> take(const std::string& key);

  std::size_t size_for_test();

 private:
  void purge_pending_imports(std::chrono::steady_clock::time_point now);  // lock held

  PendingImportClocks clocks_;
  std::mutex mutex_;
  std::map<std::string, PendingImport> entries_;
};

// The process-wide store, created on first use.
PendingImportStore& pending_imports();
std::string store_pending_import(ReplayPayload payload);
std::optional<ReplayPayload> take_pending_import(const std::string& key);

// The answer of "replay:takePendingImport" that hands `payload` over, and
// how many characters it takes on its way to the page when that is more than
// the page can take.
std::string taken_import_answer(ReplayPayload payload);
std::optional<std::size_t> taken_import_answer_past_limit(const ReplayPayload& payload);

// Decimal digits of an unsigned 128-bit number.
std::string u128_decimal(Uint128 value);

}  // namespace norvale::shell
