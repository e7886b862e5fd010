// The one place where the framework's and its extensions' global page-API
// scripts are gathered for the context, in the order they must run.
#include "norvale/shell_config/app_context.h"

namespace norvale::shell_config {

std::vector<std::string_view> builtin_global_api_scripts() {
  std::vector<std::string_view> scripts;
  // In this order, once each exists: the framework's global page API, then the
  // page scripts of the clipboard, dialog and URL-opener extensions.
  return scripts;
}

}  // namespace norvale::shell_config
