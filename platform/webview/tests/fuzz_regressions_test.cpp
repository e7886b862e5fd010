// Inputs found while fuzzing the readers of page messages, kept as cases of
// the behaviour they broke.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge.h"

namespace norvale::webview::detail {
namespace {

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Arguments nested 100,000 deep once reached the handlers, whose recursive
// copies, walks and printing ran out of stack (the menu description and the
// replay window's options did).
TEST(TrellisArgumentFuzzRegressions, ArgumentsNestedTooDeepAreInvalidAndSaySo) {
  const std::string invalid = "invalid arguments of command app:setMenu";
  const std::string too_deep = invalid + ": arrays and objects nested more than 1000 deep";
  struct Case {
    const char* name;
    std::string args;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"flat object", R"({"a":[1,{"b":null}]})", std::nullopt},
      {"at the bound", nested_arrays(kMaxArgumentNesting), std::nullopt},
      {"one beyond the bound", nested_arrays(kMaxArgumentNesting + 1), too_deep},
      {"deep menu description",
       [] {
         std::string text = "[";
         for (int i = 0; i < 100000; ++i) text += R"({"type":"submenu","label":"a","children":[)";
         for (int i = 0; i < 100000; ++i) text += "]}";
         return text + "]";
       }(),
       too_deep},
      {"deep options", R"({"id":)" + nested_arrays(100000) + "}", too_deep},
      {"deep and unfinished", std::string(100000, '['), too_deep},
      {"brackets inside strings do not nest", "[\"" + std::string(5000, '[') + "\\\"" + "\"]", std::nullopt},
      {"no JSON value", "{", invalid},
      {"not JSON before the bound", "[[[x" + nested_arrays(kMaxArgumentNesting), invalid},
  };
  for (const auto& c : cases) {
    auto args = parse_command_arguments("app:setMenu", c.args);
    EXPECT_EQ(args.ok(), !c.error) << c.name;
    if (!args.ok() && c.error) {
      EXPECT_EQ(args.error(), *c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace norvale::webview::detail
