// The nearest of a set of names to a misspelled one, for the "did you mean"
// of an error.
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::base {

// The Levenshtein distance between two byte strings: insertion, deletion
// and substitution each cost 1.
int edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to wanted at a distance below limit, the earliest
// among equals; empty when none is that near.
std::string_view nearest_name(std::string_view wanted, const std::vector<std::string_view>& candidates,
                              int limit = 3);

// The nearest within two edits that leave a byte of wanted standing, or else a candidate that begins or ends
// wanted or is begun or ended by it, both at least three bytes (infra for
// infrastructure), the fewest edits away; the earliest among equals, empty
// for none.
std::string_view nearest_spelling(std::string_view wanted, const std::vector<std::string_view>& candidates);

}  // namespace tarvo::base
