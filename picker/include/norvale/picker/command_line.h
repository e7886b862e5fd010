// norvale-picker's command line.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace norvale::picker {

struct Args {
  std::string result_file;  // exactly as passed; never empty; any bytes
  bool default_remember = false;
  std::string locale;  // exactly as passed; UTF-8; empty when absent
};

// How parsing ends instead of giving Args: the help (status 0, on standard
// output) or a usage error (status 2, on standard error).
struct ParseExit {
  int status = 0;
  std::string standard_output;
  std::string standard_error;
};

// The command's definition. Options land in `args` when it is parsed;
// `name` is the program name shown in the usage line.
std::unique_ptr<CLI::App> picker_command(const std::string& name, Args& args);

// Parses argv (argv[0] is the program path) in order: a help option counts
// only when no usage error came before it.
std::variant<Args, ParseExit> parse_command_line(const std::vector<std::string>& argv);

}  // namespace norvale::picker
