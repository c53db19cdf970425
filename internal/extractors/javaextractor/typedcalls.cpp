// Typed-call resolution: once every file is walked, a call on a typed
// receiver becomes a "calls" relation when the type is declared in the
// repository (looking through its supertypes), and otherwise IO or pure
// evidence on the calling method when the library classification knows
// the call.
//
// The pass meets every typed call of the repository, so it works on views
// into the facts' own names (no name is copied to be looked up) and
// remembers the answer of each supertype search: a repository's calls go
// to few types and methods, over and over.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"

namespace tarvo::javaextractor {

namespace {

using ViewSet = std::unordered_set<std::string_view>;

// The facts a worker tests at least, when a serial pass looks for the few
// facts it touches.
constexpr size_t kTypedChunk = 4096;

// Empties a per-fact scratch set. clear() keeps the buckets and wipes all
// of them, so one method with a thousand calls would make every later
// clear pay for a thousand buckets.
template <class Set>
void typedReset(Set& s) {
  if (s.bucket_count() > 64) {
    s = Set();
  } else {
    s.clear();
  }
}

bool typedTrue(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v != nullptr && v->as_bool() != nullptr && *v->as_bool();
}

// The symbol S.method of the declaring symbol or of its nearest supertype,
// breadth first (the superclass before interfaces), each type once; null
// when none is a known symbol.
class typedTargetSearch {
 public:
  // symbols numbers the names of the symbol facts at symbolFacts.
  typedTargetSearch(const FactVec& facts, const std::vector<size_t>& symbolFacts, const parallel::FirstPositions& symbols,
                    const SupertypeMap& supertypes)
      : facts_(facts), symbolFacts_(symbolFacts), symbols_(symbols), supertypes_(supertypes) {}

  const std::string_view* Find(std::string_view start, std::string_view method) {
    key_.assign(start).push_back('\0');
    key_.append(method);
    auto memo = memo_.find(key_);
    if (memo != memo_.end()) return memo->second.found ? &memo->second.target : nullptr;
    answer a = Search(start, method);
    auto [it, _] = memo_.emplace(key_, a);
    return it->second.found ? &it->second.target : nullptr;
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
      const std::string_view s = queue_[head];
      candidate_.assign(s).push_back('.');
      candidate_.append(method);
      if (const size_t at = symbols_.Find(candidate_); at != parallel::FirstPositions::npos) {
        return {true, facts_[symbolFacts_[at]].name.view()};
      }
      auto supers = supertypes_.find(s);
      if (supers == supertypes_.end()) continue;
      for (std::string_view t : supers->second) {
        // Hierarchies are shallow: a scan of the queue beats a hash set.
        if (std::find(queue_.begin(), queue_.end(), t) == queue_.end()) queue_.push_back(t);
      }
    }
    return {};
  }

  const FactVec& facts_;
  const std::vector<size_t>& symbolFacts_;
  const parallel::FirstPositions& symbols_;
  const SupertypeMap& supertypes_;
  std::unordered_map<std::string, answer> memo_;
  std::vector<std::string_view> queue_;
  std::string key_;
  std::string candidate_;
};

// Replaces, in place, entries of the string list prop that a call resolved;
// an entry that stayed unresolved and is a pure call (and no IO call) joins
// the pure list once.
void typedRewriteList(facts::Fact& f, std::string_view key, const std::unordered_map<std::string_view, std::string_view>& resolved,
                      const ViewSet& ioCalls, const ViewSet& pureCalls, ViewSet& pureSeen, StringList& pure) {
  const base::Value* v = f.Prop(key);
  const base::StringList* list = v != nullptr ? v->as_string_list() : nullptr;
  if (list == nullptr) return;
  base::StringList out;
  bool changed = false;
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string_view entry = (*list)[i].view();
    if (auto it = resolved.find(entry); it != resolved.end()) {
      if (!changed) {
        out = *list;
        changed = true;
      }
      out[i] = base::Str(it->second);
      continue;
    }
    if (pureCalls.count(entry) > 0 && ioCalls.count(entry) == 0 && pureSeen.insert(entry).second) {
      pure.emplace_back(entry);
    }
  }
  if (changed) f.SetProp(key, std::move(out));
}

