// The picker's answer, the slot the dialog leaves it in, and the result file.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace norvale::picker {

struct PickerResult {
  // The dialog ended without a choice.
  struct Exit {
    bool operator==(const Exit&) const = default;
  };
  // The user picked a launch mode: "full" or "light".
  struct Select {
    std::string mode;
    bool remember_mode_choice = false;
    bool operator==(const Select&) const = default;
  };

  std::variant<Exit, Select> value;

  static PickerResult exit() { return {Exit{}}; }
  static PickerResult select(std::string mode, bool remember_mode_choice) {
    return {Select{std::move(mode), remember_mode_choice}};
  }
  bool operator==(const PickerResult&) const = default;
};

// The slot behind SharedPickerResult. std::mutex cannot be poisoned, so the slot
// marks itself broken when a holder leaves by an exception; every later access
// then stops the program with "result lock".
class ResultSlot {
 public:
  class Guard;
  Guard lock();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PickerResult> value_;
};

class ResultSlot::Guard {
 public:
  Guard(ResultSlot& slot);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  std::optional<PickerResult>& value() { return slot_.value_; }

 private:
  ResultSlot& slot_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

using SharedPickerResult = std::shared_ptr<ResultSlot>;

SharedPickerResult make_shared_result();

// Replaces whatever the slot holds.
void store_result(const SharedPickerResult& slot, PickerResult result);

// Moves the value out, leaving the slot empty; Exit when it was empty.
PickerResult take_result(const SharedPickerResult& slot);

// The result file's exact bytes: one compact JSON object, no line break.
std::string serialize_result(const PickerResult& result);

// Writes the result file at `path` (any bytes, not necessarily UTF-8), creating
// missing directories first. Returns only on success: a failure stops the
// program with "write picker result file: <reason>" and status 101.
void write_result_file(const std::string& path, const PickerResult& result);

}  // namespace norvale::picker
