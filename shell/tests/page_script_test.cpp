#include "page_script.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "norvale/test_support/child_process.h"

namespace norvale::shell {
namespace {

using nlohmann::json;

// What a page sees when the script runs in Node with a fake framework API.
json observe(const std::string& script) {
  const std::string path = std::string(NORVALE_BINARY_DIR) + "/page_script_under_test.js";
  std::ofstream(path) << script;
  test::ChildProcess node({.argv = {"/usr/bin/node",
                                    std::string(NORVALE_SOURCE_DIR) + "/shell/tests/page_script_harness.js",
                                    path}});
  auto exit = node.wait(std::chrono::seconds(20));
  EXPECT_TRUE(exit && exit->exited && exit->status == 0) << node.stderr_text();
  return json::parse(node.stdout_text());
}

TEST(PageScript, BridgeBehavesAsPagesExpect) {
  setenv("NORVALE_CORE_URL", "http://127.0.0.1:9400/", 1);
  setenv("NORVALE_LOCALE", "zh\"\\</script>", 1);
  const json seen = observe(build_page_script());
  ASSERT_FALSE(seen.contains("failure")) << seen.dump();

  EXPECT_EQ(seen["members"], json::parse(R"(["coreUrl","platform","bootstrapLocale","invoke","send","on","once"])"));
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
  EXPECT_EQ(seen["bareWarnings"],
            json::parse(R"([["[norvaleShell] send failed","x:y","[norvaleShell] Trellis IPC unavailable"]])"));
  EXPECT_EQ(seen["bareOn"], "function");
  unsetenv("NORVALE_CORE_URL");
  unsetenv("NORVALE_LOCALE");
}

TEST(PageScript, LocaleDefaultsToEnglishOnlyWhenUnset) {
  unsetenv("NORVALE_LOCALE");
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "en";)"), std::string::npos);
  setenv("NORVALE_LOCALE", "", 1);
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "";)"), std::string::npos);
  setenv("NORVALE_LOCALE", "\xFF", 1);
  EXPECT_NE(build_page_script().find(R"(const bootstrapLocale = "en";)"), std::string::npos);
  unsetenv("NORVALE_LOCALE");
}

}  // namespace
}  // namespace norvale::shell
