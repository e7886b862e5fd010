// A file built into the program: CMake's norvale_embed(NAME ...) compiles it
// into the C array NAME and its length NAME_size, declared here.
#pragma once

// The argument is the name being declared, which parentheses cannot enclose.
#define NORVALE_EMBEDDED_FILE(name)                                               \
  extern "C" const unsigned char name[]; /* NOLINT(bugprone-macro-parentheses) */ \
  extern "C" const unsigned long name##_size
