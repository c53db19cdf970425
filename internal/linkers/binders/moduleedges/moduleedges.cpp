#include "internal/linkers/binders/moduleedges/moduleedges.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/explainers/common/modules.h"
#include "internal/facts/name_table.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::moduleedges {

namespace {

namespace common = explainers::common;
using base::Str;
template <class V>
using StrMap = std::unordered_map<Str, V, base::StrHash, base::StrEq>;
using StrSet = std::unordered_set<Str, base::StrHash, base::StrEq>;

constexpr std::string_view kRollup = "symbol-rollup";
constexpr std::array<std::string_view, 4> kReasons = {
    "known_symbol_outside_production_module", "unique_short_name_match", "ambiguous_short_name_match",
    "no_symbol_match"};
constexpr size_t kTopTargets = 5;

bool IsSymbolEdge(std::string_view kind) {
  return kind == "calls" || kind == "depends_on" || kind == "instantiates" || kind == "injects";
}

// A symbol name's entry: the production module of its last placement
// (kUnplaced when no fact of the name lies in one) and that fact's
// repository.
constexpr int32_t kUnplaced = -1;
struct placed {
  int32_t module = kUnplaced;
  std::string_view repo;  // a view into the store's facts, as the names are
};

// source module, target module, repository; views into the module names
// and the placements, which outlive the edge table.
using edge = std::tuple<std::string_view, std::string_view, std::string_view>;
// The same by module number, as the workers tally it: numbers compare
// faster than the names, which share long directory prefixes.
using edgeIds = std::tuple<int32_t, int32_t, std::string_view>;

struct item {
  std::string name;
  int64_t count;
};

// The module that holds a fact: the first candidate directory that is a
// module, else the nearest module above a candidate; "" when none is.
std::string resolve(const common::ModuleSets& modules, const facts::Fact& fact) {
  const std::vector<std::string> candidates = common::ModuleDirCandidates(fact);
  for (const std::string& c : candidates) {
    if (modules.production.contains(c) || modules.test.contains(c)) return c;
  }
  for (const std::string& c : candidates) {
    std::string near = common::nearestModuleOrEmpty(c, modules.production, modules.test);
    if (!near.empty()) return near;
  }
  return {};
}

// resolve for a run of facts: the facts of one file come together, so the
// answer for the last file and repository is kept.
class Resolver {
 public:
  explicit Resolver(const common::ModuleSets& modules) : modules_(modules) {}
  const std::string& operator()(const facts::Fact& fact) {
    if (!primed_ || fact.file.view() != file_ || fact.repo.view() != repo_) {
      primed_ = true;
      file_ = fact.file.view();
      repo_ = fact.repo.view();
      module_ = resolve(modules_, fact);
    }
    return module_;
  }

 private:
  const common::ModuleSets& modules_;
  bool primed_ = false;
  std::string_view file_, repo_;  // views into the store's facts
  std::string module_;
};

// Whether file begins with repo + "/" + module + "/".
bool UnderRepoModule(std::string_view file, std::string_view repo, std::string_view module) {
  if (file.size() < repo.size() + module.size() + 2) return false;
  return file.starts_with(repo) && file[repo.size()] == '/' && file.substr(repo.size() + 1).starts_with(module) &&
         file[repo.size() + 1 + module.size()] == '/';
}

std::string formatBreakdown(const std::map<std::string, int64_t>& counts) { return formatTopTargets(counts, 0); }

uint64_t textHash(std::string_view s) { return base::StrHash()(s); }

// Open addressing from views of text to values, each key entered with its
// hash worked out once: the tables hold every symbol name of a run.
template <class V>
class viewTable {
 public:
  void reserve(size_t n) {
    table_.Reserve(n);
    keys_.reserve(n);
    values_.reserve(n);
  }
  // The value of key, a default one entered when absent.
  V& at(std::string_view key, uint64_t hash) {
    bool inserted = false;
    const uint32_t id = table_.FindOrInsert(key, fold(hash), static_cast<uint32_t>(keys_.size()), keyOf(), inserted);
    if (inserted) {
      keys_.push_back(key);
      values_.emplace_back();
    }
    return values_[id];
  }
  const V* find(std::string_view key, uint64_t hash) const {
    const uint32_t id = table_.Find(key, fold(hash), keyOf());
    return id == facts::NameTable::kNone ? nullptr : &values_[id];
  }

 private:
  static uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
  auto keyOf() const {
    return [this](uint32_t id) { return keys_[id]; };
  }
  facts::NameTable table_;
  std::vector<std::string_view> keys_;
  std::vector<V> values_;
};

}  // namespace