// Resolves the typed calls of one fact at a time, with the scratch sets and
// the supertype memo of one worker.
class typedResolver {
 public:
  typedResolver(FactVec& facts, const std::vector<size_t>& symbolFacts, const parallel::FirstPositions& symbols,
                const SupertypeMap& supertypes, const HashMap& declared, const HashSet& ioTypes,
                const std::unordered_set<size_t>& directIO, const HashSet& overloaded)
      : facts_(facts),
        declared_(declared),
        ioTypes_(ioTypes),
        directIO_(directIO),
        overloaded_(overloaded),
        search_(facts, symbolFacts, symbols, supertypes) {}

  void Resolve(const typedCallsOf& t) {
    facts::Fact& f = facts_[t.fact];
    const std::string_view self = f.name.view();
    typedReset(calls_);
    typedReset(resolved_);
    typedReset(ioCalls_);
    typedReset(pureCalls_);
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") calls_.insert(r.target.view());
    }
    for (const typedCall& c : t.calls) {
      if (auto d = declared_.find(c.typ); d != declared_.end()) {
        if (const std::string_view* target = search_.Find(d->second, c.method)) {
          if (*target != self) {
            // The views in calls point into symbol names, which live on.
            if (calls_.insert(*target).second) f.AddRelation(javaT().calls, *target);
            resolved_[c.written] = *target;
          }
        } else if (ioTypes_.count(d->second) > 0) {
          // A method inherited from an outside supertype of an IO type,
          // such as a finder of a repository interface.
          ioCalls_.insert(c.written);
        }
        continue;
      }
      switch (javaLibraryCall(c.typ, c.method)) {
        case javaLibraryAnswer::ioPrimitive: ioCalls_.insert(c.written); break;
        case javaLibraryAnswer::pure: pureCalls_.insert(c.written); break;
        case javaLibraryAnswer::none: break;
      }
    }
    typedReset(pureSeen_);
    StringList pure;
    typedRewriteList(f, "calls_in_loop", resolved_, ioCalls_, pureCalls_, pureSeen_, pure);
    typedRewriteList(f, "calls_in_scaling_loop", resolved_, ioCalls_, pureCalls_, pureSeen_, pure);
    if (!pure.empty()) {
      std::sort(pure.begin(), pure.end());
      f.SetProp("pure_calls", base::StringList(pure.begin(), pure.end()));
    }
    if (!ioCalls_.empty()) {
      std::vector<std::string_view> io(ioCalls_.begin(), ioCalls_.end());
      std::sort(io.begin(), io.end());
      f.SetProp("io_calls", base::StringList(io.begin(), io.end()));
      if (!(directIO_.count(t.fact) > 0 && overloaded_.count(self) > 0)) f.SetProp("io_direct", true);
    }
  }

 private:
  FactVec& facts_;
  const HashMap& declared_;
  const HashSet& ioTypes_;
  const std::unordered_set<size_t>& directIO_;
  const HashSet& overloaded_;
  typedTargetSearch search_;
  ViewSet calls_;
  std::unordered_map<std::string_view, std::string_view> resolved_;
  ViewSet ioCalls_;
  ViewSet pureCalls_;
  ViewSet pureSeen_;
};

}  // namespace

void liftIOTypes(FactVec& facts, const SupertypeMap& supertypes, HashSet& ioTypes) {
  ViewSet interfaces;
  for (const size_t i : parallel::PositionsWhere(facts.size(), kTypedChunk, [&](size_t i) {
         return facts[i].kind == "symbol" && facts[i].PropString("symbol_kind") == "interface";
       })) {
    interfaces.insert(facts[i].name.view());
  }
  // Only interfaces can be lifted: the implementers of anything else are
  // never looked at.
  std::unordered_map<std::string_view, std::vector<std::string_view>> implementers;
  for (const auto& [symbol, supers] : supertypes) {
    for (std::string_view t : supers) {
      if (interfaces.count(t) > 0) implementers[t].push_back(symbol);
    }
  }
  HashSet lifted;
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [t, impls] : implementers) {
      if (ioTypes.count(t) > 0) continue;
      const bool all =
          std::all_of(impls.begin(), impls.end(), [&](std::string_view s) { return ioTypes.count(s) > 0; });
      if (!all) continue;
      ioTypes.emplace(t);
      lifted.emplace(t);
      changed = true;
    }
  }
  if (lifted.empty()) return;
  // Each fact reads only the lifted names and writes only itself.
  parallel::ForEachRange(facts.size(), kTypedChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      const std::string_view name = f.name.view();
      if (lifted.count(name) > 0) f.SetProp("io_type", true);
      const size_t dot = name.rfind('.');
      if (dot != std::string_view::npos && dot > 0 && lifted.count(name.substr(0, dot)) > 0 &&
          f.PropString("symbol_kind") == "method") {
        f.SetProp("io_direct", true);
      }
    }
  });
}

