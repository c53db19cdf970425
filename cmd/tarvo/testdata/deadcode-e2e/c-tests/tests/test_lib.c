/*
 * Reaches the library only through a static helper called from main.
 */
#include "../src/lib.h"

static int helper_in_test(int x) { return lib_used_by_tests(x); }

int main(void) { return helper_in_test(1); }
