// The cross-file pass: supertype candidates become the repository's type
// symbols, and calls on typed receivers become "calls" relations to the
// methods they reach through the supertype chain (companions included),
// with the loop lists rewritten to the resolved names.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"

namespace tarvo::kotlinextractor {

namespace {

using typedViewSet = std::unordered_set<std::string_view>;
using typedSupertypes = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// The fewest facts worth a worker of their own.
constexpr size_t kTypedMinFacts = 2048;

// The names of the symbol facts, numbered on the workers by the first fact
// of each (parallel::FirstPositions): the set of every symbol name was the
// longest part of the pass on one thread.
class typedSymbols {
 public:
  explicit typedSymbols(const FactVec& facts)
      : facts_(facts),
        at_(parallel::PositionsWhere(facts.size(), kTypedMinFacts,
                                     [&facts](size_t i) { return facts[i].kind == "symbol"; })),
        names_(at_.size(), [this](size_t k) { return facts_[at_[k]].name.view(); }) {}

  bool contains(std::string_view name) const { return names_.Find(name) != parallel::FirstPositions::npos; }
  // The name as the first symbol fact of it holds it, or null.
  std::optional<std::string_view> find(std::string_view name) const {
    const size_t k = names_.Find(name);
    if (k == parallel::FirstPositions::npos) return std::nullopt;
    return facts_[at_[k]].name.view();
  }

 private:
  const FactVec& facts_;
  const std::vector<size_t> at_;
  const parallel::FirstPositions names_;
};

// Empties a per-fact scratch container without keeping the buckets a large
// fact once grew (clear() wipes all of them every time).
template <class Set>
void typedReset(Set& s) {
  if (s.bucket_count() > 64) {
    s = Set();
  } else {
    s.clear();
  }
}

// The first of T and T.Companion, breadth first from the type through its
// supertypes, whose member is a symbol; null when none is. The answers are
// remembered by type and method.
class typedTargetSearch {
 public:
  typedTargetSearch(const typedSymbols& symbols, const typedSupertypes& supertypes)
      : symbols_(symbols), supertypes_(supertypes) {}

  const std::string_view* Find(std::string_view start, std::string_view method) {
    key_.assign(start).push_back('\0');
    key_.append(method);
    auto memo = memo_.find(key_);
    if (memo == memo_.end()) memo = memo_.emplace(key_, Search(start, method)).first;
    return memo->second.found ? &memo->second.target : nullptr;
  }

 private:
  struct answer {
    bool found = false;
    std::string_view target;
  };

  answer Search(std::string_view start, std::string_view method) {
    queue_.clear();
    queue_.push_back(start);
    for (size_t head = 0; head < queue_.size(); ++head) {
      const std::string_view t = queue_[head];
      for (const bool companion : {false, true}) {
        candidate_.assign(t);
        if (companion) candidate_ += ".Companion";
        candidate_ += '.';
        candidate_ += method;
        if (const auto found = symbols_.find(candidate_)) return {true, *found};
      }
      auto supers = supertypes_.find(t);
      if (supers == supertypes_.end()) continue;
      for (const std::string_view s : supers->second) {
        if (std::find(queue_.begin(), queue_.end(), s) == queue_.end()) queue_.push_back(s);
      }
    }
    return {};
  }

  const typedSymbols& symbols_;
  const typedSupertypes& supertypes_;
  std::unordered_map<std::string, answer> memo_;
  std::vector<std::string_view> queue_;
  std::string key_;
  std::string candidate_;
};

void typedRewriteList(facts::Fact& f, std::string_view key,
                      const std::unordered_map<std::string_view, std::string_view>& resolved) {
  facts::RenameInStringList(f, key, [&](std::string_view name) {
    const auto it = resolved.find(name);
    return it == resolved.end() ? std::string() : std::string(it->second);
  });
}

}  // namespace

void resolveTypedCalls(FactVec& facts, std::vector<typedCallsOf>& typed, std::vector<superCandidatesOf>& supers) {
  const typedSymbols symbols(facts);

  typedSupertypes supertypes;
  for (const superCandidatesOf& s : supers) {
    facts::Fact& f = facts[s.fact];
    for (const std::string& candidate : s.candidates) {
      if (!symbols.contains(candidate) || candidate == f.name) continue;
      supertypes[f.name.view()].push_back(candidate);
      const std::string_view simple = lastDotted(candidate);
      bool rewrite = false;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "implements" && r.target == simple) rewrite = true;
      }
      if (!rewrite) continue;
      for (facts::Relation& r : f.relations.mut()) {
        if (r.kind == "implements" && r.target == simple) r.target = candidate;
      }
    }
  }

  // Each entry belongs to a fact of its own and reads only the indexes
  // above, so the entries are resolved in chunks on every core, each chunk
  // with its own memo.
  parallel::ForEachChunk(typed.size(), 256, [&](size_t begin, size_t end) {
    typedTargetSearch search(symbols, supertypes);
    typedViewSet calls;
    std::unordered_map<std::string_view, std::string_view> resolved;
    for (size_t i = begin; i < end; ++i) {
      typedCallsOf& t = typed[i];
      facts::Fact& f = facts[t.fact];
      const std::string_view self = f.name.view();
      typedReset(calls);
      typedReset(resolved);
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "calls") calls.insert(r.target.view());
      }
      for (const typedCall& c : t.calls) {
        if (!symbols.contains(c.typ)) continue;
        const std::string_view* target = search.Find(c.typ, c.method);
        if (target == nullptr || *target == self) continue;
        if (calls.insert(*target).second) f.AddRelation(kotlinT().calls, *target);
        resolved[c.written] = *target;
      }
      typedRewriteList(f, "calls_in_loop", resolved);
      typedRewriteList(f, "calls_in_scaling_loop", resolved);
    }
  });
  typed.clear();
  supers.clear();
}

}  // namespace tarvo::kotlinextractor
