/*
 * Turns request arguments into strings. value_text keeps a JSON string as it stands and renders
 * any other value through json_text. import_key_arg takes a string, or an object's string member
 * key. The two replay builders put percent-encoded parameters after standalone_query on the
 * replay-session hash route.
 */
#include "channel_args.h"

#include "core_address.h"
#include "norvale/common/json_text.h"

namespace norvale::shell {

std::optional<std::string> value_text(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return json_text(*value);
}

std::optional<std::string> replay_id_text(const Json* value) { return value_text(value); }

std::optional<std::string> import_key_arg(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_object()) {
    auto key = value->find("key");
    if (key != value->end() && key->is_string()) return key->get<std::string>();
  }
  return std::nullopt;
}

std::string replay_target_for(const Json* options) {
  std::string id;
  std::string import_key;
  if (options != nullptr && options->is_object()) {
    auto id_member = options->find("id");
    // A numeric id such as 42 becomes "42"; an id whose text comes out empty is left out of the
    // target.
    if (id_member != options->end()) id = replay_id_text(&*id_member).value_or("");
    auto key_member = options->find("importKey");
    // A non-string importKey is dropped without error, which is stricter than the rule for id.
    if (key_member != options->end() && key_member->is_string()) import_key = key_member->get<std::string>();
  }
  std::string target = "/#/replay-session?";
  target += standalone_query();
  if (!id.empty()) target += "&id=" + percent_encode(id);
  if (!import_key.empty()) target += "&importKey=" + percent_encode(import_key);
  return target;
}

std::string import_replay_target(const std::string& import_key) {
  return std::string("/#/replay-session?") + standalone_query() + "&importKey=" + percent_encode(import_key);
}

}  // namespace norvale::shell
