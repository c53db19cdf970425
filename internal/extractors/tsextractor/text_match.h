// What the textual route recognisers share around RE2, from the package
// both extractors use: the options their patterns are compiled with and a
// walk over every match of a pattern. The rest they share, which needs no
// RE2, is in text_scan.h.
#pragma once

#include "internal/extractors/tsextractor/text_scan.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::tsextractor::routes {

using textmatch::forEachMatch;
using textmatch::ReMatch;
using textmatch::textOptions;

}  // namespace tarvo::tsextractor::routes
