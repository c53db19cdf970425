// A filtered list that remembers how much there was before the filters, so
// that an answer can say "12 of 40" instead of letting a narrowed result
// pass for the whole repository.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace tarvo::mcputil {

template <class T>
struct Scoped {
  std::vector<T> Items;    // what survived the filters
  int64_t Population = 0;  // how many there were before filtering, repository-wide
  std::string Filter;      // DescribeFilters of the active filters; empty when unfiltered

  bool Filtered() const { return !Filter.empty(); }

  // "12 package(s) analyzed under package=\"x\" (of 40 repo-wide)." or,
  // unfiltered, "12 package(s) analyzed."
  std::string Headline(std::string_view noun) const {
    if (Filtered()) {
      return fmt::format("{} {} under {} (of {} repo-wide).", Items.size(), noun, Filter, Population);
    }
    return fmt::format("{} {}.", Items.size(), noun);
  }
};

}  // namespace tarvo::mcputil
