// The origin under which the framework serves an application's built-in pages.
#pragma once

#include <string_view>

namespace norvale::webview {

// The framework is called Trellis; its own names (scheme, page API, commands) say so.
inline constexpr std::string_view kFrameworkName = "Trellis";

// Built-in pages are served from memory as trellis://localhost/<path>. A page
// whose URL has this scheme counts as the local origin in the admission check.
inline constexpr std::string_view kLocalScheme = "trellis";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOriginPrefix = "trellis://localhost";

}  // namespace norvale::webview
