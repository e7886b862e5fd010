/*
 * Tests SemanticVersion::parse, which splits a version into numeric major, minor and patch plus
 * pre-release and build text, and returns a result whose ok() is false for refused text. For every
 * accepted form, text() gives back the input unchanged.
 */
#include "norvale/shell_config/semantic_version.h"

#include <gtest/gtest.h>

namespace norvale::shell_config {
namespace {

// Absent pre-release and build parts read as empty strings, and text() then gives only the three
// numbers.
TEST(SemanticVersion, ParsesTheShellVersion) {
  auto version = SemanticVersion::parse("1.4.0");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 4u);
  EXPECT_EQ(version->patch, 0u);
  EXPECT_EQ(version->pre_release, "");
  EXPECT_EQ(version->build, "");
  EXPECT_EQ(version->text(), "1.4.0");
}

TEST(SemanticVersion, KeepsPreReleaseAndBuildParts) {
  for (const char* text :
       {"0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x-y-z.--",
        "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD"}) {
    auto version = SemanticVersion::parse(text);
    ASSERT_TRUE(version.ok()) << text;
    EXPECT_EQ(version->text(), text);
  }
}

// Refused here: missing or extra numbers, leading zeros in numeric parts, empty or doubled-dot
// identifiers, a leading zero in a numeric pre-release identifier, and prefixes or surrounding
// space.
TEST(SemanticVersion, RefusesMalformedText) {
  for (const char* text :
       {"", "1", "1.4", "1.4.0.0", "01.4.0", "1.04.0", "1.4.00", "1.4.0-", "1.4.0+", "1.4.0-01", "1.4.0-a..b",
        "1.4.0-a_b", "v1.4.0", " 1.4.0", "1.4.x", "1..0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(text).ok()) << text;
  }
}

}  // namespace
}  // namespace norvale::shell_config
