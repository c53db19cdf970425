/*
 * Returns argc unchanged; the cast to void only quiets the unused-parameter warning for argv.
 */
#include "args.h"

int parse_args(int argc, char **argv) {
  (void)argv;
  return argc;
}
