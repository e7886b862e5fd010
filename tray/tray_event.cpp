#include "tray_event.h"

#include "norvale/common/json_text.h"

#include <unistd.h>

#include <mutex>

#include "norvale/common/fatal.h"
#include "norvale/common/io.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

// The JSON writer's escapes; the event is refused when a text is not UTF-8.
bool append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  append_json_string_literal(out, text);
  return true;
}

class EventWriter {
 public:
  explicit EventWriter(std::string_view name) {
    out_ = "{\"event\":\"";
    out_ += name;
    out_.push_back('"');
  }
  void text(std::string_view key, std::string_view value) {
    member(key);
    ok_ = append_json_string(out_, value) && ok_;
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void boolean(std::string_view key, bool value) {
    member(key);
    out_ += value ? "true" : "false";
  }
  std::optional<std::string> finish() && {
    if (!ok_) return std::nullopt;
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
  bool ok_ = true;
};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string> serialize_event(const TrayEvent& event) {
  return std::visit(
      Overloaded{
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
  std::optional<std::string> line = serialize_event(event);
  if (!line) return {};
  line->push_back('\n');
  const std::lock_guard<std::mutex> guard(stdout_lock());
  return write_all(fd, *line);
}

void emit(const TrayEvent& event) {
  Status written = write_event_line(STDOUT_FILENO, event);
  if (!written) {
    exit_with_message("failed printing to stdout: " + written.error(), 101);
  }
}

}  // namespace norvale::tray
