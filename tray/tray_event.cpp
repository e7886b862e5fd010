#include "tray_event.h"

#include "norvale/common/json_text.h"

#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <mutex>

#include "norvale/common/fatal.h"
#include "norvale/common/io.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

class EventWriter {
 public:
  explicit EventWriter(std::string_view name) {
    out_ = "{\"event\":\"";
    out_ += name;
    out_.push_back('"');
  }
  void text(std::string_view key, std::string_view value) {
    member(key);
    // Texts reach here from decoders and libraries as well as from the
    // core's own lines; the writer repairs bytes that are not UTF-8.
    append_json_string_literal(out_, value);
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void boolean(std::string_view key, bool value) {
    member(key);
    out_ += value ? "true" : "false";
  }
  std::string finish() && {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  void member(std::string_view key) {
    out_ += ",\"";
    out_ += key;
    out_ += "\":";
  }
  std::string out_;
};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Standard output's lock: held from a line's first byte to its line feed, so
// lines of the main and reader threads never interleave.
std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

// Whether part of a line may be out while the rest is not. A pipe takes a
// write of at most PIPE_BUF bytes whole or not at all, so a writer blocked on
// such a line (the core has stopped reading) has written none of it, and the
// process may end at once. Only a longer line can be caught half written.
class OutputGate {
 public:
  // False once the process is ending: the line is not to be started.
  bool begin_line(std::size_t length) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (ending_) return false;
    part_out_ = length > PIPE_BUF;
    return true;
  }

  void end_line() {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      part_out_ = false;
    }
    line_ended_.notify_all();
  }

  [[noreturn]] void end_process(int status) {
    std::unique_lock<std::mutex> guard(mutex_);
    ending_ = true;
    line_ended_.wait(guard, [this] { return !part_out_; });
    _exit(status);
  }

 private:
  std::mutex mutex_;
  std::condition_variable line_ended_;
  bool ending_ = false;
  bool part_out_ = false;
};

OutputGate& output_gate() {
  static OutputGate gate;
  return gate;
}

}  // namespace

std::string serialize_event(const TrayEvent& event) {
  return std::visit(Overloaded{
                        [](const TrayEvent::Ready&) { return EventWriter("ready").finish(); },
                        [](const TrayEvent::Click& e) {
                          EventWriter w("click");
                          w.text("id", e.id);
                          return std::move(w).finish();
                        },
                        [](const TrayEvent::Check& e) {
                          EventWriter w("check");
                          w.text("id", e.id);
                          w.boolean("checked", e.checked);
                          return std::move(w).finish();
                        },
                        [](const TrayEvent::TrayClick& e) {
                          EventWriter w("tray_click");
                          w.text("button", e.button);
                          return std::move(w).finish();
                        },
                        [](const TrayEvent::Ack& e) {
                          EventWriter w("ack");
                          w.optional_text("cmd_id", e.cmd_id);
                          return std::move(w).finish();
                        },
                        [](const TrayEvent::Error& e) {
                          EventWriter w("error");
                          w.optional_text("cmd_id", e.cmd_id);
                          w.text("message", e.message);
                          return std::move(w).finish();
                        },
                        [](const TrayEvent::Autostart& e) {
                          EventWriter w("autostart");
                          w.optional_text("cmd_id", e.cmd_id);
                          w.boolean("enabled", e.enabled);
                          return std::move(w).finish();
                        },
                    },
                    event.value);
}

Status write_event_line(int fd, const TrayEvent& event) {
  std::string line = serialize_event(event);
  line.push_back('\n');
  const std::lock_guard<std::mutex> guard(stdout_lock());
  // The process is ending between two lines; this one never starts.
  if (!output_gate().begin_line(line.size())) return {};
  Status written = write_all(fd, line);
  output_gate().end_line();
  return written;
}

void end_process_between_lines(int status) { output_gate().end_process(status); }

void emit(const TrayEvent& event) {
  Status written = write_event_line(STDOUT_FILENO, event);
  if (!written) {
    exit_with_message("failed printing to stdout: " + written.error(), 101);
  }
}

}  // namespace norvale::tray
