// Where the core server is, and how page targets become addresses on it.
#pragma once

#include <string>
#include <string_view>

namespace norvale::shell {

// The core address from the environment, read anew at every call:
// NORVALE_CORE_URL trimmed and stripped of trailing "/" when anything is left,
// else "http://" + NORVALE_CORE_HOST (127.0.0.1) + ":" + NORVALE_CORE_PORT (9374).
// A variable whose value is not valid UTF-8 counts as unset.
std::string resolve_core_url();

// The URL text for a replay target: trimmed; kept when it begins with
// "http://" or "https://"; else appended to the core address (after a "/"
// unless it begins with one).
std::string replay_url_text(std::string_view target, std::string_view core_url);

// Percent-encodes every byte outside RFC 3986's unreserved set, with upper-case hex.
std::string percent_encode(std::string_view text);

// getenv that treats a value that is not valid UTF-8 as unset.
const char* utf8_env(const char* name);

}  // namespace norvale::shell
