/*
 * Checks that program_name gives the last component of argv0, ignoring trailing slashes and "."
 * components, and gives the fallback when nothing is left, when that component is "..", or when it
 * is not valid UTF-8.
 */
#include "norvale/common/program_name.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(ProgramName, IsTheLastPathComponentWhenItIsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/lib/norvale/norvale-picker", "norvale-picker"},
      {"./bin/pick", "pick"},
      {"pick", "pick"},
      {"/opt/tools/pick/", "pick"},
      {"/x/y/", "y"},
      {"/opt/tools/pick/.", "pick"},
      {"/opt/tools/pick/./", "pick"},
      {"/opt/\xff\xfe", "fallback"},
      {"", "fallback"},
      {"/", "fallback"},
      {"//", "fallback"},
      {"/opt/..", "fallback"},
  };
  // Streaming argv0 names the failing case in the message.
  for (const auto& [argv0, name] : cases) EXPECT_EQ(program_name(argv0, "fallback"), name) << argv0;
}

}  // namespace
}  // namespace norvale
