#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include "norvale/common/program_name.h"
#include "norvale/common/unicode.h"

namespace norvale::hotkey {

namespace {

constexpr const char* command_name = "norvale-os-hotkey";

// The default usage line only says [OPTIONS]; both options are required, so say so.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " [OPTIONS] --fire FIRE --chord CHORD\n";
  }
};

const CLI::Validator valid_utf8(
    [](std::string& value) -> std::string {
      return is_valid_utf8(value) ? std::string() : "value is not valid UTF-8";
    },
    "", "UTF-8");

bool is_help_flag(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// An argument that the parser would read as an option rather than as a value.
bool looks_like_option(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// One of the definition's options with a value, as written: "--NAME VALUE",
// "--NAME=VALUE" or "--NAME=" (an empty value).
struct LongOptionUse {
  const CLI::Option* option = nullptr;
  std::optional<std::string> attached_value;
};

std::optional<LongOptionUse> long_option_use(const CLI::App& command, const std::string& argument) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_items_expected_min() == 0) continue;  // a flag such as --help
    for (const std::string& name : option->get_lnames()) {
      const std::string spelled = "--" + name;
      if (argument == spelled) return LongOptionUse{option, std::nullopt};
      if (argument.starts_with(spelled + "=")) {
        return LongOptionUse{option, argument.substr(spelled.size() + 1)};
      }
    }
  }
  return std::nullopt;
}

// The parser's message for arguments it did not expect; it lists the arguments
// from the back, so they are handed over that way to come out in order.
CLI::ExtrasError not_expected(const std::vector<std::string>& in_order) {
  return CLI::ExtrasError(std::vector<std::string>(in_order.rbegin(), in_order.rend()));
}

CLI::RequiredError missing(const std::vector<std::string>& names) {
  if (names.size() == 1) return CLI::RequiredError(names.front());
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return CLI::RequiredError(list + " are required", CLI::ExitCodes::RequiredError);
}

CommandLineExit usage_error(const CLI::App& command, const std::string& message) {
  CommandLineExit exit;
  exit.status = 2;
  exit.standard_error = message + "\n" + UsageFormatter().make_usage(&command, command.get_name()) +
                        "Run with --help for more information.\n";
  return exit;
}

CommandLineExit help(const CLI::App& command) {
  CommandLineExit exit;
  exit.status = 0;
  exit.standard_output = command.help();
  return exit;
}

}  // namespace

std::unique_ptr<CLI::App> hotkey_command(Args& args, const std::string& program_name) {
  auto command = std::make_unique<CLI::App>("Norvale global show-window hotkey helper", command_name);
  command->name(program_name);
  command->formatter(std::make_shared<UsageFormatter>());
  command->add_option("--fire", args.fire, "Path to touch with Unix-ms timestamp when the chord fires")
      ->required()
      ->type_name("FIRE")
      ->check(valid_utf8);
  command->add_option("--chord", args.chord, "Chord in Norvale format, e.g. Ctrl+Alt+D")
      ->required()
      ->type_name("CHORD")
      ->check(valid_utf8);
  return command;
}

std::variant<Args, CommandLineExit> parse_command_line(const std::vector<std::string>& argv) {
  Args args;
  const std::unique_ptr<CLI::App> command =
      hotkey_command(args, program_name(argv.empty() ? std::string_view() : argv[0], command_name));

  // Help wins over every other fault, wherever it stands before "--".
  for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
    if (is_help_flag(argv[i])) return help(*command);
  }

  // The parser checks the required options before it looks for arguments it
  // did not expect, and takes whatever follows "--fire" as its value, even the
  // next option. So the arguments are walked here, in order, and the first
  // fault met is the one reported: a stray argument (then every stray one is
  // listed), a missing or bad value, an option given twice; only a line
  // without any of these can lack an option.
  std::vector<std::string> strays;
  std::optional<std::string> first_fault;  // its message; empty when it is a stray
  const auto fault = [&](const CLI::Error& error) {
    if (!first_fault) first_fault = error.what();
  };
  std::vector<const CLI::Option*> given;
  std::vector<std::string> clean;  // what the parser is given in the end
  bool options_ended = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    const std::optional<LongOptionUse> use =
        options_ended ? std::nullopt : long_option_use(*command, argument);
    if (!use) {
      if (!first_fault) first_fault = std::string();
      strays.push_back(argument);
      continue;
    }
    const std::string name = use->option->get_name();
    std::string value;
    if (use->attached_value) {
      value = *use->attached_value;
    } else if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) {
      value = argv[++i];
    } else {
      fault(CLI::ArgumentMismatch::TypedAtLeast(name, 1, use->option->get_type_name()));
      continue;
    }
    if (std::find(given.begin(), given.end(), use->option) != given.end()) {
      fault(CLI::ArgumentMismatch::AtMost(name, 1, 2));
      continue;
    }
    given.push_back(use->option);
    if (!is_valid_utf8(value)) {
      fault(CLI::ValidationError(name, "value is not valid UTF-8"));
      continue;
    }
    clean.push_back(name);
    clean.push_back(value);
  }
  if (first_fault) {
    return usage_error(*command, first_fault->empty() ? not_expected(strays).what() : *first_fault);
  }
  std::vector<std::string> absent;
  for (const CLI::Option* option : command->get_options()) {
    if (option->get_required() && std::find(given.begin(), given.end(), option) == given.end())
      absent.push_back(option->get_name());
  }
  if (!absent.empty()) return usage_error(*command, missing(absent).what());

  std::vector<std::string> reversed(clean.rbegin(), clean.rend());
  try {
    command->parse(reversed);
  } catch (const CLI::ParseError& error) {
    return usage_error(*command, error.what());
  }
  return args;
}

}  // namespace norvale::hotkey
