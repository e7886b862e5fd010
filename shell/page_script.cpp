#include "page_script.h"

#include "core_address.h"
#include "json_text.h"
#include "norvale/webview/local_origin.h"

extern "C" const unsigned char norvale_page_script_js[];
extern "C" const unsigned long norvale_page_script_js_size;

namespace norvale::shell {

namespace {
void replace_placeholder(std::string& script, std::string_view placeholder,
                         std::string_view value) {
  const auto at = script.find(placeholder);
  if (at != std::string::npos) script.replace(at, placeholder.size(), value);
}
}  // namespace

std::string_view shell_platform() {
#ifdef __APPLE__
  return "darwin";
#else
  return "linux";
#endif
}

std::string build_page_script() {
  std::string script(reinterpret_cast<const char*>(norvale_page_script_js),
                     norvale_page_script_js_size);
  const char* locale = utf8_env("NORVALE_LOCALE");
  // Each value placeholder is the right-hand side of one declaration, so the
  // first occurrence with its ";" is the one to fill.
  replace_placeholder(script, "__NORVALE_CORE_URL__;", json_string_literal(resolve_core_url()) + ";");
  replace_placeholder(script, "__NORVALE_PLATFORM__;", json_string_literal(shell_platform()) + ";");
  replace_placeholder(script, "__NORVALE_LOCALE__;", json_string_literal(locale ? locale : "en") + ";");
  replace_placeholder(script, "__FRAMEWORK_NAME__", json_string_literal(webview::kFrameworkName));
  return script;
}

}  // namespace norvale::shell
