// Whether calling a symbol may lead to input or output anywhere below it.
//
// Extractors mark the symbols whose own body performs IO with `io_direct`;
// propagation sets `performs_io` true on those and on every symbol that
// reaches one through `calls` relations, and on interface or abstract
// members whose implementing members do. Symbols are nodes by name alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::ioclosure {

// Interface or abstract symbol name to the names of symbols implementing it.
using Implementations = std::map<std::string, std::vector<std::string>, std::less<>>;
// A symbol name that neither receives `performs_io` through propagation nor
// passes it on (logging, tracing, metrics).
using StopFn = std::function<bool(std::string_view)>;

// Marks the symbol facts in place; facts of other kinds are untouched.
// `extra` (may be null) adds implementations not written as `implements`
// relations; an empty `stop` stops nothing.
void PropagateWith(std::span<facts::Fact> facts, const Implementations* extra, const StopFn& stop);
inline void Propagate(std::span<facts::Fact> facts) { PropagateWith(facts, nullptr, {}); }

// Closes reached over calls: every caller of a reached node is reached too.
// calls holds (callee, caller) pairs of node numbers below reached.size(),
// in any order and with repeats: the answer is the same. For extractors
// whose own rules decide what a call reaches.
void ReachCallers(std::vector<char>& reached, const std::vector<std::pair<uint32_t, uint32_t>>& calls);

}  // namespace tarvo::ioclosure
