// The fact store: the facts of one snapshot (one repository or a union of
// several) in insertion order, indexed by kind, file, name and repository,
// with an intern table for repeated texts, the relation-target aliases and,
// once built, the graph index.
//
// Every operation takes the store's reader/writer lock once for its whole run
// and never calls another locking operation while holding it. Accessors never
// fail: an unknown key gives an empty list, zero or false.
#pragma once

#include <condition_variable>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/facts/fact.h"
#include "internal/base/huge_pages.h"
#include "internal/facts/name_table.h"

namespace tarvo::facts {

using base::HugeVector;

class Graph;
struct TargetTexts;

// Is handed the bytes of a file as they are read.
using ByteObserver = std::function<void(std::string_view)>;

// Relation target → the key of the fact that declares it.
using TargetAliases = std::unordered_map<Str, FactKey, base::StrHash, base::StrEq>;

// Options of QueryAdvanced and QueryEach; an empty field filters nothing.
// Every field has a default, so designated initializers may name any subset.
struct QueryOpts {
  std::string kind{};
  std::vector<std::string> kinds{};
  std::string file{};
  std::vector<std::string> files{};
  std::string file_prefix{};
  std::string name{};  // case-insensitive substring
  std::vector<std::string> names{};  // exact names
  std::string repo{};
  std::string rel_kind{};
  std::string prop{};
  std::string prop_value{};  // with prop: the value's %v text
  int offset = 0;
  int limit = 0;  // QueryAdvanced only; 0 or less means 100, at most 500
};

// A store's facts.jsonl, encoded: its lines in the order they are written.
class EncodedJSONL {
 public:
  // Writes the lines, each ended by a line feed, and flushes the sink.
  base::Result<void> Emit(base::ByteSink& sink) const;
  // The bytes Emit writes.
  size_t size() const { return size_; }
  // The store position of the fact each line is, in the order Emit writes
  // them: what ReadJSONLInOrder needs to give a store read back the order
  // this one has.
  const std::vector<uint32_t>& Order() const { return order_; }
  // The lines in the order Emit writes them, without their line feeds:
  // views into this text.
  std::vector<std::string_view> LinesInOrder() const;

 private:
  friend class Store;
  std::vector<std::string> texts_;
  std::vector<std::string_view> lines_;  // views into texts_
  std::vector<uint32_t> order_;
  size_t size_ = 0;
};

class Store {
 public:
  Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void Clear();

  // Appends and indexes the facts in order. Nothing is refused. File paths
  // are interned, and so are relation targets when the fact's relation list
  // is its own (a list the caller still shares is never edited). Positions
  // are 32-bit in the name index: a store holds at most 2^31-1 facts.
  void Add(std::vector<Fact> facts);
  void Add(Fact fact);

  // Whole-store reads.
  // Copies of every fact in store order; an edit made through a copy never
  // reaches the store (props and relations are copied on write).
  std::vector<Fact> All() const;
  FactList FactsRef() const;
  size_t Count() const;
  std::vector<Str> RepoLabels() const;

  // Index reads: copies in index order; an unknown key gives an empty list.
  std::vector<Fact> ByKind(std::string_view kind) const;
  std::vector<Fact> Modules() const { return ByKind("module"); }
  std::vector<Fact> Symbols() const { return ByKind("symbol"); }
  std::vector<Fact> ByFile(std::string_view file) const;
  std::vector<Fact> ByRepo(std::string_view label) const;
  std::vector<Fact> ByName(std::string_view name) const;
  std::vector<Fact> LookupByExactName(std::string_view name) const { return ByName(name); }
  // Calls fn on each fact named exactly name, in index order, without
  // copying any; fn runs under the store's read lock and must not call the
  // store.
  template <class Fn>
  void EachNamed(std::string_view name, Fn&& fn) const {
    std::shared_lock lock(mu_);
    const std::vector<Fact>& list = *facts_;
    int32_t single = 0;
    for (int32_t p : NamedIdxs(name, single)) {
      if (p >= 0 && static_cast<size_t>(p) < list.size()) fn(list[p]);
    }
  }
  // Whether some fact bears this non-empty name.
  bool HasName(std::string_view name) const;
  int64_t CountByRepo(std::string_view label) const;
  std::vector<Fact> ByRelation(std::string_view rel_kind) const;

  // File accounting; prefix is "<label>/" in a union, else empty.
  int64_t CountFilesWithFacts(const std::vector<std::string>& files, std::string_view prefix) const;
  std::set<std::string> FilesWithFacts(const std::vector<std::string>& files,
                                       std::string_view prefix) const;
  // The bytes on disk of those files that have facts, read on up to
  // workers threads.
  int64_t SourceBytesWithFacts(const std::vector<std::string>& files, std::string_view prefix,
                               std::string_view root, size_t workers = 1) const;
  bool HasFileOutside(std::string_view label, std::string_view kind, std::string_view prefix) const;

