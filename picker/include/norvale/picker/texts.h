// The dialog's texts in its two languages, and the choice between them.
#pragma once

#include <string_view>

namespace norvale::picker {

struct PickerTexts {
  std::string_view name_first;
  std::string_view name_second;
  std::string_view heading;
  std::string_view standard_title;
  std::string_view standard_description;
  std::string_view lite_title;
  std::string_view lite_description;
  std::string_view remember_label;
};

inline constexpr PickerTexts ENGLISH_TEXTS{
    "Nor",
    "vale",
    "Select launch mode",
    "Standard Mode",
    "Desktop app \u00b7 Full features \u00b7 System proxy & certificates",
    "Lite Mode",
    "Opens in browser \u00b7 Less resource usage \u00b7 Lightweight",
    "Remember my choice",
};

inline constexpr PickerTexts CHINESE_TEXTS{
    "Nor",
    "vale",
    "\u9009\u62e9\u542f\u52a8\u6a21\u5f0f",
    "\u6807\u51c6\u6a21\u5f0f",
    "\u684c\u9762\u5e94\u7528 \u00b7 \u529f\u80fd\u5b8c\u6574 \u00b7 \u7cfb\u7edf\u4ee3\u7406\u4e0e\u8bc1\u4e66",
    "Lite \u6a21\u5f0f",
    "\u6d4f\u89c8\u5668\u6253\u5f00 \u00b7 \u8d44\u6e90\u5360\u7528\u66f4\u5c11 \u00b7 \u8f7b\u91cf\u4f7f\u7528",
    "\u8bb0\u4f4f\u9009\u62e9",
};

// The texts for `locale` (the --locale value, empty when not given). An empty
// locale falls back to LANG, and to LC_ALL only when LANG is unset or not
// UTF-8 (LANG wins over LC_ALL here, the reverse of the POSIX order).
const PickerTexts& choose_texts(std::string_view locale);

}  // namespace norvale::picker
