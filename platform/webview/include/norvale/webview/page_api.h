// The framework's global page API script, which an application's context lists
// first among its global API scripts.
//
// In a page it defines `window.__TRELLIS__`:
//   core.invoke(command, args = {})      -> Promise of the JSON answer; rejects
//                                           with the error text itself
//   event.listen(event, handler)         -> Promise of an unlisten function;
//                                           handler({event, id, payload})
//   event.once(event, handler)           -> the same, for one event
//   event.emit(event, payload)           -> Promise
//   event.emitTo(label, event, payload)  -> Promise
#pragma once

#include <string_view>

namespace norvale::webview {

std::string_view page_api_script();

// The name of the global object the script defines.
inline constexpr std::string_view kPageApiGlobal = "__TRELLIS__";

}  // namespace norvale::webview
