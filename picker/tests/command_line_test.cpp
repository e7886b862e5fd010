/*
 * Tests parse_command_line. An accepted line becomes Args holding the values exactly as given.
 * Anything else becomes a ParseExit: help goes to standard output with status 0, and a usage error
 * goes to standard error with status 2. The cases pin down several rules. --result-file is
 * required and must not be empty. --default-remember takes no value. Each option may appear only
 * once. The locale may be empty but must be UTF-8. Help counts only when it comes before the first
 * usage error.
 */
#include "norvale/picker/command_line.h"

#include <gtest/gtest.h>

namespace norvale::picker {
namespace {

using Argv = std::vector<std::string>;

// The program name is placed first, as argv[0] would be, because parse_command_line expects the
// whole argv.
std::variant<Args, ParseExit> parse(Argv args, std::string program = "/usr/lib/norvale/norvale-picker") {
  args.insert(args.begin(), std::move(program));
  return parse_command_line(args);
}

struct AcceptedCase {
  const char* name;
  Argv args;
  // Args is filled in the order result_file, default_remember, locale.
  Args expected;
};

TEST(CommandLine, AcceptedLinesGiveTheirArgsUnchanged) {
  const AcceptedCase cases[] = {
      {"result file alone", {"--result-file", "out.json"}, {"out.json", false, ""}},
      {"all three, value attached",
       {"--locale", "zh-CN", "--default-remember", "--result-file=out.json"},
       {"out.json", true, "zh-CN"}},
      {"all three, another order",
       {"--result-file=out.json", "--locale=zh-CN", "--default-remember"},
       {"out.json", true, "zh-CN"}},
      {"all three, flag first",
       {"--default-remember", "--result-file", "out.json", "--locale", "zh-CN"},
       {"out.json", true, "zh-CN"}},
      {"empty locale attached", {"--result-file", "x", "--locale="}, {"x", false, ""}},
      {"empty locale as next argument", {"--result-file", "x", "--locale", ""}, {"x", false, ""}},
      {"locale kept as given",
       {"--result-file", "x", "--locale", " zh_CN.UTF-8"},
       {"x", false, " zh_CN.UTF-8"}},
      {"result file that is not UTF-8", {"--result-file", "r\xff\xfe.json"}, {"r\xff\xfe.json", false, ""}},
      {"a lone dash is a value", {"--result-file", "-"}, {"-", false, ""}},
  };
  for (const AcceptedCase& c : cases) {
    auto parsed = parse(c.args);
    // The message is built only when the assertion fails, so std::get<ParseExit> is evaluated only
    // then, when it holds.
    ASSERT_TRUE(std::holds_alternative<Args>(parsed))
        << c.name << ": " << std::get<ParseExit>(parsed).standard_error;
    const Args& args = std::get<Args>(parsed);
    EXPECT_EQ(args.result_file, c.expected.result_file) << c.name;
    EXPECT_EQ(args.default_remember, c.expected.default_remember) << c.name;
    EXPECT_EQ(args.locale, c.expected.locale) << c.name;
  }
}

struct ExitCase {
  const char* name;
  Argv args;
  int status;
};

TEST(CommandLine, HelpOnlyWhenMetBeforeAnyUsageError) {
  const ExitCase cases[] = {
      {"long help alone", {"--help"}, 0},
      {"short help alone", {"-h"}, 0},
      {"help without the required option", {"--locale", "en", "-h"}, 0},
      {"help before an unknown option", {"--help", "--bogus"}, 0},
      {"help before a bad locale", {"--help", "--locale=\xff"}, 0},
      {"help before a repeat", {"-h", "--locale", "a", "--locale", "b"}, 0},
      {"short cluster starting with h", {"-hx"}, 0},
      {"unknown option before help", {"--bogus", "--help"}, 2},
      {"bad locale before help", {"--locale=\xff", "--help"}, 2},
      {"repeat before help", {"--result-file", "a", "--result-file", "b", "-h"}, 2},
      {"positional before help", {"stray", "-h"}, 2},
      {"locale value missing, help not swallowed", {"--locale", "--help"}, 2},
      {"result file value missing, help not swallowed", {"--result-file", "-h"}, 2},
      {"flag with a value before help", {"--default-remember=true", "-h"}, 2},
      {"short cluster with h later", {"-xh"}, 2},
      {"help with a value", {"--help=yes"}, 2},
      {"help after the end of options", {"--result-file", "x", "--", "-h"}, 2},
  };
  for (const ExitCase& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << c.name;
    const ParseExit& exit = std::get<ParseExit>(parsed);
    EXPECT_EQ(exit.status, c.status) << c.name;
    // Help must mention --result-file and leave standard error empty. Usage errors must do the
    // reverse.
    if (c.status == 0) {
      EXPECT_NE(exit.standard_output.find("--result-file"), std::string::npos) << c.name;
      EXPECT_EQ(exit.standard_error, "") << c.name;
    } else {
      EXPECT_EQ(exit.standard_output, "") << c.name;
      EXPECT_NE(exit.standard_error.find("Usage: norvale-picker"), std::string::npos) << c.name;
    }
  }
}

TEST(CommandLine, UsageErrorsEndWithStatusTwo) {
  const ExitCase cases[] = {
      {"no arguments", {}, 2},
      {"version", {"--version"}, 2},
      {"short version", {"-V"}, 2},
      {"unknown option", {"--result-file", "x", "--bogus"}, 2},
      {"abbreviated option", {"--resul", "x"}, 2},
      {"positional argument", {"--result-file", "x", "extra"}, 2},
      {"result file without value", {"--result-file"}, 2},
      {"result file value is the next option", {"--result-file", "--locale", "en"}, 2},
      {"locale without value", {"--result-file", "x", "--locale"}, 2},
      {"empty result file attached", {"--result-file="}, 2},
      {"empty result file as next argument", {"--result-file", ""}, 2},
      {"flag given true", {"--result-file", "x", "--default-remember=true"}, 2},
      {"flag given false", {"--result-file", "x", "--default-remember=false"}, 2},
      {"flag given an empty value", {"--result-file", "x", "--default-remember="}, 2},
      {"flag followed by a value", {"--result-file", "x", "--default-remember", "true"}, 2},
      {"flag twice", {"--result-file", "x", "--default-remember", "--default-remember"}, 2},
      {"locale twice", {"--result-file", "x", "--locale", "a", "--locale=a"}, 2},
      {"result file twice", {"--result-file", "x", "--result-file", "x"}, 2},
      {"locale not UTF-8", {"--result-file", "x", "--locale", "\xff"}, 2},
  };
  for (const ExitCase& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed)) << c.name;
    const ParseExit& exit = std::get<ParseExit>(parsed);
    EXPECT_EQ(exit.status, 2) << c.name;
    EXPECT_EQ(exit.standard_output, "") << c.name;
    EXPECT_NE(exit.standard_error.find("Usage: norvale-picker [OPTIONS]"), std::string::npos) << c.name;
  }
  // An empty line must report the required --result-file by name.
  auto missing = std::get<ParseExit>(parse({}));
  EXPECT_NE(missing.standard_error.find("--result-file"), std::string::npos);
}

