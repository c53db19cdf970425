// What the two reports of the package share: reading the counts the
// linker and the extractors leave in props, and laying out name columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "pkg/coverage/coverage.h"

namespace tarvo::coverage {

// a + b, wrapping on overflow.
int64_t addCount(int64_t a, int64_t b);
// An integer as it is, a float truncated toward zero; 0 for anything else
// or nothing.
int64_t readCount(const base::Value* v);
// The fact's "edge_coverage" entries that are string-keyed maps, in
// order; empty when the prop is absent or not a list.
std::vector<EdgeCoverage> readEdgeCoverage(const facts::Fact& f);

// A name longer than width bytes as "…" and its last width-1 bytes.
std::string shortenName(std::string_view name, size_t width);
size_t nameWidth(size_t longest, size_t min, size_t max);

}  // namespace tarvo::coverage
