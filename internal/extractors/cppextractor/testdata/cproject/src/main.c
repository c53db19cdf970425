/*
 * Passes the command line to parse_args and returns its result, which is argc.
 */
#include <stdlib.h>
#include "../lib/args.h"
#include "config.h"

int main(int argc, char **argv) {
  return parse_args(argc, argv);
}
