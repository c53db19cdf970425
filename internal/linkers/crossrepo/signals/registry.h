// The registry of cross-repository signals.
#pragma once

#include "pkg/plugin/registry.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals {

using Registry = plugin::Registry<plugin::CrossRepoSignal>;

}  // namespace tarvo::signals
