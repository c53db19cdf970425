#include "util/env.h"

namespace kv {
int DefaultEnvThreads() { return 4; }
}  // namespace kv
