#include "command_reader.h"

#include <unistd.h>

#include "command_record.h"
#include "norvale/common/unicode.h"
#include "tray_event.h"

namespace norvale::tray {

std::optional<std::string> read_line_unlocked(std::FILE* in, std::string& buffer) {
  buffer.clear();
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (c == '\n') {
      if (!buffer.empty() && buffer.back() == '\r') buffer.pop_back();
      return buffer;
    }
    buffer.push_back(static_cast<char>(c));
  }
  // A read error ends input even after part of a line; a last line without a
  // line feed is a line.
  if (std::ferror(in) || buffer.empty()) return std::nullopt;
  return buffer;
}

void read_commands(EventLoopProxy proxy) {
  // A pipe fills in 64 KiB pieces; stdio's default buffer would read it 4 KiB
  // at a time.
  std::setvbuf(stdin, nullptr, _IOFBF, 1 << 16);
  flockfile(stdin);
  std::string buffer;
  while (true) {
    std::optional<std::string> line = read_line_unlocked(stdin, buffer);
    if (!line || !is_valid_utf8(*line)) end_process_between_lines(0);
    if (trim_unicode_white_space(*line).empty()) continue;

    Result<BunCommand> command = BunCommand::deserialize(*line);
    if (!command) {
      emit(TrayEvent{TrayEvent::Error{std::nullopt, "JSON parse error: " + command.error()}});
      continue;
    }
    std::optional<std::string> cmd_id = command->cmd_id;
    Result<ProcessedCommand> processed = preprocess(std::move(*command));
    if (!processed) {
      emit(TrayEvent{TrayEvent::Error{std::move(cmd_id), processed.error()}});
      continue;
    }
    if (!proxy.send_event(AppEvent{AppEvent::Command{std::move(cmd_id), std::move(*processed)}})) {
      end_process_between_lines(0);
    }
  }
}

}  // namespace norvale::tray
