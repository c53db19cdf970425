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
#include "internal/facts/store.h"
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

// Calls edit, in store order under the store's write lock, on each fact
// that passes wanted: the test runs on the workers over read (the list the
// binder read, still the store's), and the write pass then visits only
// the facts that passed. Where the store holds another list than read, each
// fact is tested again there. wanted must only read.
inline void UpdateWhereWanted(facts::Store& store, const facts::FactList& read,
                              const std::function<bool(const facts::Fact&)>& wanted,
                              const std::function<void(facts::Fact&)>& edit) {
  std::vector<char> marked(read.size(), 0);
  parallel::ForEachRange(read.size(), kScanRange, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) marked[p] = wanted(read[p]) ? 1 : 0;
  });
  size_t pos = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    const size_t p = pos++;
    const bool same = p < read.size() && &f == &read[p];
    if (same ? marked[p] != 0 : wanted(f)) edit(f);
  });
}

// Calls edit, in store order under the store's write lock, on the facts of
// read at positions (increasing), which the binder found on the workers;
// edit is given the fact's index in positions. Where the store holds
// another list than read, each fact is tested with wanted there instead
// and edit is given positions.size(). wanted must only read.
inline void UpdateAtPositions(facts::Store& store, const facts::FactList& read, const std::vector<size_t>& positions,
                              const std::function<bool(const facts::Fact&)>& wanted,
                              const std::function<void(size_t k, facts::Fact&)>& edit) {
  size_t pos = 0;
  size_t next = 0;  // the first of positions not yet passed
  store.UpdateWhere([&](facts::Fact& f) {
    const size_t p = pos++;
    if (p < read.size() && &f == &read[p]) {
      while (next < positions.size() && positions[next] < p) ++next;
      if (next < positions.size() && positions[next] == p) edit(next, f);
    } else if (wanted(f)) {
      edit(positions.size(), f);
    }
  });
}

}  // namespace tarvo::binders
