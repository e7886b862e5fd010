#include "bridge.h"

#include <algorithm>

#include "norvale/webview/events.h"
#include "norvale/webview/local_origin.h"

namespace norvale::webview {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

namespace detail {

Result<PageMessage> parse_page_message(std::string_view message) {
  // The name is JSON text without a raw line break, so the first "\n" ends it.
  auto newline = message.find('\n');
  if (newline == std::string_view::npos) return Error{"malformed page message"};
  nlohmann::json name = nlohmann::json::parse(message.substr(0, newline), nullptr, false);
  if (!name.is_string()) return Error{"malformed page message"};
  return PageMessage{name.get<std::string>(), message.substr(newline + 1)};
}

namespace {

// True when the JSON text opens more than `limit` arrays and objects at once.
// Brackets inside strings do not count; the text need not be valid.
bool nests_deeper_than(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<nlohmann::json> parse_command_arguments(std::string_view command, std::string_view args_text) {
  const std::string invalid = "invalid arguments of command " + std::string(command);
  if (nests_deeper_than(args_text, kMaxArgumentNesting)) return Error{invalid};
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) return Error{invalid};
  return args;
}

PageOriginInfo page_origin_of(std::string_view uri) {
  PageOriginInfo info;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return info;
  // Only the framework serves this scheme, and only under its own host.
  if (parsed->scheme() == kLocalScheme) {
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
  auto id = next_id_++;
  listeners_.push_back(Listener{id, std::move(label), std::move(event), handler_id});
  return id;
}

bool ListenerRegistry::remove(std::string_view label, std::uint64_t event_id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.event_id == event_id && l.label == label;
  });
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
    result[l.label].emplace_back(l.event_id, l.handler_id);
  }
  return result;
}

std::string event_delivery_script(std::string_view event,
                                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& targets,
                                  std::string_view payload_json) {
  std::string text = "{\"event\":";
  text += nlohmann::json(std::string(event)).dump();
  text += ",\"targets\":[";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i) text += ',';
    text += '[' + std::to_string(targets[i].first) + ',' + std::to_string(targets[i].second) + ']';
  }
  text += "],\"payload\":";
  text += payload_json;
  text += '}';
  // The event text travels as one string literal; the page parses it once.
  return "window.__trellisDeliver && window.__trellisDeliver(" + nlohmann::json(text).dump() + ")";
}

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
