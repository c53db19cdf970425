// The macro-call visitor over a repository file, for the whole-repository
// passes that know the root. The other Rails helpers (components, module
// roles, Sequel bases, the absolute-path visitor) are declared in walker.h.
#pragma once

#include <string_view>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// Visits every call of the repository file (root-relative) read through
// factpath::ReadInRoot: a file that cannot be read, or that leads outside
// the root, is not a regular file or cannot be parsed, yields no visit.
void eachCallWithOptions(std::string_view root, std::string_view file, const callOptionsVisitor& visit);
void eachCall(std::string_view root, std::string_view file, const callVisitor& visit);

// Visits the calls of source bytes already read, as the file forms do.
void eachCallWithOptionsInSource(std::string_view src, const callOptionsVisitor& visit);

}  // namespace tarvo::rubyextractor