TEST(CommandLine, HelpListsTheOptionsInOrderWithTheHelpOptionLast) {
  const std::string help = std::get<ParseExit>(parse({"-h"})).standard_output;
  auto at = [&](const char* text) { return help.find(text); };
  // The options that take values show their placeholders in capitals.
  ASSERT_NE(at("--result-file RESULT_FILE"), std::string::npos) << help;
  ASSERT_NE(at("--locale LOCALE"), std::string::npos) << help;
  // The help lists --result-file, --default-remember, --locale and --help in that order.
  EXPECT_LT(at("--result-file"), at("--default-remember"));
  EXPECT_LT(at("--default-remember"), at("--locale"));
  EXPECT_LT(at("--locale"), at("--help"));
  EXPECT_NE(at("JSON result output path (written before exit)"), std::string::npos);
  EXPECT_NE(at("UI language tag, e.g. \"en\", \"zh-CN\". Defaults to system locale"), std::string::npos);
  // The flag shows no placeholder, since it takes no value.
  EXPECT_EQ(at("DEFAULT_REMEMBER"), std::string::npos) << "the flag takes no value";
  // The long and short help options give the same text.
  EXPECT_EQ(help, std::get<ParseExit>(parse({"--help"})).standard_output);
}

TEST(CommandLine, UsageLineNamesTheProgramByItsFileName) {
  // Only the last path component of argv[0] appears in the usage line.
  auto exit = std::get<ParseExit>(parse({}, "./bin/pick"));
  EXPECT_NE(exit.standard_error.find("Usage: pick [OPTIONS]"), std::string::npos) << exit.standard_error;
}

}  // namespace
}  // namespace norvale::picker
