#include "internal/diff/counts.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "internal/base/io.h"
#include "internal/base/json_writer.h"
#include "internal/diff/counts_scan.h"
#include "internal/diff/diff.h"
#include "internal/diff/identity.h"
#include "internal/diff/moves.h"
#include "internal/facts/chunks.h"
#include "internal/facts/store.h"

namespace tarvo::diff {

base::Status SliceSource::Run(const Callback& fn) const {
  for (const facts::Fact& f : facts_) {
    if (base::Status st = fn(f); !st) return st;
  }
  return {};
}

base::Status JSONLSource::Run(const Callback& fn) const {
  auto reader = open_();
  if (!reader.ok()) return reader.error();
  // The reader is closed when it goes out of scope, however the scan ends.
  std::unique_ptr<base::ByteSource> source = std::move(*reader);
  return facts::ScanJSONL(*source, [&](facts::Fact f) { return fn(f); });
}

JSONLFileSource::JSONLFileSource(std::string path) : path_(std::move(path)) {}

base::Status JSONLFileSource::Run(const Callback& fn) const {
  auto file = base::FileSource::Open(path_);
  if (!file.ok()) return file.error();
  size_t delivered = 0;
  bool callback_failed = false;
  base::Status st = facts::ScanJSONL(*file, [&](facts::Fact f) {
    base::Status r = fn(f);
    if (r) {
      ++delivered;
    } else {
      callback_failed = true;
    }
    return r;
  });
  if (st || callback_failed) return st;
  // The scan stopped at the line after the last fact it delivered.
  return base::Error::wrap(fmt::format("{}:{}", path_, lineOfFact(delivered + 1)), st.error());
}

size_t JSONLFileSource::lineOfFact(size_t n) const {
  auto file = base::FileSource::Open(path_);
  if (!file.ok()) return 0;
  size_t line = 0, facts_seen = 0;
  bool line_empty = true;  // so far: nothing but one carriage return at most
  bool pending_cr = false;
  char buf[64 << 10];
  for (;;) {
    auto got = file->Read(buf, sizeof buf);
    if (!got.ok() || *got == 0) break;
    for (size_t i = 0; i < *got; ++i) {
      const char c = buf[i];
      if (c == '\n') {
        ++line;
        if (!line_empty && ++facts_seen == n) return line;
        line_empty = true;
        pending_cr = false;
        continue;
      }
      if (line_empty) {
        // A lone carriage return before the line feed leaves the line empty.
        if (c == '\r' && !pending_cr) {
          pending_cr = true;
        } else {
          line_empty = false;
        }
      }
    }
  }
  return line + 1;  // the last line, without its line feed
}

void Counts::added(std::string_view kind) {
  ++FactsAdded;
  auto it = AddedByKind.find(kind);
  if (it == AddedByKind.end()) it = AddedByKind.emplace(std::string(kind), 0).first;
  ++it->second;
}

void Counts::removed(std::string_view kind) {
  ++FactsRemoved;
  auto it = RemovedByKind.find(kind);
  if (it == RemovedByKind.end()) it = RemovedByKind.emplace(std::string(kind), 0).first;
  ++it->second;
}

namespace counting {
namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;

// FNV-1a fed piece by piece, so that a key is hashed without being built.
struct Fnv {
  uint64_t h = kFnvOffset;
  Fnv& add(std::string_view text) {
    for (const char c : text) {
      h ^= static_cast<uint8_t>(c);
      h *= kFnvPrime;
    }
    return *this;
  }
  Fnv& nul() {
    h *= kFnvPrime;  // XOR with 0 changes nothing
    return *this;
  }
};

// hash64 of factKey.
uint64_t KeyHash(const CountFact& f) {
  Fnv h;
  h.add(f.kind).nul().add(f.repo).nul().add(f.file).nul().add(f.name).nul();
  if (f.kind == "route") {
    h.add(f.method);
  } else if (f.kind == "storage") {
    h.add(f.operation).add("|").add(f.storage_kind);
  }
  return h.h;
}

// The hash of an edge key's first half (repo NUL source NUL), shared by
// the relations of one fact.
Fnv EdgePrefix(const CountFact& f) { return Fnv().add(f.repo).nul().add(f.name).nul(); }

// hash64 of edgeKey, from the fact's prefix.
uint64_t EdgeHash(Fnv prefix, const RelationText& r) { return prefix.add(r.first).nul().add(r.second).h; }

// intraGroupOrder.
std::string OrderText(const CountFact& f) {
  std::string out = fmt::format("{:09d}", f.line);
  out.push_back('\0');
  out.append(f.props);
  out.push_back('\0');
  if (!f.relations.empty()) {
    base::JsonWriter w(out);
    w.begin_array();
    for (const RelationText& r : f.relations) {
      w.begin_object();
      w.field("kind", r.first);
      w.field("target", r.second);
      w.end_object();
    }
    w.end_array();
  }
  return out;
}

// One fact of a side: two hashes and the kind's id. Packed, as a side
// holds one per fact: so its 8-byte fields may sit off their alignment, and
// are read by value (RecKey), never bound to a reference.
#pragma pack(push, 4)
struct FactRec {
  uint64_t key;
  uint64_t props;
  uint32_t kind;
};
#pragma pack(pop)

// One fact of a group of facts sharing a key.
struct Member {
  std::string ord;
  uint64_t props;
  uint32_t kind;
};

// The kinds seen by one count, shared by both sides. Ids are 32 bits wide:
// nothing stores them, and no count runs out of them.
class KindTable {
 public:
  uint32_t id(std::string_view name) {
    auto it = ids_.find(name);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    ids_.emplace(names_.back(), id);
    return id;
  }
  const std::string& name(uint32_t id) const { return names_[id]; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::map<std::string, uint32_t, std::less<>> ids_;
  std::vector<std::string> names_;
};

struct Side {
  // Sorted runs (one per range read), every key unique within the side once
  // the duplicated keys have moved to groups.
  std::vector<std::vector<FactRec>> flat;
  std::map<uint64_t, std::vector<Member>> groups;
  // Sorted runs without repeats (a value may repeat across runs).
  std::vector<std::vector<uint64_t>> edges;
};

struct MovedSet {
  std::vector<uint64_t> keys;
  std::vector<uint64_t> edges;
  bool empty() const { return keys.empty() && edges.empty(); }
};

template <class T>
using Runs = std::vector<std::span<const T>>;

template <class T>
Runs<T> AllOf(const std::vector<std::vector<T>>& runs) {
  return Runs<T>(runs.begin(), runs.end());
}

// Walks sorted runs as one sorted list.
template <class T, class KeyOf>
class RunMerge {
 public:
  RunMerge(Runs<T> runs, KeyOf key) : runs_(std::move(runs)), at_(runs_.size(), 0), key_(key) { pick(); }
  bool done() const { return best_ == kNone; }
  const T& top() const { return runs_[best_][at_[best_]]; }
  void next() {
    ++at_[best_];
    pick();
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  void pick() {
    best_ = kNone;
    for (size_t r = 0; r < runs_.size(); ++r) {
      if (at_[r] == runs_[r].size()) continue;
      if (best_ == kNone || key_(runs_[r][at_[r]]) < key_(runs_[best_][at_[best_]])) best_ = r;
    }
  }
  Runs<T> runs_;
  std::vector<size_t> at_;
  KeyOf key_;
  size_t best_ = kNone;
};

auto RecKey = [](const FactRec& r) { return r.key; };
auto SelfKey = [](uint64_t v) { return v; };

// The decoded facts of any source, over one range.
class SourceReader final : public FactReader {
 public:
  explicit SourceReader(const FactSource& source) : source_(source) {}
  size_t Ranges() const override { return 1; }
  base::Status Each(bool with_props, const Begin& begin, const Visit& visit) const override {
    begin(0, {});
    FactScratch scratch;
    CountFact f;
    return source_.Run([&](const facts::Fact& fact) -> base::Status {
      FromFact(fact, with_props, scratch, f);
      visit(0, f);
      return {};
    });
  }

