/*
 * The program's entry point, which hands control to shell_main.
 */
#include "lifecycle.h"

int main() { norvale::shell::shell_main(); }
