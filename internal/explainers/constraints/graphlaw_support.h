// The pieces of the graph laws that every form and the selectors share:
// the since stamp of dated rules, the route-handler set behind `handles`,
// and the page-anchor test behind `governed_by`.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// Appends the since sentence to every description and the since evidence
// item to every evidence list; returns the same insights.
std::vector<Insight>& stampSince(std::vector<Insight>& insights, const rule& r);

// The handled_by targets of the routes whose method (upper-cased) is among
// the methods (upper-cased), or of every route when they hold "ANY".
NameSet routeHandlers(const factIndex& facts, const std::vector<std::string>& methods);

// Texts fact files are looked up against.
using anchorKeySet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// Adds the target and, in a one-repository snapshot, the part after its
// first "/" (when that slash is not the first character).
void anchorKeys(anchorKeySet& keys, std::string_view target, bool one_repo);
// The anchor keys of the pages a governed_by value selects.
anchorKeySet governedFiles(const factIndex& facts, std::string_view governed_by);
// Whether the fact's file (as written, label-prefixed, or below its own
// label) is a key; false for a fact without a file.
bool governedMember(const anchorKeySet& keys, const Fact& fact);
// Equal paths; a path glob over the whole path ("*", "?", classes, "\"
// escapes; malformed matches nothing); or "dir/**" selecting every page
// below dir.
bool matchPageGlob(std::string_view page, std::string_view pattern);

}  // namespace tarvo::explainers::constraints
