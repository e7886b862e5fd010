/*
 * Tests build_page_script, which reads NORVALE_CORE_URL and NORVALE_LOCALE from the environment
 * and fills them into a script that pages run. The observe helper writes that script to a file of
 * its own, runs it under Node with a harness that fakes the framework API, and parses the JSON the
 * harness prints. The tests then compare members of that JSON. Because the values come from the
 * environment, each test sets the variables first and unsets them at the end.
 */
#include "page_script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "norvale/test_support/child_process.h"

namespace norvale::shell {
namespace {

using nlohmann::json;

// What a page sees when the script runs in Node with a fake framework API.
json observe(const std::string& script) {
  // One file a process: the cases of this file run in parallel.
  const std::string path =
      std::string(NORVALE_BINARY_DIR) + "/page_script_under_test_" + std::to_string(getpid()) + ".js";
  // The temporary ofstream is flushed and closed at the end of this statement, before Node opens
  // the file.
  std::ofstream(path) << script;
  test::ChildProcess node(
      {.argv = {"/usr/bin/node", std::string(NORVALE_SOURCE_DIR) + "/shell/tests/page_script_harness.js",
                path}});
  auto exit = node.wait(std::chrono::seconds(20));
  // The file is removed whether or not Node succeeded; a failed run is reported with Node's
  // stderr.
  std::remove(path.c_str());
  EXPECT_TRUE(exit && exit->exited && exit->status == 0) << node.stderr_text();
  return json::parse(node.stdout_text());
}

TEST(PageScript, BridgeBehavesAsPagesExpect) {
  // The URL is given with a trailing slash and expected without one. The locale holds a quote, a
  // backslash and a closing script tag, and must reach the page unchanged.
  setenv("NORVALE_CORE_URL", "http://127.0.0.1:9400/", 1);
  setenv("NORVALE_LOCALE", "zh\"\\</script>", 1);
  const json seen = observe(build_page_script());
  ASSERT_FALSE(seen.contains("failure")) << seen.dump();

  // The members are compared as one array, so their order is checked too.
  EXPECT_EQ(seen["members"],
            json::parse(R"(["coreUrl","platform","bootstrapLocale","invoke","send","on","once"])"));
  EXPECT_EQ(seen["values"], json::parse(R"(["http://127.0.0.1:9400","linux","zh\"\\</script>"])"));
  EXPECT_EQ(seen["globals"], json::parse(R"(["http://127.0.0.1:9400",true])"));
  EXPECT_TRUE(seen["secondRunKeptReplacement"].get<bool>());

  EXPECT_EQ(seen["answer"], "answer");
  EXPECT_EQ(seen["sent"], json::parse(R"([
      {"command":"shell_invoke","args":{"channel":"app:getVersion","args":[]}},
      {"command":"shell_invoke","args":{"channel":"a:b","args":[1,{"x":2},[3]]}}])"));

  // Unsubscribing before the registration completed still removes the
  // listener; once fires once; callbacks get only the payload.
  EXPECT_EQ(seen["seen"], json::parse(R"([["about",[]],["once","first"]])"));
  EXPECT_EQ(seen["unlistened"], json::parse(R"(["shell:menu:early","shell:menu:once"])"));

  EXPECT_EQ(seen["bareInvoke"], json::parse(R"([true,"[norvaleShell] Trellis IPC unavailable"])"));
  // With no IPC, send logs a warning that names its channel, x:y, and the unavailable message.
  EXPECT_EQ(
      seen["bareWarnings"],
      json::parse(R"([["[norvaleShell] send failed","x:y","[norvaleShell] Trellis IPC unavailable"]])"));
  EXPECT_EQ(seen["bareOn"], "function");
  unsetenv("NORVALE_CORE_URL");
  unsetenv("NORVALE_LOCALE");
}

// The script's placeholders are filled in one pass over the script, so a value
// that names one is never filled in again.
TEST(PageScript, ValuesThatNamePlaceholdersArriveUnchanged) {
  struct Case {
    const char* core_url;
    const char* locale;
  };
  // Each value names another placeholder. If filling ran over its own output, these would be
  // replaced instead of arriving as written.
  const Case cases[] = {
      {"http://127.0.0.1:9400/__NORVALE_PLATFORM__;", "__FRAMEWORK_NAME__"},
      {"http://127.0.0.1:9400/__NORVALE_LOCALE__;__FRAMEWORK_NAME__", "__NORVALE_CORE_URL__;"},
      {"http://127.0.0.1:9400/__NORVALE_CORE_URL__;", "zh-__NORVALE_LOCALE__;"},
  };
  for (const auto& c : cases) {
    setenv("NORVALE_CORE_URL", c.core_url, 1);
    setenv("NORVALE_LOCALE", c.locale, 1);
    const json seen = observe(build_page_script());
    ASSERT_FALSE(seen.contains("failure")) << c.core_url << " " << seen.dump();
    EXPECT_EQ(seen["values"], json({c.core_url, "linux", c.locale}));
    EXPECT_EQ(seen["globals"], json({c.core_url, true}));
    EXPECT_EQ(seen["bareInvoke"], json::parse(R"([true,"[norvaleShell] Trellis IPC unavailable"])"));
  }
  unsetenv("NORVALE_CORE_URL");
  unsetenv("NORVALE_LOCALE");
}

TEST(PageScript, LocaleDefaultsToEnglishOnlyWhenUnset) {
  unsetenv("NORVALE_LOCALE");
  // Only an unset variable falls back to "en". An empty value is kept as empty, and a value that
  // is not valid UTF-8, here the lone byte 0xFF, also falls back to "en".
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "en";)"), std::string::npos);
  setenv("NORVALE_LOCALE", "", 1);
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "";)"), std::string::npos);
  setenv("NORVALE_LOCALE", "\xFF", 1);
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "en";)"), std::string::npos);
  unsetenv("NORVALE_LOCALE");
}

}  // namespace
}  // namespace norvale::shell