std::string_view symbolShortName(std::string_view name) {
  // The cut at the last "#", then the last "::" of what is left, then its
  // last ".", is the cut at the separator nearest the end, found by one
  // look back from there: every symbol's name is cut several times a run.
  for (size_t at = name.size(); at > 0; --at) {
    const char c = name[at - 1];
    if (c == '#' || c == '.' || (c == ':' && at >= 2 && name[at - 2] == ':')) return name.substr(at);
  }
  return name;
}

std::string formatTopTargets(const std::map<std::string, int64_t>& counts, size_t limit) {
  std::vector<item> items;
  items.reserve(counts.size());
  for (const auto& [name, count] : counts) items.push_back({name, count});
  std::stable_sort(items.begin(), items.end(), [](const item& a, const item& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
  if (limit > 0 && items.size() > limit) items.resize(limit);
  std::string out;
  for (const item& i : items) {
    if (!out.empty()) out += ", ";
    out += i.name + "=" + std::to_string(i.count);
  }
  return out;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  // Earlier output goes first, on every run, so that a run never adds copies;
  // the store is only rebuilt when some is there.
  const auto earlier = [](const facts::Fact& f) {
    return f.kind == "dependency" && f.PropString("derived") == kRollup;
  };
  if (AnyFact(store.FactsRef(), earlier)) store.RemoveWhere(earlier);

  const common::ModuleSets modules = common::ModuleNameSets(store);
  if (modules.production.empty()) return {};

  // The production modules numbered in any order: a number stands for its
  // name only while the symbols are placed and tallied.
  std::vector<std::string_view> module_names(modules.production.begin(), modules.production.end());
  std::unordered_map<std::string_view, int32_t> module_ids;
  for (size_t i = 0; i < module_names.size(); i++) module_ids.emplace(module_names[i], static_cast<int32_t>(i));

  // The store's own symbols, in store order, read in place: nothing is
  // added until the facts are built, after the last read.
  facts::FactList all = store.FactsRef();
  std::vector<const facts::Fact*> symbols;
  for (const size_t p : FactsWhere(all, [](const facts::Fact& f) { return f.kind == "symbol"; })) {
    symbols.push_back(&all[p]);
  }
  // The symbol tables are built on the workers: first each symbol's module
  // and the shards its name and short name fall in, a run of symbols each,
  // then the tables in shards by hash, each shard filled by one worker from
  // the runs' lists of its symbols in symbol order, so every table holds
  // what one pass in turn would put there (the last placement of a name).
  constexpr size_t kChunk = 2048;
  constexpr size_t kShards = 16;
  const auto shard_of = [](size_t hash) { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 60); };
  std::vector<size_t> chunks;
  for (size_t b = 0; b < symbols.size(); b += kChunk) chunks.push_back(b);
  std::vector<int32_t> places(symbols.size(), kUnplaced);
  // Each symbol's name and (with a file) short name hashed once, by the run
  // that reads it.
  std::vector<uint64_t> name_hashes(symbols.size()), short_hashes(symbols.size());
  struct placeRun {
    StrSet prefixed;  // repositories whose module files lie under the label
    // Per shard, the run's symbols in order: bit 0 of an entry says that
    // the shard counts its short name, bit 1 that it holds its name.
    std::array<std::vector<uint64_t>, kShards> members;
  };
  std::vector<placeRun> place_runs = parallel::MapFiles(base::Context(), chunks, [&](size_t begin) {
    placeRun run;
    Resolver module_of(modules);
    const size_t end = std::min(symbols.size(), begin + kChunk);
    for (size_t i = begin; i < end; i++) {
      const facts::Fact& s = *symbols[i];
      name_hashes[i] = textHash(s.name);
      if (s.file.empty()) continue;
      short_hashes[i] = textHash(symbolShortName(s.name));
      const size_t name_shard = shard_of(name_hashes[i]);
      const size_t short_shard = shard_of(short_hashes[i]);
      const uint64_t entry = static_cast<uint64_t>(i) << 2;
      if (name_shard == short_shard) {
        run.members[name_shard].push_back(entry | 3);
      } else {
        run.members[short_shard].push_back(entry | 1);
        run.members[name_shard].push_back(entry | 2);
      }
      const std::string& module = module_of(s);
      if (module.empty()) continue;
      const auto id = module_ids.find(module);
      if (id == module_ids.end()) continue;
      if (!s.repo.empty() && module != "." && UnderRepoModule(s.file, s.repo, module)) run.prefixed.insert(s.repo);
      places[i] = id->second;
    }
    return run;
  });
  StrSet prefixed;
  for (const placeRun& run : place_runs) prefixed.insert(run.prefixed.begin(), run.prefixed.end());
  struct shard {
    viewTable<int64_t> short_counts;
    // Every known name, placed or not. Views into the store's facts: copies
    // of the names and labels would share their counts across the workers.
    viewTable<placed> names;
  };
  std::vector<shard> shards(kShards);
  parallel::ForEachChunk(kShards, 1, [&](size_t k, size_t) {
    shard& t = shards[k];
    size_t members = 0;
    for (const placeRun& run : place_runs) members += run.members[k].size();
    t.short_counts.reserve(members);
    t.names.reserve(members);
    for (const placeRun& run : place_runs) {
      for (const uint64_t entry : run.members[k]) {
        const size_t i = entry >> 2;
        const facts::Fact& s = *symbols[i];
        if (entry & 1) ++t.short_counts.at(symbolShortName(s.name), short_hashes[i]);
        if (!(entry & 2)) continue;
        placed& at = t.names.at(s.name.view(), name_hashes[i]);
        if (places[i] != kUnplaced) at = placed{places[i], s.repo.view()};
      }
    }
  });
  const bool any_placed = std::any_of(places.begin(), places.end(), [](int32_t m) { return m != kUnplaced; });
  place_runs = std::vector<placeRun>();
  places = std::vector<int32_t>();
  if (!any_placed) return {};
  // The entry of a name, placed or not; nullptr for a name no symbol bears.
  const auto entry_of = [&](std::string_view name, uint64_t hash) -> const placed* {
    return shards[shard_of(hash)].names.find(name, hash);
  };
  const auto short_count = [&](std::string_view name) -> int64_t {
    const std::string_view short_name = symbolShortName(name);
    const uint64_t hash = textHash(short_name);
    const int64_t* count = shards[shard_of(hash)].short_counts.find(short_name, hash);
    return count == nullptr ? 0 : *count;
  };

  // The symbol edges are tallied on the workers, a run of symbols each;
  // every tally is a count, so the merged sums do not depend on the split.
  struct edgeTally {
    std::map<edgeIds, int64_t> edges;
    int64_t cross_repo = 0;
    int64_t unplaced = 0;
    // language, edge kind, reason: views into the facts and kReasons.
    std::map<std::tuple<std::string_view, std::string_view, size_t>, int64_t> breakdown;
    std::map<std::pair<size_t, std::string_view>, int64_t> cpp_targets;  // reason, target
  };
  std::vector<edgeTally> tallies = parallel::MapFiles(base::Context(), chunks, [&](size_t begin) {
    edgeTally t;
    // The store shares one buffer among equal relation targets, so the
    // entry of a target text is kept by its address: a common target is
    // looked up once per run of symbols.
    struct targetEntry {
      const char* data = nullptr;
      size_t size = 0;
      const placed* entry = nullptr;
    };
    std::vector<targetEntry> cache(1024);
    const auto target_entry = [&](std::string_view target) {
      targetEntry& e = cache[(reinterpret_cast<uintptr_t>(target.data()) >> 3) & (cache.size() - 1)];
      // A slot never filled holds no address; an empty text may have none.
      if (e.data == nullptr || e.data != target.data() || e.size != target.size()) {
        e = {target.data(), target.size(), entry_of(target, textHash(target))};
      }
      return e.entry;
    };
    const size_t end = std::min(symbols.size(), begin + kChunk);
    for (size_t i = begin; i < end; i++) {
      const facts::Fact& s = *symbols[i];
      const placed* source = entry_of(s.name, name_hashes[i]);
      if (source == nullptr || source->module == kUnplaced) continue;
      std::string_view language;
      bool have_language = false;
      for (const facts::Relation& r : s.Rels()) {
        if (!IsSymbolEdge(r.kind)) continue;
        const placed* entry = target_entry(r.target);
        const placed* target = entry == nullptr || entry->module == kUnplaced ? nullptr : entry;
        if (target != nullptr) {
          if (target->repo != source->repo) {
            ++t.cross_repo;
          } else if (target->module != source->module) {
            ++t.edges[{source->module, target->module, source->repo}];
          }
          continue;
        }
        ++t.unplaced;
        size_t reason;
        if (entry != nullptr) {
          reason = 0;
        } else {
          const int64_t count = short_count(r.target);
          reason = count == 1 ? 1 : count > 1 ? 2 : 3;
        }
        if (!have_language) {
          const Str& lang = s.PropString("language");
          language = lang.empty() ? std::string_view("unknown") : lang.view();
          have_language = true;
        }
        ++t.breakdown[{language, r.kind.view(), reason}];
        if (language == "cpp" && r.kind == "calls") ++t.cpp_targets[{reason, r.target.view()}];
      }
    }
    return t;
  });
  std::map<edge, int64_t> edges;
  int64_t cross_repo = 0;
  int64_t unplaced = 0;
  std::map<std::string, int64_t> breakdown;
  std::map<std::string, std::map<std::string, int64_t>> cpp_targets;  // reason -> target -> count
  for (const edgeTally& t : tallies) {
    for (const auto& [e, count] : t.edges) {
      const auto& [from, to, repo] = e;
      edges[{module_names[from], module_names[to], repo}] += count;
    }
    cross_repo += t.cross_repo;
    unplaced += t.unplaced;
    for (const auto& [key, count] : t.breakdown) {
      const auto& [language, kind, reason] = key;
      breakdown[std::string(language) + "/" + std::string(kind) + "/" + std::string(kReasons[reason])] += count;
    }
    for (const auto& [key, count] : t.cpp_targets) {
      cpp_targets[std::string(kReasons[key.first])][std::string(key.second)] += count;
    }
  }
  if (edges.empty()) return {};

  // Pairs an extractor already connected, whatever the repository: the
  // dependency facts are read on the workers, a run of facts each, and
  // only the derived pairs are looked for, so a pair is connected when any
  // run found it, however the facts were split.
  using modulePair = std::pair<std::string_view, std::string_view>;
  std::set<modulePair> derived;
  for (const auto& [e, count] : edges) derived.emplace(std::get<0>(e), std::get<1>(e));
  constexpr size_t kFactChunk = 8192;
  std::vector<size_t> fact_chunks;
  for (size_t b = 0; b < all.size(); b += kFactChunk) fact_chunks.push_back(b);
  const auto found = parallel::MapFiles(base::Context(), fact_chunks, [&](size_t begin) {
    std::vector<modulePair> out;
    Resolver module_of(modules);
    const size_t end = std::min(all.size(), begin + kFactChunk);
    for (size_t i = begin; i < end; i++) {
      const facts::Fact& d = all[i];
      if (d.kind != "dependency") continue;
      const std::string& module = module_of(d);
      if (module.empty()) continue;
      for (const facts::Relation& r : d.Rels()) {
        if (r.kind != "imports") continue;
        if (const auto it = derived.find(modulePair{module, r.target.view()}); it != derived.end()) out.push_back(*it);
      }
    }
    return out;
  });
  std::set<modulePair> connected;
  for (const std::vector<modulePair>& run : found) connected.insert(run.begin(), run.end());

  int64_t already = 0;
  std::vector<facts::Fact> added;
  for (const auto& [e, count] : edges) {
    const auto& [from, to, repo] = e;
    if (connected.contains(modulePair{from, to})) {
      ++already;
      continue;
    }
    facts::Fact f;
    f.kind = "dependency";
    f.name = "module-edge: " + std::string(from) + " -> " + std::string(to);
    f.file = prefixed.contains(repo) ? std::string(repo) + "/" + std::string(from) : std::string(from);
    f.repo = repo;
    f.SetProp("coupling_kind", kRollup);
    f.SetProp("derived", kRollup);
    f.SetProp("symbol_edges", count);
    f.AddRelation("imports", to);
    added.push_back(std::move(f));
  }
  if (added.empty()) return {};
  std::stable_sort(added.begin(), added.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return a.name < b.name; });
  const size_t n = added.size();
  // A list still viewed would make the store copy its facts to grow.
  symbols.clear();
  all = facts::FactList();
  store.Add(std::move(added));

  base::logf(
      "[module-edges] derived {} module edge(s) from resolved symbol edges; {} pair(s) an extractor already "
      "connected, {} symbol edge(s) not resolving to a production symbol, {} landing in another repository",
      n, already, unplaced, cross_repo);
  if (unplaced > 0) {
    base::logf("[module-edges] unresolved symbol edge breakdown: {}", formatBreakdown(breakdown));
    for (std::string_view reason : kReasons) {
      const auto it = cpp_targets.find(std::string(reason));
      if (it == cpp_targets.end() || it->second.empty()) continue;
      base::logf("[module-edges] top unresolved cpp/calls/{} targets: {}", reason,
                 formatTopTargets(it->second, kTopTargets));
    }
  }
  return {};
}

}  // namespace tarvo::binders::moduleedges
