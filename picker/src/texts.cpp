#include "norvale/picker/texts.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "norvale/common/unicode.h"

namespace norvale::picker {

namespace {

std::optional<std::string_view> utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

bool names_chinese(std::string_view tag) {
  std::string_view trimmed = trim_unicode_white_space(tag);
  // Only the first two characters decide, and nothing outside ASCII lower-cases
  // to "z" or "h", so ASCII lower-casing is enough (and "_" never matters).
  if (trimmed.size() < 2) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(trimmed[0]) == 'z' && lower(trimmed[1]) == 'h';
}

}  // namespace

const PickerTexts& choose_texts(std::string_view locale) {
  std::string_view tag = locale;
  if (locale.empty()) {
    if (auto lang = utf8_variable("LANG")) {
      tag = *lang;
    } else if (auto all = utf8_variable("LC_ALL")) {
      tag = *all;
    }
  }
  return names_chinese(tag) ? CHINESE_TEXTS : ENGLISH_TEXTS;
}

}  // namespace norvale::picker
