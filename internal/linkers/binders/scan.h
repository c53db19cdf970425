// Reads over a whole store that binders share: a binder runs after every
// extractor and before the explainers, on the run's critical path, so a
// test that every fact must pass (a prop looked up, a name cut) runs on
// the workers in ranges, and whatever the binder then does in order runs
// over the facts that passed, in store order, as one pass would meet them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders {

// Facts per range: small enough that a store of a hundred thousand facts
// spreads over the workers, large enough that a small one stays on the
// calling thread.
inline constexpr size_t kScanRange = 4096;

// Whether some fact passes pred. A binder asks this before its first pass
// when it has nothing to do without such a fact: the answer does not
// depend on the split. pred must only read.
inline bool AnyFact(const facts::FactList& facts, const std::function<bool(const facts::Fact&)>& pred) {
  return parallel::AnyOf(facts.size(), kScanRange, [&](size_t i) { return pred(facts[i]); });
}

// The positions of the facts that pass pred, in increasing order. pred
// must only read.
inline std::vector<size_t> FactsWhere(const facts::FactList& facts,
                                      const std::function<bool(const facts::Fact&)>& pred) {
  return parallel::PositionsWhere(facts.size(), kScanRange, [&](size_t i) { return pred(facts[i]); });
}

}  // namespace tarvo::binders
