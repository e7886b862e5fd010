// Events to pages: names, and the text a refused name gives.
#pragma once

#include <string_view>

namespace norvale::webview {

// Event names hold only ASCII letters, digits, "-", "/", ":" and "_", and are not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace norvale::webview
