#pragma once

namespace kv {
int DefaultEnvThreads();
}  // namespace kv
