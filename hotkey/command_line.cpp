#include "command_line.h"

#include <CLI/CLI.hpp>
#include <optional>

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

std::string file_name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_help_flag(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// An argument that the parser would read as an option rather than as a value.
bool looks_like_option(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-';
}

// An option of the definition written "--NAME" (its value follows) or
// "--NAME=" (its value is empty).
struct LongOptionUse {
  const CLI::Option* option = nullptr;
  std::string name;
  bool empty_value = false;
};

std::optional<LongOptionUse> long_option_use(const CLI::App& command, const std::string& argument) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_items_expected_min() == 0) continue;  // a flag such as --help
    for (const std::string& name : option->get_lnames()) {
      if (argument == "--" + name) return LongOptionUse{option, name, false};
      if (argument == "--" + name + "=") return LongOptionUse{option, name, true};
    }
  }
  return std::nullopt;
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
  auto command =
      std::make_unique<CLI::App>("Norvale global show-window hotkey helper", command_name);
  command->name(program_name);
  command->formatter(std::make_shared<UsageFormatter>());
  command
      ->add_option("--fire", args.fire, "Path to touch with Unix-ms timestamp when the chord fires")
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
  const std::string program_name =
      argv.empty() || argv[0].empty() ? std::string(command_name) : file_name_of(argv[0]);
  const std::unique_ptr<CLI::App> command = hotkey_command(args, program_name);

  // Help wins over every other fault, wherever it stands before "--".
  for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
    if (is_help_flag(argv[i])) return help(*command);
  }

  // Left to itself the parser takes whatever follows "--fire" or "--fire=" as
  // the value, even the next option. Settle both forms here: "--fire=" has an
  // empty value, and "--fire" followed by nothing or by an option lacks one.
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    if (argument == "--") {
      arguments.insert(arguments.end(), argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
      break;
    }
    const std::optional<LongOptionUse> use = long_option_use(*command, argument);
    if (!use) {
      arguments.push_back(argument);
      continue;
    }
    arguments.push_back("--" + use->name);
    if (use->empty_value) {
      arguments.push_back("");
      continue;
    }
    if (i + 1 == argv.size() || looks_like_option(argv[i + 1]))
      return usage_error(
          *command,
          CLI::ArgumentMismatch::TypedAtLeast(argument, 1, use->option->get_type_name()).what());
    arguments.push_back(argv[++i]);
  }

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    command->parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return help(*command);
    return usage_error(*command, error.what());
  }
  return args;
}

}  // namespace norvale::hotkey
