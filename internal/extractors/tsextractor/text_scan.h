// What the textual recognisers share that needs no regular expressions:
// the list of facts they return, line numbers of byte offsets, the route
// fact they all emit and cheap literal tests. Headers of the recognisers
// include this one; only their .cpp files need text_match.h and RE2.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/textmatch/line_index.h"

namespace tarvo::tsextractor::routes {

using FactList = std::vector<facts::Fact>;

using textmatch::LineIndex;

// A "route" fact of the file with its "declares" relation to the file's
// directory; the props are the caller's to add.
facts::Fact newRouteFact(std::string_view name, std::string_view file, int line);

// Whether text holds one of the literals. A pattern that cannot match
// without one of them need not scan a text that holds none: most files
// hold no trace of most recognisers.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> literals);

}  // namespace tarvo::tsextractor::routes
