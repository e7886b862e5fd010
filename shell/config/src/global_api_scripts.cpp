// The one place where the framework's and its extensions' global page-API
// scripts are gathered for the context, in the order they must run. Each comes
// from the library that owns it.
#include "norvale/shell_config/app_context.h"
#include "norvale/webview_extensions/extensions.h"
#include "norvale/webview/page_api.h"

namespace norvale::shell_config {

std::vector<std::string_view> builtin_global_api_scripts() {
  return {webview::page_api_script(), webview_extensions::clipboard_page_script(),
          webview_extensions::dialog_page_script(), webview_extensions::opener_page_script()};
}

}  // namespace norvale::shell_config
