// The one native backend this build has (GTK 3 + WebKitGTK).
#pragma once

#include <memory>

#include "app_core.h"

namespace norvale::webview::detail {

// Initialises the toolkit on the calling thread; fails when there is no display.
Result<std::unique_ptr<AppBackend>> make_native_backend(const std::shared_ptr<AppCore>& core);

// Records the calling thread as the main thread.
void mark_main_thread();

}  // namespace norvale::webview::detail
