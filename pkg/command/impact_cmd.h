// The text renderings of the impact command's report.
#pragma once

#include <string>

#include "internal/impact/impact.h"

namespace tarvo::command {

// The head (how the target was read and the summary sentence), then the
// tallies by kind, by depth and by module, the riders, the forward tally
// and the truncation note. After a head that lists candidates for an
// unresolved target nothing follows.
std::string renderImpactSummary(const impact::Report& report);

// The head, then every dependent depth by depth, the riders, the forward
// dependencies and the truncation note.
std::string renderImpactList(const impact::Report& report);

}  // namespace tarvo::command
