#include "norvale/picker/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>

#include "norvale/common/program_name.h"
#include "norvale/common/unicode.h"

namespace norvale::picker {

namespace {

constexpr const char* kCommandName = "norvale-picker";
constexpr int kUsageStatus = 2;

constexpr const char* kResultFile = "--result-file";
constexpr const char* kDefaultRemember = "--default-remember";
constexpr const char* kLocale = "--locale";

// The parser would take any next argument as a missing value, "--help"
// included; a value that looks like an option is an option, not a value.
bool looks_like_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

bool is_help(const std::string& arg) {
  // "-hx" is "-h" followed by "-x": help comes first in it.
  return arg == "--help" || (arg.size() >= 2 && arg[0] == '-' && arg[1] == 'h');
}

struct Scan {
  std::size_t stop;                 // arguments before this index were checked
  bool help = false;                // stop is a help option met before any error
  std::optional<CLI::Error> error;  // an order-sensitive error at stop
};

// Walks the arguments in order up to the first help option or the first fault
// that only order can reveal (a value missing before the next option, a value
// given to the flag). Every other fault is the parser's to find.
Scan scan_in_order(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return {args.size()};
    if (is_help(arg)) return {i, true};
    // The only short option is -h, so any other short cluster is unknown, and
    // must not let a later "h" in it count as help.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
      return {i, false, CLI::ExtrasError(std::vector<std::string>{arg})};
    }
    if (arg == kResultFile || arg == kLocale) {
      if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
        ++i;
        continue;
      }
      return {i, false,
              CLI::ArgumentMismatch::TypedAtLeast(arg, 1, arg == kLocale ? "LOCALE" : "RESULT_FILE")};
    }
    if (arg.rfind(std::string(kDefaultRemember) + "=", 0) == 0) {
      return {i, false, CLI::ArgumentMismatch::FlagOverride(kDefaultRemember)};
    }
  }
  return {args.size()};
}

std::string usage_line(const std::string& name) { return "Usage: " + name + " [OPTIONS]\n"; }

ParseExit usage_error(const std::string& name, const CLI::Error& error) {
  return {kUsageStatus, "",
          std::string(error.what()) + "\n" + usage_line(name) + "Run with --help for more information.\n"};
}

// Parses `args` with the command; with `require_result_file` false only the
// faults other than a missing --result-file count.
std::optional<CLI::Error> parse_with_command(const std::string& name, const std::vector<std::string>& args,
                                             bool require_result_file, Args& out) {
  auto app = picker_command(name, out);
  if (!require_result_file) app->get_option(kResultFile)->required(false);
  // The parser reads "--locale=" as a missing value; it is an empty one.
  std::vector<std::string> reversed;
  for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
    if (*arg == std::string(kLocale) + "=" || *arg == std::string(kResultFile) + "=") {
      reversed.emplace_back();
      reversed.push_back(arg->substr(0, arg->size() - 1));
    } else {
      reversed.push_back(*arg);
    }
  }
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The in-order scan stops at every plain help option, so what is left is
    // help given a value ("--help=x").
    return CLI::ArgumentMismatch::FlagOverride("--help");
  } catch (const CLI::Error& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<CLI::App> picker_command(const std::string& name, Args& args) {
  auto app = std::make_unique<CLI::App>("", name);
  // Added again after the options, so that the help lists it last.
  app->set_help_flag();
  app->allow_extras(false);

  app->add_option(kResultFile, args.result_file, "JSON result output path (written before exit)")
      ->type_name("RESULT_FILE")
      ->required()
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->check(CLI::Validator(
          [](const std::string& value) {
            return value.empty() ? std::string("the path must not be empty") : std::string();
          },
          "", "not empty"));
  app->add_flag(kDefaultRemember, args.default_remember)
      ->disable_flag_override()
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app->add_option(kLocale, args.locale, "UI language tag, e.g. \"en\", \"zh-CN\". Defaults to system locale")
      ->type_name("LOCALE")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->check(CLI::Validator(
          [](const std::string& value) {
            return is_valid_utf8(value) ? std::string() : std::string("the value is not valid UTF-8");
          },
          "", "UTF-8"));

  app->set_help_flag("-h,--help", "Print this help message and exit");
  return app;
}

std::variant<Args, ParseExit> parse_command_line(const std::vector<std::string>& argv) {
  const std::string name = program_name(argv.empty() ? std::string_view() : argv[0], kCommandName);
  std::vector<std::string> args;
  if (argv.size() > 1) args.assign(argv.begin() + 1, argv.end());

  Scan scan = scan_in_order(args);
  if (scan.help || scan.error) {
    std::vector<std::string> before(args.begin(), args.begin() + static_cast<long>(scan.stop));
    Args ignored;
    if (auto earlier = parse_with_command(name, before, false, ignored)) return usage_error(name, *earlier);
    if (scan.error) return usage_error(name, *scan.error);
    Args unused;
    return ParseExit{0, picker_command(name, unused)->help(), ""};
  }

  Args parsed;
  if (auto error = parse_with_command(name, args, true, parsed)) return usage_error(name, *error);
  return parsed;
}

}  // namespace norvale::picker
