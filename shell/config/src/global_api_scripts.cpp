// The one place where the framework's and its extensions' global page-API
// scripts are gathered for the context, in the order they must run. Each comes
// from the library that owns it; a build without that library leaves it out.
#include "norvale/shell_config/app_context.h"

#if NORVALE_SHELL_CONFIG_HAS_PAGE_API
#include "norvale/webview/page_api.h"
#endif
#if NORVALE_SHELL_CONFIG_HAS_EXTENSION_SCRIPTS
#include "norvale/webview/extensions.h"
#endif

namespace norvale::shell_config {

std::vector<std::string_view> builtin_global_api_scripts() {
  std::vector<std::string_view> scripts;
#if NORVALE_SHELL_CONFIG_HAS_PAGE_API
  scripts.push_back(webview::page_api_script());
#endif
#if NORVALE_SHELL_CONFIG_HAS_EXTENSION_SCRIPTS
  scripts.push_back(webview::clipboard_page_script());
  scripts.push_back(webview::dialog_page_script());
  scripts.push_back(webview::opener_page_script());
#endif
  return scripts;
}

}  // namespace norvale::shell_config
