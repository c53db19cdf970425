/*
 * Returns 0 when the default thread count is exactly four, otherwise 1.
 */
#include "util/env.h"

namespace kv {
int EnvThreadsAreFour() { return DefaultEnvThreads() == 4 ? 0 : 1; }
}  // namespace kv
