// Loads the web-platform-tests JSON files shipped in the shared folder.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace norvale::url::test {

// The JSON parser refuses escaped lone surrogates, which the URL Pattern data uses
// on purpose; JavaScript turns them into U+FFFD when it makes a USV string, and so
// does this loader.
inline std::string replace_lone_surrogate_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto is_hex4 = [&](std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return -1;
      value = value * 16 + d;
    }
    return value;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // keeps "\\u" sequences that are escaped backslashes intact
      i += 2;
      continue;
    }
    int unit = is_hex4(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && is_hex4(i + 6) >= 0xDC00 && is_hex4(i + 6) <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline nlohmann::json load_conformance_json(const std::string& name) {
  std::ifstream file(std::string(NORVALE_CONFORMANCE_DIR) + "/wpt/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()), nullptr, false);
}

}  // namespace norvale::url::test
