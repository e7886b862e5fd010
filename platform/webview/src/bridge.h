// Pure pieces of the command bridge: the wire form of a page message, origins,
// command names, event listeners of pages and the delivery of events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "argument_reader.h"
#include "norvale/common/result.h"
#include "norvale/url/url.h"
#include "norvale/webview/context.h"

namespace norvale::webview::detail {

// A page message is "<command name as a JSON string>\n<arguments as JSON>".
struct PageMessage {
  std::string command;
  std::string_view args_text;
};
Result<PageMessage> parse_page_message(std::string_view message);

// A long page message comes in parts, in order, each
// "#part <token> <index> <count> <segment> <lengths>\n<text>": segment 0 is
// the message's own text, segments 1, 2, ... are the long texts the page API
// took out of its arguments, whose places the arguments mark with
// {"\u0000trellis:text": n} (n counting from 0 for segment 1). Each part holds
// a piece of one segment, cut between characters; `lengths` are the segments'
// lengths in UTF-16 code units, comma-separated. The reply to the last part
// answers the command; the others are answered once their text has been read.
struct PageMessagePart {
  static constexpr std::string_view kPrefix = "#part ";
  static constexpr std::string_view kTextMarker = std::string_view("\0trellis:text", 13);
  std::uint64_t token = 0;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  std::uint64_t segment = 0;
  std::vector<std::uint64_t> lengths;
  std::string_view text;
  bool last() const { return index + 1 == count; }
};
// Nothing when `message` is not such a part (or its numbers do not fit together).
std::optional<PageMessagePart> parse_page_message_part(std::string_view message);

// Puts each long text where `args` marks its place (a marker naming no text
// stays as it is). A text marked twice is copied to its second place.
void put_long_texts(nlohmann::json& args, std::vector<std::string>& texts);

// The arguments of an admitted command (read as argument_reader.h says), or
// invalid_arguments_text when they are no such JSON value.
Result<nlohmann::json> parse_command_arguments(std::string_view command, std::string_view args_text);
// With `nested_too_deep`, the text names the nesting limit that was passed.
std::string invalid_arguments_text(std::string_view command, bool nested_too_deep = false);

// Where a webview's page comes from, worked out once per URL change.
struct PageOriginInfo {
  bool local = false;
  std::optional<url::Url> remote;  // set when the URL parses and is not local
  PageOrigin view() const { return PageOrigin{local, remote ? &*remote : nullptr}; }
};
PageOriginInfo page_origin_of(std::string_view uri);

// "plugin:<area>|<name>" -> {area, name}; nothing for other names.
struct PluginCommand {
  std::string_view area;
  std::string_view name;
};
std::optional<PluginCommand> split_plugin_command(std::string_view command);
std::string command_not_found_text(std::string_view command);
std::string invalid_event_name_text(std::string_view event);

// Which page listens to what. Ids are unique per process.
class ListenerRegistry {
 public:
  struct Listener {
    std::uint64_t event_id;
    std::string label;  // the webview
    std::string event;
    std::uint64_t handler_id;  // the page's own handler number
  };
  std::uint64_t add(std::string label, std::string event, std::uint64_t handler_id);
  // Removes the listener with `event_id` from the page `label`; false when none.
  bool remove(std::string_view label, std::uint64_t event_id);
  void clear(std::string_view label);
  // Listeners of `event`, grouped by page, in registration order; only the
  // page `only_label` when given.
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> targets(
      std::string_view event, const std::optional<std::string>& only_label) const;
  std::size_t size() const { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

// The script that hands one event to a page's listeners (run in the framework's world).
std::string event_delivery_script(std::string_view event,
                                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets,
                                  std::string_view payload_json);

// The window label an "emit_to" target names: a label text, or an object with "label".
std::optional<std::string> emit_target_label(const nlohmann::json& target);

}  // namespace norvale::webview::detail
