#include "internal/linkers/binders/importaliases/importaliases.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/log.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::importaliases {

namespace {

using base::Str;
using StrSet = std::unordered_set<Str, base::StrHash, base::StrEq>;
template <class V>
using StrMap = std::unordered_map<Str, V, base::StrHash, base::StrEq>;

facts::FactKey KeyOf(const facts::Fact& f) { return {f.repo, f.kind, f.name, f.file}; }

// Gathers candidate facts; an alias exists only when every candidate has
// one and the same key: two different keys make the target ambiguous.
class Candidates {
 public:
  void Add(const facts::Fact& f) {
    if (ambiguous_) return;
    facts::FactKey key = KeyOf(f);
    if (!key_) {
      key_ = std::move(key);
    } else if (*key_ != key) {
      ambiguous_ = true;
    }
  }
  bool Any() const { return key_.has_value(); }
  std::optional<facts::FactKey> Unique() const {
    if (ambiguous_) return std::nullopt;
    return key_;
  }

 private:
  std::optional<facts::FactKey> key_;
  bool ambiguous_ = false;
};

// Adds the facts named name in repo that pass keep.
template <class Keep>
void Collect(const facts::Store& store, std::string_view name, std::string_view repo, Candidates& out, Keep&& keep) {
  store.EachNamed(name, [&](const facts::Fact& f) {
    if (f.repo == repo && keep(f)) out.Add(f);
  });
}

bool IsModule(const facts::Fact& f) { return f.kind == "module"; }
bool NotModule(const facts::Fact& f) { return f.kind != "module"; }

// A pass decides each target once, at its first relation (in store order)
// that accept takes, and what it decides depends on that relation alone
// (its target, and for Go its kind). So the relations are scanned on the
// workers, a run of facts each, and the first relation accepted of each
// target is kept in store order, as one scan in turn would meet them.
constexpr size_t kFactsPerScan = 4096;

// A target text with its hash, worked out once where it is first met.
struct HashedTarget {
  std::string_view text;
  size_t hash;
  bool operator==(const HashedTarget& o) const { return text == o.text; }
};
struct HashedTargetHash {
  size_t operator()(const HashedTarget& t) const { return t.hash; }
};
using HashedTargetSet = std::unordered_set<HashedTarget, HashedTargetHash>;

template <class Accept>
std::vector<const facts::Relation*> FirstRelations(const facts::FactList& facts, Accept&& accept) {
  std::vector<size_t> starts;
  for (size_t b = 0; b < facts.size(); b += kFactsPerScan) starts.push_back(b);
  struct firstOfRun {
    const facts::Relation* relation;
    size_t hash;
  };
  auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    std::vector<firstOfRun> out;
    HashedTargetSet seen;
    const size_t end = std::min(facts.size(), begin + kFactsPerScan);
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "declares") continue;
        const HashedTarget t{r.target.view(), base::StrHash()(r.target.view())};
        if (seen.contains(t) || !accept(f, r)) continue;
        seen.insert(t);
        out.push_back({&r, t.hash});
      }
    }
    return out;
  });
  // A target's first relation over all runs is its first in the earliest
  // run that has it. The runs are read again in shards by hash, each shard
  // on one worker and in run order, so every target is decided by the one
  // shard that holds it, as one pass in turn would decide it.
  constexpr size_t kShards = 16;
  const auto shard_of = [](size_t hash) { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 60); };
  std::vector<std::vector<char>> kept(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) kept[i].assign(runs[i].size(), 0);
  parallel::ForEachChunk(kShards, 1, [&](size_t k, size_t) {
    HashedTargetSet seen;
    for (size_t i = 0; i < runs.size(); ++i) {
      for (size_t j = 0; j < runs[i].size(); ++j) {
        const firstOfRun& r = runs[i][j];
        if (shard_of(r.hash) != k) continue;
        if (seen.insert(HashedTarget{r.relation->target.view(), r.hash}).second) kept[i][j] = 1;
      }
    }
  });
  std::vector<const facts::Relation*> first;
  for (size_t i = 0; i < runs.size(); ++i) {
    for (size_t j = 0; j < runs[i].size(); ++j) {
      if (kept[i][j] != 0) first.push_back(runs[i][j].relation);
    }
  }
  return first;
}

