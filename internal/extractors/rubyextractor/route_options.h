// Route DSL readers beyond those declared in walker.h, for the route
// walkers that build on them.
#pragma once

#include <string_view>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// Whether the text can name a controller: not empty, and every "/"-separated
// segment non-empty and made only of "a" to "z", "0" to "9" and "_".
bool isControllerPath(std::string_view text);

}  // namespace tarvo::rubyextractor
