// plugin:window|create from a page, through admission, argument decoding and
// the typed window options, down to the native side.
#include <gtest/gtest.h>

#include <memory>

#include "headless_app.h"
#include "test_context.h"

namespace norvale::webview::testing {
namespace {

TEST(WindowCreate, PageSizesMustBeWholeLogicalPixelsTheToolkitCanTake) {
  HeadlessApp app(std::make_shared<TestContext>(std::set<std::string, std::less<>>{"plugin:window|create"}),
                  {}, nullptr);
  ASSERT_TRUE(app.open_window("main", "http://127.0.0.1:9374/"));
  struct Case {
    const char* size;     // the JSON members width and height
    const char* refusal;  // empty: created
  };
  const Case cases[] = {
      {R"("width":1e300)", "invalid window width: 1e+300"},
      {R"("width":-5e20)", "invalid window width: -5e+20"},
      {R"("height":-1)", "invalid window height: -1.0"},
      {R"("width":0)", "invalid window width: 0.0"},
      {R"("width":800.5)", "invalid window width: 800.5"},
      {R"("height":32768)", "invalid window height: 32768.0"},
      {R"("width":1,"height":32767)", ""},
      {R"("width":1280.0,"height":800)", ""},
      {R"("width":"wide")", ""},  // not a number: the default size
  };
  int made = 0;
  for (const auto& c : cases) {
    const std::string label = "made" + std::to_string(made);
    const std::string message = R"("plugin:window|create")"
                                "\n"
                                R"({"options":{"label":")" +
                                label + R"(",)" + c.size + "}}";
    const auto answer = app.send("main", message);
    if (*c.refusal == '\0') {
      EXPECT_TRUE(answer.ok) << c.size << ": " << answer.text;
      ++made;
      continue;
    }
    EXPECT_FALSE(answer.ok) << c.size;
    EXPECT_EQ(answer.text, std::string(c.refusal) + " (a whole number of logical pixels from 1 to 32767)")
        << c.size;
  }
  // The native side saw only the windows that were made: main and the good ones.
  const auto created = app.created_windows();
  ASSERT_EQ(created.size(), 1u + made);
  EXPECT_EQ(created[1].inner_size.width, 1);
  EXPECT_EQ(created[1].inner_size.height, 32767);
  EXPECT_EQ(created[3].inner_size.width, 800);
}

}  // namespace
}  // namespace norvale::webview::testing
