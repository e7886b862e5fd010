/*
 * Finds the core server's base URL from environment variables and turns page targets into URLs on
 * it. utf8_env is the one gate for every variable read here, so a value that is not valid UTF-8
 * falls back like an unset one.
 */
#include "core_address.h"

#include <cstdlib>

#include "norvale/common/unicode.h"

namespace norvale::shell {

const char* utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return nullptr;
  return value;
}

std::string resolve_core_url() {
  if (const char* configured = utf8_env("NORVALE_CORE_URL")) {
    std::string_view text = trim_unicode_white_space(configured);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (!text.empty()) return std::string(text);
  }
  const char* host = utf8_env("NORVALE_CORE_HOST");
  const char* port = utf8_env("NORVALE_CORE_PORT");
  std::string address = "http://";
  // Host and port go in verbatim, with no trimming or checking.
  address += host ? host : "127.0.0.1";
  address += ':';
  address += port ? port : "9374";
  return address;
}

std::string replay_url_text(std::string_view target, std::string_view core_url) {
  target = trim_unicode_white_space(target);
  if (target.starts_with("http://") || target.starts_with("https://")) return std::string(target);
  std::string text(core_url);
  if (!target.starts_with('/')) text += '/';
  text += target;
  return text;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High nibble first, so a space (0x20) becomes "%20".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace norvale::shell