  // Bulk edits over the positions from start to the last.
  void SetRepoRange(size_t start, const Str& label);
  void TagRange(size_t start, const Str& label, std::string_view prefix);
  int64_t TagUntagged(const Str& label, std::string_view prefix);
  int64_t SetPropRange(size_t start, std::string_view key, const Value& value,
                       const std::function<bool(std::string_view file)>& accept);
  // fn edits props, relations and positions; never kind, name, file or repo.
  void UpdateRange(size_t start, const std::function<void(Fact&)>& fn);
  void UpdateWhere(const std::function<void(Fact&)>& fn);
  // fn(k, fact) for the fact at positions[k], k in increasing order: for
  // an edit whose facts were found beforehand (positions in the list
  // FactsRef gives, increasing). A position past the end is skipped.
  void UpdateAt(std::span<const size_t> positions, const std::function<void(size_t k, Fact&)>& fn);
  int64_t RemoveWhere(const std::function<bool(const Fact&)>& pred);

  // Keeps the given map itself; null removes the aliases.
  void SetTargetAliases(std::shared_ptr<const TargetAliases> aliases);
  std::shared_ptr<const TargetAliases> Aliases() const;

  // Graph slot.
  void BuildGraph();
  // The same graph, its look-ups spread over up to threads threads.
  void BuildGraph(size_t threads);
  // While a promise lives, GetGraph and the queries that read the graph
  // wait for its end instead of answering without a graph: for readers
  // started beside a build of the graph, which the promise's holder makes
  // before letting the promise go.
  class GraphPromise {
   public:
    explicit GraphPromise(const Store& store);
    GraphPromise(const GraphPromise&) = delete;
    GraphPromise& operator=(const GraphPromise&) = delete;
    ~GraphPromise();

   private:
    const Store& store_;
  };
  std::shared_ptr<const Graph> GetGraph() const;

  // Queries.
  std::vector<Fact> Query(std::string_view kind, std::string_view file, std::string_view name,
                          std::string_view rel_kind) const;
  // One page of matches and the total number of matches.
  std::pair<std::vector<Fact>, int64_t> QueryAdvanced(const QueryOpts& opts) const;
  // Calls fn on each match after the first opts.offset; returns the total.
  int64_t QueryEach(const std::function<void(const Fact&)>& fn, const QueryOpts& opts) const;
  std::vector<Fact> ReverseLookup(std::string_view target, std::string_view rel_kind) const;

  // Freezing: facts with equal props maps (or relation lists) come to share
  // one, the first in position order; an edit through one fact afterwards
  // still stays on that fact.
  void Freeze();
  // The same sharing, the encodings worked out on up to threads threads.
  void Freeze(size_t threads);
  bool Frozen() const;

  // facts.jsonl and insights.json.
  base::Result<void> WriteJSONL(base::ByteSink& sink) const;
  // The same bytes, the encoding spread over up to threads threads.
  base::Result<void> WriteJSONL(base::ByteSink& sink, size_t threads) const;
  base::Result<void> WriteJSONLFile(const std::string& path) const;
  // WriteJSONL in two steps: the lines encoded and put in their order
  // (under the store's lock), then written out, as often as wanted and from
  // any thread, while the encoding is held.
  base::Result<std::shared_ptr<const EncodedJSONL>> EncodeJSONL(size_t threads) const;
  // The lines are decoded on up to threads threads; the store is the same
  // whatever their number. observe, when given, is handed the bytes read,
  // in order, on another thread while they are decoded (a digest of the
  // file read: the whole source when the read succeeds).
  base::Result<void> ReadJSONL(base::ByteSource& source, size_t threads = 1, const ByteObserver& observe = {});
  base::Result<void> ReadJSONLFile(const std::string& path);
  // Reads facts.jsonl lines into the store in the order a store had when it
  // wrote them: the k-th line becomes the fact at order[k] (EncodedJSONL's
  // Order) among the facts read. Nothing is added when the lines are not as
  // many as order holds or order is no permutation of their positions.
  base::Result<void> ReadJSONLInOrder(base::ByteSource& source, std::span<const uint32_t> order,
                                      size_t threads = 1, const ByteObserver& observe = {});
  // Absent list → "null".
  base::Result<std::string> MarshalInsights(const std::optional<std::vector<Insight>>& insights) const;

