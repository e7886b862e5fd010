// The two forwarder threads: they wait on the native menu's click queue and on
// the status item's mouse-event queue and post what arrives to the main thread.
#pragma once

#include "app_event.h"

namespace norvale::tray {

// Each returns quietly when its queue closes or a post fails.
void forward_menu_events(EventLoopProxy proxy);
void forward_tray_events(EventLoopProxy proxy);

}  // namespace norvale::tray
