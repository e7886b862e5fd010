/*
 * Holds the pure parsing and formatting steps of the command bridge. A page message is split into
 * its command name and argument text, or read as one part of a long message whose header numbers
 * are checked against each other. Long texts sent as later segments are put back into the parsed
 * arguments. Page URLs are sorted into the built-in origin or a remote one, and plugin command
 * names are split at their bar. ListenerRegistry is the only stateful piece: a listener list and
 * an id counter, whose targets feed event_delivery_script.
 */
#include "bridge.h"

#include <algorithm>
#include <charconv>

#include "norvale/common/json_text.h"
#include "norvale/webview/events.h"
#include "norvale/webview/local_origin.h"

namespace norvale::webview {

// Only ASCII letters, digits and -/:_ pass; an empty name fails.
bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

namespace detail {

Result<PageMessage> parse_page_message(std::string_view message) {
  // The name is JSON text without a raw line break, so the first "\n" ends it.
  auto newline = message.find('\n');
  if (newline == std::string_view::npos) return Error{"malformed page message"};
  // Parsing without exceptions yields a discarded value on bad JSON, which the string check then
  // rejects. args_text views into `message`, so the caller's buffer must outlive the result.
  nlohmann::json name = nlohmann::json::parse(message.substr(0, newline), nullptr, false);
  if (!name.is_string()) return Error{"malformed page message"};
  return PageMessage{name.get<std::string>(), message.substr(newline + 1)};
}

namespace {

// A decimal number that ends at `stop` or at the end of `text`; advances past it.
std::optional<std::uint64_t> number_before(std::string_view& text, char stop) {
  // With no `stop`, find gives npos and min clamps it to the end, so the number runs to the end of
  // `text`.
  const auto end = std::min(text.find(stop), text.size());
  std::uint64_t value = 0;
  const auto [last, error] = std::from_chars(text.data(), text.data() + end, value);
  // This rejects an empty field, a non-digit, trailing characters ("12x") and values past uint64,
  // which from_chars reports as out of range.
  if (end == 0 || error != std::errc() || last != text.data() + end) return std::nullopt;
  // This also skips the stop character; at the end of the text min keeps remove_prefix within
  // bounds.
  text.remove_prefix(std::min(end + 1, text.size()));
  return value;
}

}  // namespace

// For example, "#part 7 0 2 0 10,5\nabc" gives token 7, index 0, count 2, segment 0, lengths
// [10,5] and text "abc".
std::optional<PageMessagePart> parse_page_message_part(std::string_view message) {
  if (!message.starts_with(PageMessagePart::kPrefix)) return std::nullopt;
  const auto newline = message.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  std::string_view header =
      message.substr(PageMessagePart::kPrefix.size(), newline - PageMessagePart::kPrefix.size());
  PageMessagePart part;
  for (std::uint64_t* field : {&part.token, &part.index, &part.count, &part.segment}) {
    auto value = number_before(header, ' ');
    // An empty header after any of the four numbers means no lengths follow, and at least one is
    // required.
    if (!value || header.empty()) return std::nullopt;
    *field = *value;
  }
  while (!header.empty()) {
    // This is checked before number_before consumes the comma. A trailing comma ("10,") leaves the
    // header empty after a non-last length and fails.
    const bool last = header.find(',') == std::string_view::npos;
    auto length = number_before(header, ',');
    if (!length || (!last && header.empty())) return std::nullopt;
    part.lengths.push_back(*length);
  }
  // A count of 0 fails every index. The segment must name one of the listed lengths.
  if (part.index >= part.count || part.segment >= part.lengths.size()) return std::nullopt;
  part.text = message.substr(newline + 1);
  return part;
}

void put_long_texts(nlohmann::json& args, std::vector<std::string>& texts) {
  // The walk uses an explicit stack instead of recursion. Because elements are pushed and popped
  // from the back, siblings are visited last-to-first.
  std::vector<const nlohmann::json*> placed(texts.size(), nullptr);
  std::vector<nlohmann::json*> pending{&args};
  while (!pending.empty()) {
    nlohmann::json& value = *pending.back();
    pending.pop_back();
    if (value.is_array()) {
      for (auto& element : value) pending.push_back(&element);
      continue;
    }
    if (!value.is_object()) continue;
    // A marker is an object with exactly one member, whose 13-byte key starts with a NUL byte.
    if (value.size() == 1 && value.begin().key() == PageMessagePart::kTextMarker) {
      const nlohmann::json& index = *value.begin();
      // A marker whose value is not an unsigned number, or is out of range, stays as it is.
      if (index.is_number_unsigned() && index.get<std::uint64_t>() < texts.size()) {
        const auto n = index.get<std::size_t>();
        // The first marker reached in walk order takes the text by move. Later markers of the same
        // n copy from that first placement, since texts[n] is by then moved-from.
        value = placed[n] ? nlohmann::json(placed[n]->get_ref<const std::string&>())
                          : nlohmann::json(std::move(texts[n]));
        if (!placed[n]) placed[n] = &value;
        continue;
      }
    }
    for (auto& member : value) pending.push_back(&member);
  }
}

std::string invalid_arguments_text(std::string_view command, bool nested_too_deep) {
  std::string text = "invalid arguments of command " + std::string(command);
  // For example, command "open" gives "invalid arguments of command open: arrays and objects
  // nested more than N deep", with N being kMaxArgumentNesting.
  if (nested_too_deep)
    text += ": arrays and objects nested more than " + std::to_string(kMaxArgumentNesting) + " deep";
  return text;
}

Result<nlohmann::json> parse_command_arguments(std::string_view command, std::string_view args_text) {
  ArgumentReader reader(args_text.size());
  reader.read(args_text);
  auto args = reader.finish();
  // When finish yields nothing, the reader tells whether the nesting limit was the cause.
  if (!args) return Error{invalid_arguments_text(command, reader.nested_too_deep())};
  return std::move(*args);
}

PageOriginInfo page_origin_of(std::string_view uri) {
  PageOriginInfo info;
  auto parsed = url::Url::parse(uri);
  // A URI that does not parse is neither local nor remote.
  if (!parsed) return info;
  // Only the framework serves this scheme, and only under its own host.
  if (parsed->scheme() == kLocalScheme) {
    // The built-in scheme under any other host is not local and has no remote origin either.
    info.local = parsed->hostname() == kLocalHost;
    return info;
  }
  info.remote = std::move(*parsed);
  return info;
}

std::optional<PluginCommand> split_plugin_command(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
  auto rest = command.substr(prefix.size());
  // The split is at the first bar. "plugin:fs|a|b" gives area "fs" and name "a|b"; "plugin:fs"
  // gives an empty name.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string command_not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string invalid_event_name_text(std::string_view event) {
  return "invalid event name: " + std::string(event) +
         " (only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed)";
}

std::uint64_t ListenerRegistry::add(std::string label, std::string event, std::uint64_t handler_id) {
  // Ids start at 1 and rise with each add. Adding the same handler twice gives two distinct ids.
  auto id = next_id_++;
  listeners_.push_back(Listener{id, std::move(label), std::move(event), handler_id});
  return id;
}

bool ListenerRegistry::remove(std::string_view label, std::uint64_t event_id) {
  // Both the id and the page label must match, so another page's listener stays even when its id
  // is given.
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const Listener& l) { return l.event_id == event_id && l.label == label; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void ListenerRegistry::clear(std::string_view label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label; });
}

std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> ListenerRegistry::targets(
    std::string_view event, const std::optional<std::string>& only_label) const {
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> result;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (only_label && l.label != *only_label) continue;
    // std::map orders pages by label. Within a page the pairs are (event_id, handler_id) in
    // registration order.
    result[l.label].emplace_back(l.event_id, l.handler_id);
  }
  return result;
}

// For example, event "save", targets {(3,1),(4,2)} and payload {"x":1} give
// {"event":"save","targets":[[3,1],[4,2]],"payload":{"x":1}}. payload_json is inserted verbatim,
// so it must already be JSON text.
std::string event_delivery_script(std::string_view event,
                                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets,
                                  std::string_view payload_json) {
  std::string text = "{\"event\":";
  append_json_string_literal(text, event);
  text += ",\"targets\":[";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i) text += ',';
    text += '[' + std::to_string(targets[i].first) + ',' + std::to_string(targets[i].second) + ']';
  }
  text += "],\"payload\":";
  text += payload_json;
  text += '}';
  // The event text travels as one string literal; the page parses it once.
  return "window.__trellisDeliver && window.__trellisDeliver(" + json_string_literal(text) + ")";
}

// A string is the label itself. An object counts only with a string "label" member; anything else
// names no window.
std::optional<std::string> emit_target_label(const nlohmann::json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    auto it = target.find("label");
    if (it != target.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace norvale::webview
