#include "page_script.h"

#include <vector>

#include "core_address.h"
#include "norvale/common/json_text.h"
#include "norvale/common/embedded_file.h"
#include "norvale/webview/local_origin.h"

NORVALE_EMBEDDED_FILE(norvale_page_script_js);

namespace norvale::shell {

namespace {

struct Placeholder {
  std::string_view name;
  std::string value;
};

// One pass over the script: text that a value brings in is never looked at
// again, so a value may itself contain a placeholder's name.
std::string fill_placeholders(std::string_view script, const std::vector<Placeholder>& placeholders) {
  std::string out;
  out.reserve(script.size());
  std::size_t pos = 0;
  while (pos < script.size()) {
    std::size_t next = std::string_view::npos;
    const Placeholder* found = nullptr;
    for (const auto& placeholder : placeholders) {
      const std::size_t at = script.find(placeholder.name, pos);
      if (at < next) {
        next = at;
        found = &placeholder;
      }
    }
    if (found == nullptr) break;
    out.append(script.substr(pos, next - pos)).append(found->value);
    pos = next + found->name.size();
  }
  out.append(script.substr(pos));
  return out;
}

}  // namespace

std::string_view shell_platform() { return "linux"; }

std::string build_page_script() {
  const std::string_view script(reinterpret_cast<const char*>(norvale_page_script_js),
                                norvale_page_script_js_size);
  const char* locale = utf8_env("NORVALE_LOCALE");
  // Each value placeholder is the right-hand side of one declaration, ";"
  // included: the script also sets the global of the same name.
  return fill_placeholders(script,
                           {{"__NORVALE_CORE_URL__;", json_string_literal(resolve_core_url()) + ";"},
                            {"__NORVALE_PLATFORM__;", json_string_literal(shell_platform()) + ";"},
                            {"__NORVALE_LOCALE__;", json_string_literal(locale ? locale : "en") + ";"},
                            {"__FRAMEWORK_NAME__", json_string_literal(webview::kFrameworkName)}});
}

}  // namespace norvale::shell
