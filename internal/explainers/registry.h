// The registry of explainers (annotators among them).
#pragma once

#include "pkg/plugin/plugin.h"
#include "pkg/plugin/registry.h"

namespace tarvo::explainers {

using Registry = plugin::Registry<plugin::Explainer>;

}  // namespace tarvo::explainers
