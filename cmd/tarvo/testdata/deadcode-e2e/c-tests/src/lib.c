#include "lib.h"

static struct fncs_s { int (*f)(int); } fncs;

/* Dead: declared and never used. */
struct lonely_s { int a; };

int lib_used_by_tests(int x) { return fncs.f ? fncs.f(x) : x; }

/* Dead: nothing calls it. */
static int lib_dead(int x) { return x; }
