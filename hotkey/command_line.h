// norvale-os-hotkey's command line: --fire FIRE --chord CHORD.
#pragma once

#include <CLI/App.hpp>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace norvale::hotkey {

struct Args {
  std::string fire;   // path of the fire file, unchanged
  std::string chord;  // chord text, unchanged (blanks around it kept)
};

// The command definition, writing the parsed values into `args`.
// `program_name` is the name that the usage line shows.
std::unique_ptr<CLI::App> hotkey_command(Args& args, const std::string& program_name);

// The command line ends the program before it runs: help (status 0) or a
// usage error (status 2), with the text for each stream.
struct CommandLineExit {
  int status = 0;
  std::string standard_output;
  std::string standard_error;
};

// `argv` as the process got it, argv[0] included.
std::variant<Args, CommandLineExit> parse_command_line(const std::vector<std::string>& argv);

}  // namespace norvale::hotkey
