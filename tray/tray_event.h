// TrayEvent: norvale-tray's only output message, one compact JSON object per
// line on standard output, and `emit`, the one function that writes it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "norvale/common/result.h"

namespace norvale::tray {

// A tagged union; `value.index()` follows the order of the alternatives below.
// Build one with its alternative: `emit(TrayEvent{TrayEvent::Ack{cmd_id}})`.
struct TrayEvent {
  // Written once at the end of start-up: {"event":"ready"}
  struct Ready {};
  // A menu item that is not a check item was clicked.
  struct Click {
    std::string id;
  };
  // A check item was clicked; `checked` is its state after the click.
  struct Check {
    std::string id;
    bool checked = false;
  };
  // The tray icon was clicked; `button` is "left", "right" or "double".
  struct TrayClick {
    std::string button;
  };
  // A command was executed. `cmd_id` is left out of the line when absent.
  struct Ack {
    std::optional<std::string> cmd_id;
  };
  // A line or a command failed. `cmd_id` is left out of the line when absent.
  struct Error {
    std::optional<std::string> cmd_id;
    std::string message;
  };
  // Part of the protocol, never written by this program.
  struct Autostart {
    std::optional<std::string> cmd_id;
    bool enabled = false;
  };

  using Variant = std::variant<Ready, Click, Check, TrayClick, Ack, Error, Autostart>;
  Variant value;
};

// The compact JSON text of `event` without the line feed: "event" first, then
// the fields in declaration order. Bytes of a text that are not UTF-8 are
// written as U+FFFD, so every event has its line.
std::string serialize_event(const TrayEvent& event);

// Writes the event's line (text plus one line feed) to `fd` as one locked write.
Status write_event_line(int fd, const TrayEvent& event);

// Writes the event as one line on standard output. Safe to call from the main
// thread and the reader thread at once: each line goes out whole, under one
// process-wide lock, and has reached the pipe when emit returns (no buffering).
// A line that cannot be written ends the process with status 101 after a
// message on standard error, on whichever thread it happens: the core has
// closed its end, so no later event could reach it either.
void emit(const TrayEvent& event);

// Ends the process with `status` between two lines of standard output, from
// any thread, without waiting for a writer that is blocked on a line of which
// nothing is out yet. A line longer than PIPE_BUF that is partly out is
// finished first, which takes as long as the core takes to read it.
[[noreturn]] void end_process_between_lines(int status);

}  // namespace norvale::tray
