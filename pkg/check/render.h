// The verdict's textual views: the plain-text report, the compact delta,
// the explanation of a declined grade, and the keys by which the stop hook
// recognises a report it has already given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/facts/fact.h"

namespace tarvo::check {

struct Verdict;  // verdict.h

// The report, assembled in one buffer.
std::string Render(const Verdict& v);
// The diff's compact Markdown; "" without a diff.
std::string Detail(const Verdict& v);
// Each blocking kind of a declined verdict with its description, "; "
// joined; "" unless incomparable.
std::string DeclineReason(const Verdict& v);
// The blocking kinds sorted and joined by ","; "" unless incomparable.
std::string DeclineKey(const Verdict& v);
// "<status>|<source>:<title>,…" over the graded findings; "" when none.
std::string ReportKey(const Verdict& v);
// The advisories at or above the confidence floor, in order.
std::vector<facts::Insight> UnenforcedAtFloor(const Verdict& v);

// The description of a comparability kind; "" for a kind without one.
std::string_view KindDescription(std::string_view kind);

// "%d %s" with the singular only for exactly 1.
using base::plural;
// The white-space-separated words joined by single blanks, as printable
// text (base::printable_text): no control byte of a name reaches the
// terminal or the CI log.
std::string oneLine(std::string_view text);
// The path, or its part after the first "/" when the whole path does not
// exist under the working directory.
std::string repoRelative(std::string_view path);

}  // namespace tarvo::check
