/*
 * Returns 0 when the default thread count is positive, otherwise 1.
 */
#include "util/env.h"

namespace kv {
int EnvThreadsArePositive() { return DefaultEnvThreads() > 0 ? 0 : 1; }
}  // namespace kv
