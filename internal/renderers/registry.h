// The registry of renderers.
#pragma once

#include "pkg/plugin/plugin.h"
#include "pkg/plugin/registry.h"

namespace tarvo::renderers {

using Registry = plugin::Registry<plugin::Renderer>;

}  // namespace tarvo::renderers