 private:
  // All private helpers expect the caller to hold mu_.
  // Add's work; leaves facts empty, its capacity kept for the next batch.
  // targets, when given, holds the relation targets of the facts, whose own
  // are empty (a batch read back).
  void AddLocked(std::vector<Fact>& facts, const TargetTexts* targets = nullptr);
  // The file list of the last fact indexed: the facts of one file come
  // together, and their paths share one text by then.
  struct IndexCursor {
    Str file;
    std::vector<int64_t>* file_positions = nullptr;
    // Likewise the kind of the last fact, whose text the index key shares.
    Str kind;
    std::vector<int64_t>* kind_positions = nullptr;
  };
  // Steps kind, file, name, repo of Add; name_hash is NameTable::Hash of the
  // fact's name.
  void IndexFact(int64_t pos, IndexCursor& cursor, uint32_t name_hash);
  void IndexName(const Str& name, uint32_t hash, int32_t pos);
  std::span<const int32_t> NamedIdxs(std::string_view name, int32_t& single) const;
  size_t NamedCount(std::string_view name) const;
  std::vector<Fact> CollectByIndex(const std::vector<int64_t>& positions) const;
  std::vector<Fact> CollectByName(std::string_view name) const;
  void RebuildIndexes();
  const Str& Canonical(const Str& s);
  const Str& Canonical(const Str& s, uint32_t hash);  // hash: NameTable::Hash of s
  // The interned text equal to s, made and entered when there is none yet.
  const Str& InternText(std::string_view s, uint32_t hash);
  void EachMatch(const QueryOpts& opts, const std::function<void(const Fact&)>& visit) const;
  // The fact a relation target names, for a source fact of repository repo;
  // named is the name index's value for the target (NameEntry::pos).
  std::optional<size_t> TargetFactFor(int32_t named, std::string_view repo) const;
  // Every relation in store order (those of fact p from first[p] to
  // first[p + 1]) with its target. The target's text is a copy in blocks,
  // where the targets lie together instead of all over the heap; named is
  // the name index's value for it (NameEntry::pos, for TargetFactFor),
  // kUnnamed when no fact bears it. When one fact bears it (named >= 0), the
  // copy is followed by that fact's id, so that a relation's target and id
  // are read from one place.
  static constexpr int32_t kUnnamed = INT32_MIN;
  struct TargetRef {
    const char* text = nullptr;
    uint32_t size = 0;
    int32_t named = kUnnamed;
    std::string_view view() const { return {text, size}; }
  };
  struct RelationTargets {
    HugeVector<const Relation*> relations;
    HugeVector<uint32_t> first;
    HugeVector<TargetRef> target;
    std::vector<HugeVector<char>> copies;
  };
  // fact_ids: every fact's id by position, kFactIDLen bytes each; threads:
  // how many threads may share the look-ups.
  RelationTargets TargetPositions(const char* fact_ids, size_t threads = 1) const;
  std::optional<size_t> EvidenceFactFor(const Evidence& ev) const;
  size_t EstimateJSONLSize() const;
  // Makes room for n more facts without moving facts that a FactList or the
  // graph still views.
  void Reserve(size_t n);

  using PosList = std::vector<int64_t>;
  template <class V>
  using StrMap = std::unordered_map<Str, V, base::StrHash, base::StrEq>;

  mutable std::shared_mutex mu_;
  std::shared_ptr<std::vector<Fact>> facts_;
  StrMap<PosList> by_kind_;
  StrMap<PosList> by_file_;
  // A name's entry holds its one position, or ~i for by_name_dup_[i] when
  // several facts share it.
  struct NameEntry {
    Str name;
    int32_t pos;
  };
  struct NameIndex {
    NameTable ids;
    std::vector<NameEntry> entries;
    uint32_t Find(std::string_view name) const { return Find(name, NameTable::Hash(name)); }
    uint32_t Find(std::string_view name, uint32_t hash) const;
  };
  NameIndex by_name_;
  std::vector<std::vector<int32_t>> by_name_dup_;
  StrMap<PosList> by_repo_;
  std::shared_ptr<const Graph> graph_;
  // The graph promises alive, under a lock of their own, never taken while
  // mu_ is held.
  void AwaitPromisedGraph() const;
  mutable std::mutex promise_mu_;
  mutable std::condition_variable promise_cv_;
  mutable std::atomic<int> graph_promises_{0};
  struct InternTable {
    NameTable ids;
    std::vector<Str> texts;
  };
  std::unique_ptr<InternTable> intern_;
  bool frozen_ = false;
  std::shared_ptr<const TargetAliases> target_aliases_;
};

// The facts of facts.jsonl lines as Store::ReadJSONLInOrder adds them, in
// store order, before any is added; the same errors.
base::Result<std::vector<Fact>> DecodeJSONLInOrder(base::ByteSource& source, std::span<const uint32_t> order,
                                                  size_t threads = 1, const ByteObserver& observe = {});

// Decodes facts.jsonl lines like ReadJSONL and hands each fact to fn; stops
// at fn's first error.
base::Result<void> ScanJSONL(base::ByteSource& source,
                             const std::function<base::Result<void>(Fact)>& fn);

}  // namespace tarvo::facts