HashSet overloadedWithoutIO(const FactVec& facts, const std::unordered_set<size_t>& directIO,
                            const std::unordered_set<std::string_view>* only) {
  std::unordered_map<std::string_view, std::pair<int, int>> counts;  // total, with IO
  for (const size_t i : parallel::PositionsWhere(facts.size(), kTypedChunk, [&](size_t i) {
         return facts[i].kind == "symbol" && (only == nullptr || only->count(facts[i].name.view()) > 0);
       })) {
    const facts::Fact& f = facts[i];
    auto& [total, io] = counts[f.name.view()];
    ++total;
    if (typedTrue(f, "io_direct") || directIO.count(i) > 0 || f.HasRelation("calls", f.name.view())) ++io;
  }
  HashSet out;
  for (const auto& [name, c] : counts) {
    if (c.first > 1 && c.second < c.first) out.emplace(name);
  }
  return out;
}

void resolveTypedCalls(FactVec& facts, TypedCallTable& typed, const HashMap& declared) {
  HashSet ioTypes;
  SupertypeMap supertypes;
  const std::vector<size_t> symbolFacts =
      parallel::PositionsWhere(facts.size(), kTypedChunk, [&](size_t i) { return facts[i].kind == "symbol"; });
  const parallel::FirstPositions symbols(symbolFacts.size(),
                                         [&](size_t k) { return facts[symbolFacts[k]].name.view(); });
  // IO types and supertypes are few: the symbols that have any are found on
  // the workers and read in fact order.
  const auto hasImplements = [](const facts::Fact& f) {
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "implements") return true;
    }
    return false;
  };
  for (const size_t k : parallel::PositionsWhere(symbolFacts.size(), kTypedChunk, [&](size_t k) {
         const facts::Fact& f = facts[symbolFacts[k]];
         return typedTrue(f, "io_type") || hasImplements(f);
       })) {
    const facts::Fact& f = facts[symbolFacts[k]];
    if (typedTrue(f, "io_type")) ioTypes.emplace(f.name.view());
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "implements") supertypes[f.name.view()].push_back(r.target.view());
    }
  }
  liftIOTypes(facts, supertypes, ioTypes);

  // Whether each entry calls a library IO method of a type the repository
  // does not declare: read on the workers, one slot each.
  std::vector<char> callsIO(typed.size(), 0);
  parallel::ForEachRange(typed.size(), 512, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      for (const typedCall& c : typed[k].calls) {
        if (declared.count(c.typ) == 0 && javaLibraryCall(c.typ, c.method) == javaLibraryAnswer::ioPrimitive) {
          callsIO[k] = 1;
          break;
        }
      }
    }
  });
  std::unordered_set<size_t> directIO;
  for (size_t k = 0; k < typed.size(); ++k) {
    if (callsIO[k]) directIO.insert(typed[k].fact);
  }
  // Only the names of direct IO callers are ever asked about.
  ViewSet directNames;
  for (size_t i : directIO) directNames.insert(facts[i].name.view());
  const HashSet overloaded = overloadedWithoutIO(facts, directIO, &directNames);

  // Each typed-call entry belongs to a fact of its own and reads only the
  // indexes above; each chunk keeps its own supertype memo, and frees its
  // entries once read (the table is consumed, and freeing it on the calling
  // thread took as long as a pass).
  parallel::ForEachChunk(typed.size(), 256, [&](size_t begin, size_t end) {
    typedResolver resolver(facts, symbolFacts, symbols, supertypes, declared, ioTypes, directIO, overloaded);
    for (size_t i = begin; i < end; ++i) {
      resolver.Resolve(typed[i]);
      typed[i] = typedCallsOf();
    }
  });
  typed.clear();
}

}  // namespace tarvo::javaextractor
