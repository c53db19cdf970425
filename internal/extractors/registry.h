// The registry of extractors.
#pragma once

#include "pkg/plugin/plugin.h"
#include "pkg/plugin/registry.h"

namespace tarvo::extractors {

using Registry = plugin::Registry<plugin::Extractor>;

}  // namespace tarvo::extractors
