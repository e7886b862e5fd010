// How an application presents itself on a desktop that has a dock and one menu
// bar for all applications: with a dock icon and the menu bar (Regular), in the
// background (Accessory), or not at all (Prohibited). Linux desktops have no
// such setting: every program accepts it and does nothing.
#pragma once

namespace norvale::event_loop {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

}  // namespace norvale::event_loop