 private:
  const FactSource& source_;
};

// The facts of a list, in ranges read at once.
class ListReader final : public FactReader {
 public:
  explicit ListReader(std::span<const facts::Fact> facts)
      : facts_(facts), ranges_(RangesFor(facts.size(), 16384)) {}
  size_t Ranges() const override { return ranges_; }
  base::Status Each(bool with_props, const Begin& begin, const Visit& visit) const override {
    facts::ForEachChunk(facts_.size(), ranges_, [&](size_t c, size_t from, size_t to) {
      RangeHint hint{to - from, 0};
      for (size_t i = from; i < to; ++i) hint.relations += facts_[i].Rels().size();
      begin(c, hint);
      FactScratch scratch;
      CountFact f;
      for (size_t i = from; i < to; ++i) {
        FromFact(facts_[i], with_props, scratch, f);
        visit(c, f);
      }
    });
    return {};
  }

 private:
  std::span<const facts::Fact> facts_;
  size_t ranges_;
};

std::unique_ptr<FactReader> ReaderFor(const FactSource& source) {
  if (const auto* file = dynamic_cast<const JSONLFileSource*>(&source)) return ReadJSONLFile(file->path());
  if (const auto* list = dynamic_cast<const SliceSource*>(&source)) return std::make_unique<ListReader>(list->facts());
  return std::make_unique<SourceReader>(source);
}

void SortDedup(std::vector<uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A sorted set of hashes with a bit filter in front: most facts of a pass
// are not in the set, and the filter turns them away with one read.
class HashSet {
 public:
  explicit HashSet(std::vector<uint64_t> sorted) : values_(std::move(sorted)) {
    size_t bits = 1024;
    while (bits < values_.size() * 16) bits *= 2;
    mask_ = bits - 1;
    filter_.assign(bits / 64, 0);
    for (const uint64_t v : values_) {
      const uint64_t b = Bit(v);
      filter_[b / 64] |= uint64_t{1} << (b % 64);
    }
  }
  bool empty() const { return values_.empty(); }
  bool contains(uint64_t v) const {
    const uint64_t b = Bit(v);
    if ((filter_[b / 64] >> (b % 64) & 1) == 0) return false;
    return std::binary_search(values_.begin(), values_.end(), v);
  }

 private:
  uint64_t Bit(uint64_t v) const { return (v ^ (v >> 29) ^ (v >> 47)) & mask_; }
  std::vector<uint64_t> values_;
  std::vector<uint64_t> filter_;
  uint64_t mask_ = 0;
};

// The hashes of every fact and relation of a side, each range's sorted.
base::Status Pass1(const FactReader& reader, KindTable& kinds, Side& side) {
  const size_t ranges = reader.Ranges();
  struct RangeKinds {
    std::map<std::string, uint32_t, std::less<>> ids;
    std::vector<std::string> names;
  };
  std::vector<std::vector<FactRec>> flat(ranges);
  std::vector<std::vector<uint64_t>> edges(ranges);
  std::vector<RangeKinds> local(ranges);
  base::Status st = reader.Each(
      true,
      [&](size_t c, RangeHint hint) {
        flat[c].reserve(hint.facts);
        edges[c].reserve(hint.relations);
      },
      [&](size_t c, const CountFact& f) {
        RangeKinds& k = local[c];
        auto it = k.ids.find(f.kind);
        if (it == k.ids.end()) {
          it = k.ids.emplace(std::string(f.kind), static_cast<uint32_t>(k.names.size())).first;
          k.names.emplace_back(f.kind);
        }
        flat[c].push_back({KeyHash(f), hash64(f.props), it->second});
        const Fnv prefix = EdgePrefix(f);
        for (const RelationText& r : f.relations) edges[c].push_back(EdgeHash(prefix, r));
      });
  if (!st) return st;
  std::vector<std::vector<uint32_t>> to_shared(ranges);
  for (size_t c = 0; c < ranges; ++c) {
    for (const std::string& name : local[c].names) to_shared[c].push_back(kinds.id(name));
  }
  facts::ForEachChunk(ranges, ranges, [&](size_t c, size_t, size_t) {
    for (FactRec& r : flat[c]) r.kind = to_shared[c][r.kind];
    std::sort(flat[c].begin(), flat[c].end(), [](const FactRec& a, const FactRec& b) { return a.key < b.key; });
    SortDedup(edges[c]);
  });
  side.flat = std::move(flat);
  side.edges = std::move(edges);
  return {};
}

// The key hashes that occur at least twice on a side, added to dups.
void DupKeys(const Side& side, std::vector<uint64_t>& dups) {
  RunMerge merged(AllOf(side.flat), RecKey);
  bool have_last = false;
  uint64_t last = 0;
  for (; !merged.done(); merged.next()) {
    const uint64_t k = merged.top().key;
    if (have_last && k == last) dups.push_back(k);
    last = k;
    have_last = true;
  }
}

// The members of the duplicated keys, each group in in-group order, and the
// side's flat runs without them.
base::Status Pass2(const FactReader& reader, const HashSet& dups, KindTable& kinds, Side& side) {
  struct Found {
    uint64_t key;
    std::string kind;
    Member member;
  };
  std::vector<std::vector<Found>> found(reader.Ranges());
  base::Status st = reader.Each(
      true, [](size_t, RangeHint) {},
      [&](size_t c, const CountFact& f) {
        const uint64_t key = KeyHash(f);
        if (!dups.contains(key)) return;
        found[c].push_back({key, std::string(f.kind), {OrderText(f), hash64(f.props), 0}});
      });
  if (!st) return st;
  for (std::vector<Found>& range : found) {
    for (Found& x : range) {
      x.member.kind = kinds.id(x.kind);
      side.groups[x.key].push_back(std::move(x.member));
    }
  }
  for (auto& [key, members] : side.groups) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.ord < b.ord; });
  }
  for (std::vector<FactRec>& run : side.flat) {
    std::erase_if(run, [&](const FactRec& r) { return dups.contains(RecKey(r)); });
  }
  return {};
}

// What one slice of the key space counts.
struct SliceTally {
  int64_t changed = 0, edges_added = 0, edges_removed = 0;
  std::vector<int64_t> added, removed;  // by kind id
  std::vector<uint64_t> keys, edges;    // moved, ascending
};

// The part of each run whose keys lie in [lo, hi), or [lo, max] for the
// last slice.
template <class T, class KeyOf>
Runs<T> SliceOf(const std::vector<std::vector<T>>& runs, uint64_t lo, uint64_t hi, bool last, KeyOf key) {
  Runs<T> out;
  for (const std::vector<T>& run : runs) {
    auto below = [&](const T& x, uint64_t v) { return key(x) < v; };
    auto from = std::lower_bound(run.begin(), run.end(), lo, below);
    auto to = last ? run.end() : std::lower_bound(from, run.end(), hi, below);
    out.emplace_back(std::to_address(from), static_cast<size_t>(to - from));
  }
  return out;
}

// The merge walks of the flat records and of the edges over one slice.
void CountSlice(Runs<FactRec> p, Runs<FactRec> c, Runs<uint64_t> pe, Runs<uint64_t> ce, SliceTally& t) {
  RunMerge prev(std::move(p), RecKey), cur(std::move(c), RecKey);
  while (!prev.done() || !cur.done()) {
    if (!prev.done() && !cur.done() && prev.top().key == cur.top().key) {
      if (prev.top().props != cur.top().props) {
        ++t.changed;
        t.keys.push_back(RecKey(cur.top()));
      }
      prev.next();
      cur.next();
    } else if (cur.done() || (!prev.done() && prev.top().key < cur.top().key)) {
      ++t.removed[prev.top().kind];
      t.keys.push_back(RecKey(prev.top()));
      prev.next();
    } else {
      ++t.added[cur.top().kind];
      t.keys.push_back(RecKey(cur.top()));
      cur.next();
    }
  }
  // Each side's edges are a set: a value repeated across runs counts once.
  RunMerge pm(std::move(pe), SelfKey), cm(std::move(ce), SelfKey);
  auto advance = [](auto& merged) {
    const uint64_t v = merged.top();
    while (!merged.done() && merged.top() == v) merged.next();
  };
  while (!pm.done() || !cm.done()) {
    if (!pm.done() && !cm.done() && pm.top() == cm.top()) {
      advance(pm);
      advance(cm);
    } else if (cm.done() || (!pm.done() && pm.top() < cm.top())) {
      ++t.edges_removed;
      t.edges.push_back(pm.top());
      advance(pm);
    } else {
      ++t.edges_added;
      t.edges.push_back(cm.top());
      advance(cm);
    }
  }
}

void CountSides(const Side& p, const Side& c, const KindTable& kinds, Counts& counts, MovedSet& moved) {
  // The hashes spread evenly over the key space, so equal slices of it make
  // even shares of the walk; a key never straddles two slices.
  size_t records = 0;
  for (const auto& run : p.flat) records += run.size();
  for (const auto& run : c.flat) records += run.size();
  const size_t slices = RangesFor(records, 65536);
  std::vector<SliceTally> tallies(slices);
  facts::ForEachChunk(slices, slices, [&](size_t s, size_t, size_t) {
    const uint64_t step = ~uint64_t{0} / slices;
    const uint64_t lo = step * s, hi = step * (s + 1);
    const bool last = s + 1 == slices;
    SliceTally& t = tallies[s];
    t.added.assign(kinds.names().size(), 0);
    t.removed.assign(kinds.names().size(), 0);
    CountSlice(SliceOf(p.flat, lo, hi, last, RecKey), SliceOf(c.flat, lo, hi, last, RecKey),
               SliceOf(p.edges, lo, hi, last, SelfKey), SliceOf(c.edges, lo, hi, last, SelfKey), t);
  });
  for (const SliceTally& t : tallies) {
    counts.FactsChanged += t.changed;
    counts.EdgesAdded += t.edges_added;
    counts.EdgesRemoved += t.edges_removed;
    for (size_t k = 0; k < t.added.size(); ++k) {
      if (t.added[k] > 0) {
        counts.FactsAdded += t.added[k];
        counts.AddedByKind[kinds.name(static_cast<uint32_t>(k))] += t.added[k];
      }
      if (t.removed[k] > 0) {
        counts.FactsRemoved += t.removed[k];
        counts.RemovedByKind[kinds.name(static_cast<uint32_t>(k))] += t.removed[k];
      }
    }
    moved.keys.insert(moved.keys.end(), t.keys.begin(), t.keys.end());
    moved.edges.insert(moved.edges.end(), t.edges.begin(), t.edges.end());
  }

  static const std::vector<Member> kNoMembers;
  for (const auto& [key, members] : c.groups) {
    auto it = p.groups.find(key);
    const std::vector<Member>& before = it == p.groups.end() ? kNoMembers : it->second;
    for (size_t k = 0; k < members.size(); ++k) {
      if (k >= before.size()) {
        counts.added(kinds.name(members[k].kind));
        moved.keys.push_back(key);
      } else if (before[k].props != members[k].props) {
        ++counts.FactsChanged;
        moved.keys.push_back(key);
      }
    }
  }
  for (const auto& [key, members] : p.groups) {
    auto it = c.groups.find(key);
    const size_t kept = it == c.groups.end() ? 0 : it->second.size();
    for (size_t k = kept; k < members.size(); ++k) {
      counts.removed(kinds.name(members[k].kind));
      moved.keys.push_back(key);
    }
  }
  SortDedup(moved.keys);
  SortDedup(moved.edges);
}

// The names of what moved: a moved fact's name, both ends of a moved edge.
base::Status NamesOf(const FactReader& reader, const HashSet& keys, const HashSet& edges, Counts& counts) {
  std::vector<std::vector<std::string>> names(reader.Ranges());
  base::Status st = reader.Each(
      false, [](size_t, RangeHint) {},
      [&](size_t c, const CountFact& f) {
        if (!f.name.empty() && keys.contains(KeyHash(f))) names[c].emplace_back(f.name);
        if (edges.empty() || f.relations.empty()) return;
        const Fnv prefix = EdgePrefix(f);
        for (const RelationText& r : f.relations) {
          if (!edges.contains(EdgeHash(prefix, r))) continue;
          if (!f.name.empty()) names[c].emplace_back(f.name);
          if (!r.second.empty()) names[c].emplace_back(r.second);
        }
      });
  if (!st) return st;
  for (std::vector<std::string>& range : names) {
    for (std::string& n : range) counts.TouchedNames.insert(std::move(n));
  }
  return {};
}

base::Result<Counts> Count(const FactReader& prev, const FactReader& cur) {
  KindTable kinds;
  Side p, c;
  if (base::Status st = Pass1(prev, kinds, p); !st) return st.error();
  if (base::Status st = Pass1(cur, kinds, c); !st) return st.error();

  std::vector<uint64_t> dups;
  DupKeys(p, dups);
  DupKeys(c, dups);
  SortDedup(dups);
  if (!dups.empty()) {
    const HashSet dup_set(std::move(dups));
    if (base::Status st = Pass2(prev, dup_set, kinds, p); !st) return st.error();
    if (base::Status st = Pass2(cur, dup_set, kinds, c); !st) return st.error();
  }

  Counts counts;
  MovedSet moved;
  CountSides(p, c, kinds, counts, moved);
  // What is left of the sides is not needed to name what moved.
  p = Side{};
  c = Side{};
  if (moved.empty()) return counts;
  const HashSet keys(std::move(moved.keys)), edges(std::move(moved.edges));
  if (base::Status st = NamesOf(prev, keys, edges, counts); !st) return st.error();
  if (base::Status st = NamesOf(cur, keys, edges, counts); !st) return st.error();
  return counts;
}

}  // namespace
}  // namespace counting

