// The framework's decoding of a message from a page: the wire form
// "<command name as JSON text>\n<arguments as JSON>", the plugin command name,
// the arguments (read whole and in two pieces cut where the input says, which
// must give the same value), the window label an emit target names, the
// header of a message part and the long texts put into arguments; a pull of a
// big answer's piece; and the ASCII form an answer takes on its way to the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer_pieces.h"
#include "ascii_json.h"
#include "bridge.h"

namespace detail = norvale::webview::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  norvale::webview::AnswerPieces pieces;
  pieces.keep("[\"kept \xC3\xA9\"]");
  if (auto piece = pieces.piece(message); piece && *piece != R"(["kept \u00e9"])") std::abort();
  std::string ascii(message);
  norvale::webview::escape_non_ascii_json(ascii);
  for (unsigned char c : ascii)
    if (c >= 0x80) std::abort();

  if (auto part = detail::parse_page_message_part(message)) {
    if (part->index >= part->count || part->segment >= part->lengths.size()) std::abort();
  }

  auto parsed = detail::parse_page_message(message);
  if (!parsed) return 0;
  if (!parsed->args_text.empty()) {
    const std::size_t cut = static_cast<unsigned char>(parsed->args_text[0]) % (parsed->args_text.size() + 1);
    detail::ArgumentReader reader;
    reader.read(parsed->args_text.substr(0, cut));
    reader.read(parsed->args_text.substr(cut));
    auto in_pieces = reader.finish();
    auto whole = detail::parse_command_arguments(parsed->command, parsed->args_text);
    if (in_pieces.has_value() != whole.ok() || (in_pieces && in_pieces->dump() != whole->dump()))
      std::abort();
    // Why the arguments are refused does not depend on where the text was cut.
    if (!whole.ok() &&
        whole.error() != detail::invalid_arguments_text(parsed->command, reader.nested_too_deep()))
      std::abort();
    if (in_pieces) {
      std::vector<std::string> texts{"long", "text"};
      detail::put_long_texts(*in_pieces, texts);
    }
  }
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
