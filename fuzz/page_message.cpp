// The framework's decoding of a message from a page: the wire form
// "<command name as JSON text>\n<arguments as JSON>", the plugin command name,
// the arguments, and the window label an emit target names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge.h"

namespace detail = norvale::webview::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  auto parsed = detail::parse_page_message(message);
  if (!parsed) return 0;
  if (auto plugin = detail::split_plugin_command(parsed->command)) {
    if (plugin->area.size() + plugin->name.size() > parsed->command.size()) std::abort();
  }
  (void)detail::command_not_found_text(parsed->command);
  auto parsed_args = detail::parse_command_arguments(parsed->command, parsed->args_text);
  if (!parsed_args) return 0;
  const nlohmann::json& args = *parsed_args;
  (void)detail::emit_target_label(args);
  if (args.is_object()) {
    for (const char* key : {"target", "event", "payload"}) {
      if (auto it = args.find(key); it != args.end()) {
        (void)detail::emit_target_label(*it);
        if (it->is_string()) (void)detail::invalid_event_name_text(it->get<std::string>());
      }
    }
  }
  return 0;
}
