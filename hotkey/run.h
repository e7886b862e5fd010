// norvale-os-hotkey from start to the endless event loop.
#pragma once

#include <string>
#include <vector>

namespace norvale::hotkey {

// Parses the command line, registers the chord, reports one status line and
// rewrites the fire file at every press and release. Returns only the exit
// status of a run that ends before listening (help, usage error, failure).
int run_hotkey(const std::vector<std::string>& argv);

}  // namespace norvale::hotkey
