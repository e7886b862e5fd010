// The script that gives every core page its bridge object, window.norvaleShell.
#pragma once

#include <string>
#include <string_view>

namespace norvale::shell {

// "darwin" on macOS, "linux" here: the platform as Node.js names it.
std::string_view shell_platform();

// The page script with the core address, the platform and the bootstrap
// locale (NORVALE_LOCALE, "en" when unset) written in as JSON string literals.
std::string build_page_script();

}  // namespace norvale::shell