// Each relation's key worked out on the workers, then installed in their
// order, so the index is filled as one thread would fill it.
template <class KeyOf>
int64_t InstallAll(const std::vector<const facts::Relation*>& first, facts::TargetAliases& aliases,
                   KeyOf&& key_of) {
  std::vector<std::optional<facts::FactKey>> keys(first.size());
  parallel::ForEachChunk(first.size(), 256, [&](size_t begin, size_t end) {
    std::string buf;
    for (size_t i = begin; i < end; ++i) keys[i] = key_of(*first[i], buf);
  });
  int64_t added = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (keys[i] && aliases.emplace(first[i]->target, *keys[i]).second) ++added;
  }
  return added;
}

// ---- Go ----

struct GoModule {
  Str path;
  Str repo;
};

// The local name of target in the first module (longest path first) that
// prefixes it at a package or member boundary.
std::optional<std::pair<const GoModule*, std::string>> goLocalName(const std::vector<GoModule>& modules,
                                                                   std::string_view target) {
  for (const GoModule& m : modules) {
    const std::string_view path = m.path;
    if (!target.starts_with(path)) continue;
    if (target.size() == path.size()) return std::pair{&m, std::string(".")};
    const char next = target[path.size()];
    // A member of the root package is named "." then "." and the member.
    if (next == '/') return std::pair{&m, std::string(target.substr(path.size() + 1))};
    if (next == '.') return std::pair{&m, "." + std::string(target.substr(path.size()))};
  }
  return std::nullopt;
}

int64_t goAliases(const facts::Store& store, const facts::FactList& facts, facts::TargetAliases& aliases) {
  if (store.RepoLabels().size() < 2) return 0;
  std::vector<GoModule> modules;
  for (const facts::Fact& f : facts) {
    if (f.kind != "module" || f.name != "." || f.repo.empty()) continue;
    const Str& path = f.PropString("modulePath");
    if (!path.empty()) modules.push_back({path, f.repo});
  }
  if (modules.empty()) return 0;
  std::stable_sort(modules.begin(), modules.end(), [](const GoModule& a, const GoModule& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    return a.repo < b.repo;
  });

  // Inside one repository the target stays as written; another
  // repository's relation to the same text may still be aliased.
  const auto first = FirstRelations(facts, [&](const facts::Fact& f, const facts::Relation& r) {
    const auto local = goLocalName(modules, r.target);
    return local && local->first->repo != f.repo;
  });
  return InstallAll(first, aliases, [&](const facts::Relation& r, std::string&) -> std::optional<facts::FactKey> {
    if (store.HasName(r.target)) return std::nullopt;
    const auto local = goLocalName(modules, r.target);
    Candidates c;
    if (r.kind == "imports") {
      Collect(store, local->second, local->first->repo, c, IsModule);
    } else {
      Collect(store, local->second, local->first->repo, c, NotModule);
    }
    return c.Unique();
  });
}

// ---- TypeScript ----

struct TSPackage {
  Str repo;
  std::vector<Str> dirs;
  std::optional<Str> root;  // PackageRoot, worked out once the dirs are known
  // Member → the non-module facts of the repository named "<dir>.<member>"
  // for some dir of the package; filled by IndexExports.
  std::unordered_map<std::string_view, Candidates> exports;
};

struct TSTarget {
  const TSPackage* package = nullptr;
  std::string_view subpath;  // empty when none
  std::string_view member;   // empty for a bare package
};

// The target split at the longest package name that prefixes it and is
// followed by its end, "." or "/".
std::optional<TSTarget> tsPackageTarget(const StrMap<TSPackage>& packages, std::string_view target) {
  for (size_t i = target.size(); i > 0; --i) {
    if (i < target.size() && target[i] != '.' && target[i] != '/') continue;
    const auto it = packages.find(target.substr(0, i));
    if (it == packages.end()) continue;
    TSTarget t{&it->second, {}, {}};
    if (i == target.size()) return t;
    const std::string_view rest = target.substr(i + 1);
    if (target[i] == '.') {
      t.member = rest;
      return t;
    }
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    t.subpath = rest.substr(0, dot);
    t.member = rest.substr(dot + 1);
    return t;
  }
  return std::nullopt;
}

// The package's root directory: its shortest dir, when that is "." or
// every dir lies at or under it.
std::optional<Str> PackageRoot(const TSPackage& p) {
  const Str* shortest = nullptr;
  for (const Str& d : p.dirs) {
    if (shortest == nullptr || d.size() < shortest->size()) shortest = &d;
  }
  if (shortest == nullptr) return std::nullopt;
  if (*shortest == ".") return *shortest;
  const std::string prefix = shortest->str() + "/";
  for (const Str& d : p.dirs) {
    if (d != *shortest && !d.starts_with(prefix)) return std::nullopt;
  }
  return *shortest;
}

