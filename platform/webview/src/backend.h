// The one native backend this build has (GTK 3 + WebKitGTK).
#pragma once

#include <memory>

#include "app_core.h"

namespace norvale::webview::detail {

// Initialises the toolkit on the calling thread; fails when there is no display.
Result<std::unique_ptr<AppBackend>> make_native_backend(const std::shared_ptr<AppCore>& core);

}  // namespace norvale::webview::detail
