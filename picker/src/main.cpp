/*
 * Prepares the process, then exits with the picker's own status.
 */
#include "norvale/common/process_hygiene.h"
#include "norvale/picker/picker_main.h"

int main(int argc, char** argv) {
  norvale::prepare_process();
  return norvale::picker::picker_main(argc, argv);
}