// owner + "." + member into buf, which keeps its capacity between calls.
std::string_view Member(std::string& buf, std::string_view owner, std::string_view member) {
  buf.assign(owner);
  buf += '.';
  buf += member;
  return buf;
}

// Fills the exports of every package in one pass over the facts: a fact
// named "<dir>.<member>" counts for the member of each package of its
// repository that has that dir. A name may split at several dots (dirs can
// hold dots), so each split is tried. The candidates are the same as
// looking up "<dir>.<member>" for every dir, without a look-up per dir.
void IndexExports(StrMap<TSPackage>& packages, const facts::FactList& facts) {
  StrMap<StrMap<std::vector<TSPackage*>>> by_dir;  // repo → dir → packages
  for (auto& [_, p] : packages) {
    StrMap<std::vector<TSPackage*>>& dirs = by_dir[p.repo];
    for (const Str& d : p.dirs) {
      std::vector<TSPackage*>& owners = dirs[d];
      if (owners.empty() || owners.back() != &p) owners.push_back(&p);
    }
  }
  for (const facts::Fact& f : facts) {
    if (IsModule(f)) continue;
    const auto repo = by_dir.find(f.repo.view());
    if (repo == by_dir.end()) continue;
    const std::string_view name = f.name;
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
      const auto dir = repo->second.find(name.substr(0, dot));
      if (dir == repo->second.end()) continue;
      const std::string_view member = name.substr(dot + 1);
      for (TSPackage* p : dir->second) p->exports[member].Add(f);
    }
  }
}

std::optional<facts::FactKey> tsExport(const facts::Store& store, const TSPackage& p, std::string_view subpath,
                                       std::string_view member, std::string& buf) {
  if (!subpath.empty() && p.root) {
    const Str& root = *p.root;
    std::string base = root == "." ? std::string(subpath) : root.str() + "/" + std::string(subpath);
    const size_t slash = base.rfind('/');
    const std::string_view parent =
        slash == std::string::npos ? std::string_view(".") : std::string_view(base).substr(0, slash);
    Candidates c;
    Collect(store, Member(buf, base, member), p.repo, c, NotModule);
    Collect(store, Member(buf, parent, member), p.repo, c, NotModule);
    if (const auto key = c.Unique()) return key;
  }
  const auto it = p.exports.find(member);
  if (it == p.exports.end()) return std::nullopt;
  return it->second.Unique();
}

int64_t tsAliases(const facts::Store& store, const facts::FactList& facts, facts::TargetAliases& aliases) {
  StrMap<TSPackage> packages;
  StrSet shared;
  for (const facts::Fact& f : facts) {
    if (f.kind != "module" || f.repo.empty()) continue;
    const Str& name = f.PropString("package_name");
    if (name.empty() || shared.contains(name)) continue;
    auto [it, fresh] = packages.try_emplace(name, TSPackage{f.repo, {}, {}, {}});
    if (!fresh && it->second.repo != f.repo) {
      packages.erase(it);
      shared.insert(name);
      continue;
    }
    it->second.dirs.push_back(f.name);
  }
  if (packages.empty()) return 0;
  for (auto& [_, p] : packages) p.root = PackageRoot(p);

  const auto first = FirstRelations(facts, [&](const facts::Fact&, const facts::Relation& r) {
    return tsPackageTarget(packages, r.target).has_value();
  });
  const bool members = std::any_of(first.begin(), first.end(), [&](const facts::Relation* r) {
    return !tsPackageTarget(packages, r->target)->member.empty();
  });
  if (members) IndexExports(packages, facts);
  return InstallAll(first, aliases, [&](const facts::Relation& r, std::string& buf) -> std::optional<facts::FactKey> {
    if (aliases.contains(r.target) || store.HasName(r.target)) return std::nullopt;
    const TSTarget t = *tsPackageTarget(packages, r.target);
    if (!t.member.empty()) return tsExport(store, *t.package, t.subpath, t.member, buf);
    if (const std::optional<Str>& root = t.package->root) {
      Candidates c;
      Collect(store, *root, t.package->repo, c, IsModule);
      return c.Unique();
    }
    return std::nullopt;
  });
}

// ---- Qualified names ----

