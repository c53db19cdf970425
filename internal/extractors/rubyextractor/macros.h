// Call-argument readers of the class-body macros beyond those declared in
// walker.h.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// The text of every argument of kind "constant" or "scope_resolution", in
// order (firstConstArg is the first of them).
StringList constArgs(TSNode args, std::string_view src);

}  // namespace tarvo::rubyextractor