// Two different texts with one hash are one key to the count: nothing
// tells them apart, so such facts or edges count as one.
uint64_t hash64(std::string_view text) { return counting::Fnv().add(text).h; }

base::Result<Counts> CountFacts(const FactSource& previous, std::span<const facts::Fact> current) {
  const std::unique_ptr<counting::FactReader> prev = counting::ReaderFor(previous);
  const SliceSource current_source(current);
  const std::unique_ptr<counting::FactReader> cur = counting::ReaderFor(current_source);
  return counting::Count(*prev, *cur);
}

namespace {

using CountGroups = std::map<std::string, std::vector<const facts::Insight*>>;

CountGroups GroupFindingsForCount(const std::vector<facts::Insight>& findings) {
  CountGroups groups;
  for (const facts::Insight& in : findings) groups[findingKey(in)].push_back(&in);
  for (auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    std::vector<std::pair<std::string, const facts::Insight*>> ordered;
    ordered.reserve(members.size());
    for (const facts::Insight* in : members) ordered.emplace_back(intraInsightOrder(*in), in);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < ordered.size(); ++i) members[i] = ordered[i].second;
  }
  return groups;
}

}  // namespace

FindingCounts ClassifyFindings(const std::vector<facts::Insight>& previous, const std::vector<facts::Insight>& current,
                               const std::set<std::string, std::less<>>& touched) {
  const CountGroups before = GroupFindingsForCount(previous);
  const CountGroups after = GroupFindingsForCount(current);
  std::vector<std::pair<const facts::Insight*, const facts::Insight*>> pairs;
  std::vector<const facts::Insight*> fresh, gone;
  for (const auto& [key, members] : after) {
    auto it = before.find(key);
    const size_t paired = it == before.end() ? 0 : it->second.size();
    for (size_t i = 0; i < members.size(); ++i) {
      if (i < paired) {
        pairs.emplace_back(it->second[i], members[i]);
      } else {
        fresh.push_back(members[i]);
      }
    }
  }
  for (const auto& [key, members] : before) {
    auto it = after.find(key);
    const size_t kept = it == after.end() ? 0 : it->second.size();
    for (size_t i = kept; i < members.size(); ++i) gone.push_back(members[i]);
  }
  // As the full delta counts them, but without git's renames or the
  // baseline's files: a breach moves only where its file and target stay.
  const SettledFindings settled =
      settleBreachMoves(pairs, fresh, gone, RenameMap(), [](std::string_view) { return false; });
  FindingCounts out;
  for (const BreachGrowth& growth : settled.growth) {
    if (growth.changed) ++out.Altered;
    if (growth.added) ++out.New;
  }
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (!settled.fresh[i]) {
      ++out.Altered;
    } else if (findingHasStructuralCause(*settled.fresh[i], touched)) {
      ++out.New;
    }
  }
  for (size_t i = 0; i < gone.size(); ++i) {
    if (!settled.gone_moved[i] && findingHasStructuralCause(*gone[i], touched)) ++out.Resolved;
  }
  return out;
}

}  // namespace tarvo::diff
