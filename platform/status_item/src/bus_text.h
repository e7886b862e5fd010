// Texts as D-Bus carries them.
#pragma once

#include <string>

namespace norvale::status_item {

// A text D-Bus can carry: cut at the first U+0000 (D-Bus strings cannot hold
// one) and with ill-formed bytes replaced.
std::string bus_text(const std::string& text);

}  // namespace norvale::status_item
