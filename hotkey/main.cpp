/*
 * Entry point: prepares the process, then runs the hotkey helper on argv.
 */
#include <string>
#include <vector>

#include "norvale/common/process_hygiene.h"
#include "run.h"

int main(int argc, char** argv) {
  norvale::prepare_process();
  return norvale::hotkey::run_hotkey(std::vector<std::string>(argv, argv + argc));
}
