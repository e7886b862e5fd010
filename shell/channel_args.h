// Reading the arguments that pages pass with their requests.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace norvale::shell {

using Json = nlohmann::json;

// A text as it stands; any other value as its compact JSON; nothing when absent.
std::optional<std::string> value_text(const Json* value);
// The same rule, for the `id` of a replay target.
std::optional<std::string> replay_id_text(const Json* value);
// A text, or an object's text member `key`; anything else gives nothing.
std::optional<std::string> import_key_arg(const Json* value);
inline constexpr const char* standalone_query() { return "standalone=1"; }

// "/#/replay-session?standalone=1[&id=...][&importKey=...]" from the
// argument of "app:openReplayWindow".
std::string replay_target_for(const Json* options);
// The target that opens a stored import.
std::string import_replay_target(const std::string& import_key);

}  // namespace norvale::shell
