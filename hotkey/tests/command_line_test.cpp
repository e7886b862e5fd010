/*
 * Tests parse_command_line as a pure function. Each case feeds an argument vector, with a program
 * path put in front by parse, and checks which side of the returned variant comes back. Accepted
 * forms must yield Args with fire and chord exactly as given. Help anywhere before the
 * end-of-options marker yields a status-zero exit with text on standard output only. Any other
 * fault yields status 2 and writes one message line, the usage line and a hint to standard error.
 * The last two tests check the program name in the usage line and the option set that
 * hotkey_command builds.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::hotkey {
namespace {

// Expected usage line for the program path that parse puts in front; the usage-error test builds
// each full expected standard error from it, so a change to the usage text must change this too.
const std::string usage_line = "Usage: norvale-os-hotkey [OPTIONS] --fire FIRE --chord CHORD\n";

// Takes the vector by value so the program path can be inserted as the first element without
// touching the caller's case table; parse_command_line treats that element as the program name,
// not as an argument.
std::variant<Args, CommandLineExit> parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/opt/norvale/bin/norvale-os-hotkey");
  return parse_command_line(arguments);
}

struct AcceptedCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string fire;
  std::string chord;
};

// Each case must parse to Args. Together they fix that values are kept byte for byte (blanks,
// empty strings, dashes, relative paths, non-ASCII text). They also fix that the equals form binds
// its value even when it is empty, so "--fire=" does not take the next token.
TEST(HotkeyCommandLine, AcceptedForms) {
  const AcceptedCase cases[] = {
      {"separate values", {"--fire", "/tmp/f", "--chord", "Ctrl+Alt+D"}, "/tmp/f", "Ctrl+Alt+D"},
      {"either order", {"--chord", "Ctrl+Alt+D", "--fire", "/tmp/f"}, "/tmp/f", "Ctrl+Alt+D"},
      {"equals form", {"--fire=/tmp/f", "--chord=Ctrl+Alt+D"}, "/tmp/f", "Ctrl+Alt+D"},
      {"blanks kept", {"--fire", "f", "--chord", "  Ctrl+D  "}, "f", "  Ctrl+D  "},
      {"empty values", {"--fire", "", "--chord", ""}, "", ""},
      {"empty values with equals", {"--fire=", "--chord="}, "", ""},
      {"empty equals does not take the next option", {"--fire=", "--chord", "X"}, "", "X"},
      {"value starting with a dash after equals", {"--fire=-x", "--chord=--chord"}, "-x", "--chord"},
      {"lone dash is a value", {"--fire", "-", "--chord", "Ctrl+D"}, "-", "Ctrl+D"},
      {"relative path unchanged", {"--fire", "./a/../b", "--chord", "x"}, "./a/../b", "x"},
      {"non-ASCII UTF-8",
       {"--fire", "/tmp/\u00E9t\u00E9", "--chord", "Ctrl+\u2003D"},
       "/tmp/\u00E9t\u00E9",
       "Ctrl+\u2003D"},
  };
  for (const AcceptedCase& c : cases) {
    auto outcome = parse(c.arguments);
    const Args* args = std::get_if<Args>(&outcome);
    // On failure the parse error text is printed with the case name, and the fatal assertion
    // leaves the test before the null args could be dereferenced.
    ASSERT_NE(args, nullptr) << c.name << ": " << std::get<CommandLineExit>(outcome).standard_error;
    EXPECT_EQ(args->fire, c.fire) << c.name;
    EXPECT_EQ(args->chord, c.chord) << c.name;
  }
}

// Help must win over every other fault on the same line: missing, duplicate or unknown options, an
// invalid chord, or a stray that is not UTF-8. Even in the value slot of --fire, -h is read as
// help.
TEST(HotkeyCommandLine, HelpAnywhereWinsWithStatusZero) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"},
      {"--help"},
      {"--fire", "f", "--chord", "Ctrl+D", "-h"},
      {"--chord", "not a chord", "--help"},
      {"--bogus", "-h"},
      {"-h", "--fire", "a", "--fire", "b"},
      {"--fire", "-h"},
      {"stray", "--version", "--help", "\xFF"},
  };
  for (const auto& arguments : cases) {
    auto outcome = parse(arguments);
    const auto* exit = std::get_if<CommandLineExit>(&outcome);
    ASSERT_NE(exit, nullptr) << arguments.back();
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(exit->standard_error, "");
    const std::string& help = exit->standard_output;
    // rfind from position 0 only matches at the start, so the description must be the first line
    // of the help text.
    EXPECT_EQ(help.rfind("Norvale global show-window hotkey helper\n", 0), 0u) << help;
    EXPECT_NE(help.find(usage_line), std::string::npos) << help;
    EXPECT_NE(help.find("--fire FIRE"), std::string::npos) << help;
    EXPECT_NE(help.find("Path to touch with Unix-ms timestamp when the chord fires"), std::string::npos);
    EXPECT_NE(help.find("--chord CHORD"), std::string::npos) << help;
    EXPECT_NE(help.find("Chord in Norvale format, e.g. Ctrl+Alt+D"), std::string::npos);
    EXPECT_NE(help.find("-h,--help"), std::string::npos) << help;
    // Option lines appear with --fire before --chord, the same order the definition test expects.
    EXPECT_LT(help.find("--fire FIRE"), help.find("--chord CHORD"));
  }
}

struct UsageErrorCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string message;  // the first line of standard error
};

// The cases fix the precedence among faults. A stray is reported before a missing option, and
// before a bad value that comes after it. A bad UTF-8 value that comes before the first stray is
// reported instead. A value missing for --fire or --chord beats later faults. All strays are
// gathered in order, with singular or plural wording. Names match exactly, so "--fi f" gives two
// strays. "--" makes everything after it, help included, a stray.
TEST(HotkeyCommandLine, UsageErrorsExitWithStatusTwoAndTheUsageLine) {
  const UsageErrorCase cases[] = {
      {"no arguments names both options", {}, "--fire and --chord are required"},
      {"only chord", {"--chord", "Ctrl+D"}, "--fire is required"},
      {"only fire", {"--fire", "f"}, "--chord is required"},
      {"unknown option",
       {"--fire", "f", "--chord", "x", "--bogus"},
       "The following argument was not expected: --bogus"},
      {"version long",
       {"--fire", "f", "--chord", "x", "--version"},
       "The following argument was not expected: --version"},
      {"version short", {"--fire", "f", "--chord", "x", "-V"}, "The following argument was not expected: -V"},
      {"stray argument",
       {"--fire", "f", "--chord", "x", "stray"},
       "The following argument was not expected: stray"},
      {"no prefix matching",
       {"--fi", "f", "--chord", "x"},
       "The following arguments were not expected: --fi f"},
      {"version alone is unknown, not a missing option",
       {"--version"},
       "The following argument was not expected: --version"},
      {"short version alone", {"-V"}, "The following argument was not expected: -V"},
      {"misspelt option alone", {"--fir"}, "The following argument was not expected: --fir"},
      {"misspelt option with a value",
       {"--fir", "f", "--chord", "x"},
       "The following arguments were not expected: --fir f"},
      {"unknown option in the equals form",
       {"--fire=f", "--chord=x", "--version=2"},
       "The following argument was not expected: --version=2"},
      {"a stray before a missing option",
       {"stray", "--fire", "f"},
       "The following argument was not expected: stray"},
      {"a stray before a bad value",
       {"--bogus", "--fire", "\xFF", "--chord", "x"},
       "The following argument was not expected: --bogus"},
      {"a bad value before a stray",
       {"--fire", "\xFF", "--bogus", "--chord", "x"},
       "--fire: value is not valid UTF-8"},
      {"every stray in order",
       {"one", "--fire", "f", "two", "--chord", "x", "three"},
       "The following arguments were not expected: one two three"},
      {"missing value at the end", {"--chord", "x", "--fire"}, "--fire: 1 required FIRE missing"},
      {"missing value before an option", {"--fire", "--chord", "x"}, "--fire: 1 required FIRE missing"},
      {"missing value before help-less option",
       {"--chord", "--fire", "f"},
       "--chord: 1 required CHORD missing"},
      {"missing value before an unknown option",
       {"--fire", "--version", "--chord", "x"},
       "--fire: 1 required FIRE missing"},
      {"fire twice",
       {"--fire", "a", "--fire", "b", "--chord", "x"},
       "--fire: At Most 1 required but received 2"},
      {"chord twice in both forms",
       {"--chord=x", "--fire", "a", "--chord", "y"},
       "--chord: At Most 1 required but received 2"},
      {"empty fire twice",
       {"--fire=", "--fire=", "--chord", "x"},
       "--fire: At Most 1 required but received 2"},
      {"fire not UTF-8", {"--fire", "/tmp/\xFF", "--chord", "x"}, "--fire: value is not valid UTF-8"},
      {"chord not UTF-8", {"--fire", "f", "--chord=Ctrl+\xC3"}, "--chord: value is not valid UTF-8"},
      {"surrogate is not UTF-8",
       {"--fire", "f", "--chord", "\xED\xA0\x80"},
       "--chord: value is not valid UTF-8"},
      {"stray argument not UTF-8",
       {"--fire", "f", "--chord", "x", "\xFF"},
       "The following argument was not expected: \xFF"},
      {"help after the end of options is stray",
       {"--fire", "f", "--chord", "x", "--", "-h"},
       "The following argument was not expected: -h"},
      {"options after the end of options are strays in order",
       {"--fire", "f", "--", "--chord", "x", "-h"},
       "The following arguments were not expected: --chord x -h"},
      {"a lone end of options leaves the options missing", {"--"}, "--fire and --chord are required"},
  };
  for (const UsageErrorCase& c : cases) {
    auto outcome = parse(c.arguments);
    const auto* exit = std::get_if<CommandLineExit>(&outcome);
    ASSERT_NE(exit, nullptr) << c.name;
    EXPECT_EQ(exit->status, 2) << c.name;
    EXPECT_EQ(exit->standard_output, "") << c.name;
    // The exact standard error is the message, the usage line and a fixed hint, each ending in a
    // newline, and standard output stays empty.
    EXPECT_EQ(exit->standard_error, c.message + "\n" + usage_line + "Run with --help for more information.\n")
        << c.name;
  }
}

// Passes only a program name, so both options are missing and the result is a usage error. Its
// usage line shows the last path component, as in "/x/y/" giving "y". An empty name, a lone "/" or
// a name that is not UTF-8 falls back to the default name.
TEST(HotkeyCommandLine, UsageLineNamesTheProgramByItsFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"./renamed-hotkey", "renamed-hotkey"},
      {"/x/y/", "y"},
      {"/", "norvale-os-hotkey"},
      {"", "norvale-os-hotkey"},
      {"/opt/\xFF", "norvale-os-hotkey"},
  };
  for (const auto& [argv0, name] : cases) {
    auto outcome = parse_command_line({argv0});
    const auto* exit = std::get_if<CommandLineExit>(&outcome);
    ASSERT_NE(exit, nullptr) << argv0;
    EXPECT_NE(exit->standard_error.find("Usage: " + name + " [OPTIONS]"), std::string::npos)
        << exit->standard_error;
  }
  // The help text uses the same derived name as the usage error.
  auto help = parse_command_line({"renamed-hotkey", "--help"});
  EXPECT_NE(std::get<CommandLineExit>(help).standard_output.find("Usage: renamed-hotkey [OPTIONS]"),
            std::string::npos);
}

// hotkey_command builds the CLI11 app bound to args. Its options must be exactly help, --fire and
// --chord in that order, with no subcommands, which is why --version and -V are rejected as strays
// above.
TEST(HotkeyCommandLine, DefinitionHasTheTwoOptionsAndHelpOnly) {
  Args args;
  auto command = hotkey_command(args, "norvale-os-hotkey");
  std::vector<std::string> names;
  for (const CLI::Option* option : command->get_options()) names.push_back(option->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"--help", "--fire", "--chord"}));
  EXPECT_EQ(command->get_description(), "Norvale global show-window hotkey helper");
  EXPECT_TRUE(command->get_subcommands({}).empty());
}

}  // namespace
}  // namespace norvale::hotkey
