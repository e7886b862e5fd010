#include "run.h"

#include <unistd.h>

#include <string_view>
#include <variant>

#include "chord.h"
#include "command_line.h"
#include "fire_file.h"
#include "norvale/common/fatal.h"
#include "norvale/common/io.h"
#include "norvale/global_hotkey/hotkey_manager.h"

namespace norvale::hotkey {

namespace {

constexpr std::string_view log_prefix = "[norvale-os-hotkey] ";

std::string status_line(std::string_view what, std::string_view value) {
  std::string line(log_prefix);
  line += what;
  line += ": ";
  line += value;
  return line;
}

// Failures end the process at once, the chord still registered: the
// registration ends with the process anyway.
[[noreturn]] void stop(std::string_view what, std::string_view value, int status) {
  exit_with_message(status_line(what, value), status);
}

[[noreturn]] void listen_forever(global_hotkey::HotkeyManager& manager, std::uint32_t identity,
                                 const std::string& fire_path) {
  for (;;) {
    const Result<global_hotkey::HotkeyEvent> event = global_hotkey::next_hotkey_event(manager);
    if (!event || event->identity != identity) continue;
    write_fire_file(fire_path, format_unix_millis(unix_millis_now()));
  }
}

}  // namespace

int run_hotkey(const std::vector<std::string>& argv) {
  std::variant<Args, CommandLineExit> parsed = parse_command_line(argv);
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    (void)write_all(STDOUT_FILENO, exit->standard_output);
    (void)write_all(STDERR_FILENO, exit->standard_error);
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);

  const std::optional<Chord> chord = parse_chord(args.chord);
  if (!chord) stop("unsupported chord", args.chord, 1);

  // Once the display is gone no chord can fire again: the program says so and
  // ends, as when the service could not start.
  global_hotkey::on_display_lost(
      [](std::string_view display) { stop("display connection lost", display, 1); });

  Result<global_hotkey::HotkeyManagerPtr> manager = global_hotkey::create_hotkey_manager();
  if (!manager) stop("manager init failed", manager.error(), 1);

  const Result<std::uint32_t> identity = global_hotkey::register_chord(**manager, *chord);
  if (!identity) stop("register failed", identity.error(), 2);

  (void)write_all(STDERR_FILENO, status_line("listening", args.chord) + "\n");
  listen_forever(**manager, *identity, args.fire);
}

}  // namespace norvale::hotkey
