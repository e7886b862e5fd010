/*
 * Checks the dialog's fixed English and Chinese wording, and the rule by which choose_texts picks
 * one of the two sets from a locale option and the LANG and LC_ALL variables. Each locale case
 * sets or unsets both variables before its call, so no case depends on the starting environment or
 * on the cases before it.
 */
#include "norvale/picker/texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace norvale::picker {
namespace {

TEST(PickerTexts, HoldTheDialogsWordsInBothLanguages) {
  EXPECT_EQ(ENGLISH_TEXTS.heading, "Select launch mode");
  EXPECT_EQ(ENGLISH_TEXTS.standard_description, "Desktop app · Full features · System proxy & certificates");
  EXPECT_EQ(ENGLISH_TEXTS.lite_description, "Opens in browser · Less resource usage · Lightweight");
  EXPECT_EQ(ENGLISH_TEXTS.remember_label, "Remember my choice");
  EXPECT_EQ(CHINESE_TEXTS.heading, "选择启动模式");
  EXPECT_EQ(CHINESE_TEXTS.standard_title, "标准模式");
  EXPECT_EQ(CHINESE_TEXTS.standard_description, "桌面应用 · 功能完整 · 系统代理与证书");
  EXPECT_EQ(CHINESE_TEXTS.lite_title, "Lite 模式");
  EXPECT_EQ(CHINESE_TEXTS.lite_description, "浏览器打开 · 资源占用更少 · 轻量使用");
  EXPECT_EQ(CHINESE_TEXTS.remember_label, "记住选择");
  // Both sets split the name into the same two parts.
  for (const PickerTexts* texts : {&ENGLISH_TEXTS, &CHINESE_TEXTS}) {
    EXPECT_EQ(texts->name_first, "Nor");
    EXPECT_EQ(texts->name_second, "vale");
  }
}

struct LocaleCase {
  const char* name;
  std::string locale;
  // An empty optional means the variable is unset. An empty string means it is set but empty, and
  // the cases treat these two differently.
  std::optional<std::string> lang;
  std::optional<std::string> lc_all;
  bool chinese;
};

void set_or_unset(const char* variable, const std::optional<std::string>& value) {
  if (value) {
    // The last argument, 1, overwrites any value left by the previous case.
    setenv(variable, value->c_str(), 1);
  } else {
    unsetenv(variable);
  }
}

TEST(ChooseTexts, FollowsTheLocaleThenLangThenLcAll) {
  const std::string zh_env = "zh_CN.UTF-8";
  // As the expectations read, a non-empty option decides on its own, even when it is only blanks.
  // It picks Chinese only when it starts with zh once blanks, the ideographic space included, are
  // trimmed and case is ignored. With an empty option, a set LANG that is valid UTF-8 decides,
  // even when it is empty. LC_ALL is read only when LANG is unset or not UTF-8.
  const LocaleCase cases[] = {
      {"option zh-CN", "zh-CN", std::nullopt, std::nullopt, true},
      {"option in mixed case with underscore", "ZH_cn", std::nullopt, std::nullopt, true},
      {"option with blanks around", "  zh  ", std::nullopt, std::nullopt, true},
      {"traditional Chinese tag", "zh-Hant-TW", std::nullopt, std::nullopt, true},
      {"ideographic space before zh", "\u3000zh", std::nullopt, std::nullopt, true},
      {"a single z", "z", zh_env, zh_env, false},
      {"option en ignores the environment", "en", zh_env, zh_env, false},
      {"blank option is not empty, so no environment", "   ", zh_env, zh_env, false},
      {"nothing anywhere", "", std::nullopt, std::nullopt, false},
      {"LANG unset, LC_ALL Chinese", "", std::nullopt, zh_env, true},
      {"empty LANG counts as set", "", "", zh_env, false},
      {"LANG wins over LC_ALL", "", "en_US.UTF-8", zh_env, false},
      {"LANG Chinese", "", zh_env, "en_US.UTF-8", true},
      {"LANG not UTF-8 is skipped", "", "zh\xff", "en_US.UTF-8", false},
      {"LANG not UTF-8, LC_ALL decides", "", "en\xff", zh_env, true},
      {"tag starting with zh only after the second byte", "", "xzh", std::nullopt, false},
  };
  for (const LocaleCase& c : cases) {
    set_or_unset("LANG", c.lang);
    set_or_unset("LC_ALL", c.lc_all);
    const PickerTexts& chosen = choose_texts(c.locale);
    // Addresses are compared, so choose_texts must return one of the two shared sets itself, not a
    // copy.
    EXPECT_EQ(&chosen, c.chinese ? &CHINESE_TEXTS : &ENGLISH_TEXTS) << c.name;
  }
}

}  // namespace
}  // namespace norvale::picker