// The symbols of each qualified name: a name two facts of different keys
// bear is no one's. The names are split in shards by hash and each shard is
// filled on a worker from the symbols of its names in store order, so every
// name ends as one pass in turn leaves it.
class QualifiedIndex {
 public:
  QualifiedIndex(const facts::FactList& facts, const std::vector<size_t>& positions) {
    std::vector<uint64_t> hashes(positions.size());
    parallel::ForEachRange(positions.size(), kFactsPerScan, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) hashes[i] = base::StrHash()(facts[positions[i]].PropString("fqn").view());
    });
    parallel::ForEachChunk(kShards, 1, [&](size_t k, size_t) {
      std::unordered_map<std::string_view, entry>& names = shards_[k];
      for (size_t i = 0; i < positions.size(); ++i) {
        if (shardOf(hashes[i]) != k) continue;
        const facts::Fact& f = facts[positions[i]];
        auto [it, fresh] = names.try_emplace(f.PropString("fqn").view(), entry{&f});
        if (!fresh && it->second.fact != nullptr && !sameKey(*it->second.fact, f)) it->second.fact = nullptr;
      }
    });
  }
  bool empty() const {
    return std::all_of(shards_.begin(), shards_.end(), [](const auto& names) {
      return std::none_of(names.begin(), names.end(), [](const auto& e) { return e.second.fact != nullptr; });
    });
  }
  // The one symbol of the name; nullptr when none or several keys bear it.
  const facts::Fact* find(std::string_view name) const {
    const auto& names = shards_[shardOf(base::StrHash()(name))];
    const auto it = names.find(name);
    return it == names.end() ? nullptr : it->second.fact;
  }

 private:
  static constexpr size_t kShards = 16;
  static size_t shardOf(uint64_t hash) { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 60); }
  static bool sameKey(const facts::Fact& a, const facts::Fact& b) {
    return a.repo == b.repo && a.kind == b.kind && a.name == b.name && a.file == b.file;
  }
  struct entry {
    const facts::Fact* fact;  // nullptr once two keys bear the name
  };
  std::array<std::unordered_map<std::string_view, entry>, kShards> shards_;
};

std::optional<facts::FactKey> fqnTarget(const facts::Store& store, const QualifiedIndex& qualified,
                                        std::string_view target) {
  if (const facts::Fact* f = qualified.find(target)) return KeyOf(*f);
  for (size_t dot = target.rfind('.'); dot != std::string_view::npos && dot > 0; dot = target.rfind('.', dot - 1)) {
    const facts::Fact* owner = qualified.find(target.substr(0, dot));
    if (owner == nullptr) continue;
    Candidates c;
    std::string name = owner->name.str();
    name += target.substr(dot);
    Collect(store, name, owner->repo, c, NotModule);
    return c.Unique();
  }
  return std::nullopt;
}

int64_t fqnAliases(const facts::Store& store, const facts::FactList& facts, facts::TargetAliases& aliases) {
  // The symbols with a qualified name are found on the workers.
  const QualifiedIndex qualified(facts, FactsWhere(facts, [](const facts::Fact& f) {
                                   return f.kind == "symbol" && !f.PropString("fqn").empty();
                                 }));
  if (qualified.empty()) return 0;
  // The aliases the earlier passes made stay as they are.
  const auto first = FirstRelations(facts, [&](const facts::Fact&, const facts::Relation& r) {
    return r.target.contains(".") && !aliases.contains(r.target);
  });
  return InstallAll(first, aliases, [&](const facts::Relation& r, std::string&) -> std::optional<facts::FactKey> {
    std::optional<facts::FactKey> key = fqnTarget(store, qualified, r.target);
    if (key && store.HasName(r.target)) return std::nullopt;
    return key;
  });
}

}  // namespace

AliasCounts ComputeAliases(const facts::Store& store, facts::TargetAliases& aliases) {
  const facts::FactList facts = store.FactsRef();
  AliasCounts n;
  n.go = goAliases(store, facts, aliases);
  n.typescript = tsAliases(store, facts, aliases);
  n.qualified = fqnAliases(store, facts, aliases);
  return n;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  auto aliases = std::make_shared<facts::TargetAliases>();
  const AliasCounts n = ComputeAliases(store, *aliases);
  if (aliases->empty()) {
    // Clears the index of an earlier run.
    store.SetTargetAliases(nullptr);
    return {};
  }
  store.SetTargetAliases(std::move(aliases));
  base::logf("[binder:import-aliases] resolved {} Go, {} TypeScript and {} qualified-type target(s) to their "
             "declaring facts",
             n.go, n.typescript, n.qualified);
  return {};
}

}  // namespace tarvo::binders::importaliases
