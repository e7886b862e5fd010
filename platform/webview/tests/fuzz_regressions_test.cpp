// Inputs found while fuzzing the readers of page messages, kept as cases of
// the behaviour they broke.
#include <gtest/gtest.h>

#include <string>

#include "bridge.h"

namespace norvale::webview::detail {
namespace {

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Arguments nested 100,000 deep once reached the handlers, whose recursive
// copies, walks and printing ran out of stack (the menu description and the
// replay window's options did).
TEST(TrellisArgumentFuzzRegressions, ArgumentsNestedTooDeepAreInvalid) {
  struct Case {
    const char* name;
    std::string args;
    bool ok;
  };
  const Case cases[] = {
      {"flat object", R"({"a":[1,{"b":null}]})", true},
      {"at the bound", nested_arrays(kMaxArgumentNesting), true},
      {"one beyond the bound", nested_arrays(kMaxArgumentNesting + 1), false},
      {"deep menu description",
       [] {
         std::string text = "[";
         for (int i = 0; i < 100000; ++i) text += R"({"type":"submenu","label":"a","children":[)";
         for (int i = 0; i < 100000; ++i) text += "]}";
         return text + "]";
       }(),
       false},
      {"deep options", R"({"id":)" + nested_arrays(100000) + "}", false},
      {"brackets inside strings do not nest", "[\"" + std::string(5000, '[') + "\\\"" + "\"]", true},
      {"no JSON value", "{", false},
  };
  for (const auto& c : cases) {
    auto args = parse_command_arguments("app:setMenu", c.args);
    EXPECT_EQ(args.ok(), c.ok) << c.name;
    if (!args.ok()) {
      EXPECT_EQ(args.error(), "invalid arguments of command app:setMenu") << c.name;
    }
  }
}

}  // namespace
}  // namespace norvale::webview::detail
