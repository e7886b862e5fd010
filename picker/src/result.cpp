#include "norvale/picker/result.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "norvale/common/fatal.h"
#include "norvale/common/io.h"
#include "norvale/common/json_text.h"

namespace norvale::picker {

namespace {

constexpr int kStopStatus = 101;

[[noreturn]] void stop(std::string_view message, const std::string& cause) {
  exit_with_message(std::string(message) + ": " + cause, kStopStatus);
}

// The directory part of `path`: everything before its last component, where a
// trailing "/" forms no component. Empty for a bare file name and for the root.
std::string directory_part(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};  // "" or only slashes
  std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return {};
  std::size_t dir_end = path.find_last_not_of('/', slash);
  if (dir_end == std::string::npos) return "/";
  return path.substr(0, dir_end + 1);
}

}  // namespace

ResultSlot::Guard ResultSlot::lock() { return Guard(*this); }

ResultSlot::Guard::Guard(ResultSlot& slot)
    : slot_(slot), lock_(slot.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {
  if (slot_.poisoned_) {
    lock_.unlock();
    exit_with_message("result lock", kStopStatus);
  }
}

ResultSlot::Guard::~Guard() {
  if (std::uncaught_exceptions() > exceptions_at_entry_) slot_.poisoned_ = true;
}

SharedPickerResult make_shared_result() { return std::make_shared<ResultSlot>(); }

void store_result(const SharedPickerResult& slot, PickerResult result) {
  auto guard = slot->lock();
  guard.value() = std::move(result);
}

PickerResult take_result(const SharedPickerResult& slot) {
  auto guard = slot->lock();
  std::optional<PickerResult> taken = std::move(guard.value());
  guard.value().reset();
  return taken ? std::move(*taken) : PickerResult::exit();
}

std::string serialize_result(const PickerResult& result) {
  if (std::holds_alternative<PickerResult::Exit>(result.value)) return R"({"action":"exit"})";
  const auto& select = std::get<PickerResult::Select>(result.value);
  return R"({"action":"select","mode":)" + json_string_literal(select.mode) + R"(,"rememberModeChoice":)" +
         (select.remember_mode_choice ? "true" : "false") + "}";
}

void write_result_file(const std::string& path, const PickerResult& result) {
  const std::string json = serialize_result(result);

  // Failures here are left to show up as the open's own error.
  if (std::string directory = directory_part(path); !directory.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
  }

  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) stop("write picker result file", errno_text(errno));
  if (Status written = write_all(fd, json); !written) {
    ::close(fd);
    stop("write picker result file", written.error());
  }
  // A failed close can be the first report of a failed write (NFS, quotas).
  if (::close(fd) != 0 && errno != EINTR) stop("write picker result file", errno_text(errno));
}

}  // namespace norvale::picker
