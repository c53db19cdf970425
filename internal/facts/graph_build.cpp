// Construction of the graph index, the lookups every query shares (which
// fact stands for a node, the node view), and the store's graph slot.
#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "internal/facts/byte_order.h"
#include "internal/facts/chunks.h"
#include "internal/facts/graph.h"
#include "internal/facts/target_memo.h"

namespace tarvo::facts {

namespace {

// The fact kind preferred for a node reached over an edge of this kind, in
// either direction; "" for kinds that prefer none.
std::string_view RelationNodeKind(std::string_view rel) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"depends_on", "service"},  {"imports", "module"},     {"calls", "symbol"},
      {"implements", "symbol"},   {"has_method", "symbol"},  {"instantiates", "symbol"},
      {"injects", "symbol"},      {"declares", "symbol"},    {"handled_by", "route"},
      {"implemented_by", "symbol"},
  };
  for (const auto& [k, v] : kTable) {
    if (k == rel) return v;
  }
  return {};
}

// Lower ranks win when no preferred kind decides.
int KindRank(std::string_view kind) {
  static constexpr std::string_view kOrder[] = {"service", "module",  "symbol",
                                                "route",   "storage", "dependency"};
  for (int i = 0; i < 6; ++i) {
    if (kOrder[i] == kind) return i;
  }
  return 6;
}

bool IsTypeKind(std::string_view symbol_kind) {
  return symbol_kind == "type" || symbol_kind == "class" || symbol_kind == "struct" ||
         symbol_kind == "interface";
}

bool IsMethodKind(std::string_view symbol_kind) {
  return symbol_kind == "method" || symbol_kind == "function" || symbol_kind == "getter";
}

// The owners a method name may have, tried in this order: the text before
// the last "#", "." and "::", each only when that separator is not first;
// empty entries for the others.
std::array<std::string_view, 3> OwnerCandidates(std::string_view name) {
  // One backward scan finds the three separators; this runs for every
  // symbol of a snapshot.
  size_t hash = std::string_view::npos, dot = hash, colons = hash;
  for (size_t i = name.size(); i-- > 1;) {
    const char c = name[i];
    if (c == '#' && hash == std::string_view::npos) {
      hash = i;
    } else if (c == '.' && dot == std::string_view::npos) {
      dot = i;
    } else if (c == ':' && colons == std::string_view::npos && name[i - 1] == ':' && i - 1 > 0) {
      colons = i - 1;
    }
  }
  std::array<std::string_view, 3> out;
  if (hash != std::string_view::npos) out[0] = name.substr(0, hash);
  if (dot != std::string_view::npos) out[1] = name.substr(0, dot);
  if (colons != std::string_view::npos) out[2] = name.substr(0, colons);
  return out;
}

// The text before the last "/", or "." when there is none.
std::string_view ParentPath(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : p.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction
//
// The passes follow the fact list and the relation list in order. The ones
// that look names up in the node table run as software pipelines: a value is
// requested (prefetched) a few items before it is read, so that the cache
// misses of a large graph overlap instead of queueing one after another.

class GraphBuilder {
 public:
  GraphBuilder(FactList facts, const TargetAliases* aliases, size_t threads)
      : aliases_(aliases), threads_(threads) {
    g_.facts_ = std::move(facts);
  }

  Graph Build() {
    DeclareNodes();
    IndexFacts();
    // Until the targets are settled the table holds the declared names
    // alone and nothing enters it: the look-ups of the module imports and
    // of the methods' owners run on the threads then, and their edges are
    // added in order afterwards.
    ResolveModuleImports();
    FindMethodOwners();
    SettleTargets();
    AddModuleImportEdges();
    AddMethodEdges();
    Finish();
    return std::move(g_);
  }

 private:
  struct RawEdge {
    uint32_t src;
    uint32_t tgt;
    uint16_t rel;
  };

  uint32_t Intern(std::string_view name) { return Intern(name, Graph::NodeTable::Hash(name), nullptr); }

  // The id of a name, entered when new; owned, when given, is the Str to keep.
  uint32_t Intern(std::string_view name, uint32_t h, const Str* owned) {
    uint32_t id = g_.ids_.Find(name, h, name_bytes_);
    if (id != Graph::kNoNode) return id;
    return AddName(owned ? *owned : Str(name), h);
  }

  // Enters a name known to be absent.
  uint32_t AddName(const Str& name, uint32_t h) {
    const auto id = static_cast<uint32_t>(g_.names_.size());
    g_.names_.push_back(name);
    name_bytes_.Add(name);
    g_.ids_.Insert(h, id);
    return id;
  }

  bool IsDeclared(uint32_t id) const { return id < g_.declared_nodes_; }

  uint32_t DeclaredID(std::string_view name) const {
    uint32_t id = g_.Lookup(name);
    return id != Graph::kNoNode && IsDeclared(id) ? id : Graph::kNoNode;
  }

  bool IsModuleName(std::string_view name) const {
    if (name.empty()) return empty_name_is_module_;
    uint32_t id = DeclaredID(name);
    return id != Graph::kNoNode && is_module_[id];
  }

  // Every non-empty fact name gets an id in order of first occurrence. On
  // the way: module names and module paths, every relation with its source
  // (for the target pass), the dependency facts (for module imports) and the
  // owner candidates of symbol names (for the method pass).
  void DeclareNodes() {
    const FactList& facts = g_.facts_;
    const size_t n = facts.size();
    fact_node_.resize(n, Graph::kNoNode);
    g_.names_.reserve(n);
    g_.ids_.Reserve(2 * n);
    relations_.reserve(3 * n);
    relation_src_.reserve(3 * n);
    std::vector<uint32_t> module_ids;
    // What each fact gives apart from the table, on the threads: its name's
    // hash, and for a symbol the hashed owner candidates, listed per range
    // and joined in range order (fact order).
    HugeVector<uint32_t> hashes(n);
    const size_t chunks = Chunks(n);
    std::vector<std::vector<MethodCandidate>> candidates(chunks);
    std::vector<size_t> name_bytes(chunks, 0);
    ForEachChunk(n, chunks, [&](size_t c, size_t begin, size_t end) {
      std::vector<MethodCandidate>& out = candidates[c];
      for (size_t k = begin; k < end + kLead; ++k) {
        if (k < end) {
          __builtin_prefetch(facts[k].name.data());
          __builtin_prefetch(facts[k].kind.data());
        }
        if (k < begin + kLead) continue;
        const size_t i = k - kLead;
        const Fact& f = facts[i];
        if (f.name.empty()) continue;
        hashes[i] = Graph::NodeTable::Hash(f.name);
        name_bytes[c] += f.name.size();
        if (f.kind != "symbol") continue;
        const std::array<std::string_view, 3> owners = OwnerCandidates(f.name);
        MethodCandidate mc{static_cast<uint32_t>(i), {}, {}};
        bool any = false;
        for (size_t o = 0; o < 3; ++o) {
          if (owners[o].empty()) continue;
          mc.hash[o] = Graph::NodeTable::Hash(owners[o]);
          mc.len[o] = static_cast<uint32_t>(owners[o].size());
          any = true;
        }
        if (any) out.push_back(mc);
      }
    });
    size_t total_candidates = 0, total_bytes = 0;
    for (size_t c = 0; c < chunks; ++c) {
      total_candidates += candidates[c].size();
      total_bytes += name_bytes[c];
    }
    method_candidates_.reserve(total_candidates);
    for (std::vector<MethodCandidate>& part : candidates) {
      method_candidates_.insert(method_candidates_.end(), part.begin(), part.end());
      std::vector<MethodCandidate>().swap(part);
    }
    // Every declared name's bytes fit in the sum of the facts' names.
    name_bytes_.Reserve(total_bytes, n);
    // Stages kLead facts apart: the name's table slot, its kind and relation
    // list are requested; the relation entries are requested; the fact is
    // entered.
    for (size_t k = 0; k < n + 2 * kLead; ++k) {
      if (k < n) {
        const Fact& f = facts[k];
        if (!f.name.empty()) g_.ids_.PrefetchSlot(hashes[k]);
        __builtin_prefetch(f.kind.data());
        __builtin_prefetch(f.relations.get());
      }
      if (k >= kLead && k - kLead < n) {
        if (const RelationList* rels = facts[k - kLead].relations.get(); rels && !rels->empty()) {
          __builtin_prefetch(rels->data());
        }
      }
      if (k < 2 * kLead) continue;
      const size_t i = k - 2 * kLead;
      const Fact& f = facts[i];
      if (f.name.empty()) {
        if (f.kind == "module") empty_name_is_module_ = true;
      } else {
        fact_node_[i] = Intern(f.name, hashes[i], &f.name);
        if (f.kind == "module") module_ids.push_back(fact_node_[i]);
      }
      for (const Relation& r : f.Rels()) {
        relations_.push_back(&r);
        relation_src_.push_back(fact_node_[i]);
      }
      if (f.kind == "module") {
        const Str& mp = f.PropString("modulePath");
        if (!mp.empty()) module_paths_.push_back(mp);
      } else if (f.kind == "dependency" && !f.file.empty() && !f.Rels().empty()) {
        dependency_facts_.push_back(static_cast<uint32_t>(i));
      }
    }
    g_.declared_nodes_ = static_cast<uint32_t>(g_.names_.size());
    is_module_.assign(g_.declared_nodes_, false);
    for (uint32_t id : module_ids) is_module_[id] = true;

    std::sort(module_paths_.begin(), module_paths_.end(), [](const Str& a, const Str& b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a.view() < b.view();
    });
    module_paths_.erase(std::unique(module_paths_.begin(), module_paths_.end()),
                        module_paths_.end());
  }

  // The facts of each declared node, ordered by repo, file, line,
  // kind and position.
  void IndexFacts() {
    const FactList& facts = g_.facts_;
    const uint32_t n = g_.declared_nodes_;
    HugeVector<uint32_t>& off = g_.fact_off_;
    off.assign(size_t(n) + 1, 0);
    for (uint32_t id : fact_node_) {
      if (id != Graph::kNoNode) ++off[id + 1];
    }
    for (uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
    g_.fact_idxs_.resize(off[n]);
    HugeVector<uint32_t> fill(off.begin(), off.end() - 1);
    for (size_t i = 0; i < fact_node_.size(); ++i) {
      uint32_t id = fact_node_[i];
      if (id != Graph::kNoNode) g_.fact_idxs_[fill[id]++] = static_cast<int32_t>(i);
    }
    auto less = [&facts](int32_t a, int32_t b) {
      const Fact& x = facts[a];
      const Fact& y = facts[b];
      if (auto c = x.repo <=> y.repo; c != 0) return c < 0;
      if (auto c = x.file <=> y.file; c != 0) return c < 0;
      if (x.line != y.line) return x.line < y.line;
      if (auto c = x.kind <=> y.kind; c != 0) return c < 0;
      return a < b;
    };
    // Each node's facts are sorted apart from the others': ranges of nodes
    // go to the threads.
    ForEachChunk(n, Chunks(n), [&](size_t, size_t begin, size_t end) {
      for (size_t id = begin; id < end; ++id) {
        if (off[id + 1] - off[id] >= 2) {
          std::sort(g_.fact_idxs_.begin() + off[id], g_.fact_idxs_.begin() + off[id + 1], less);
        }
      }
    });
  }

  // A call target with a module path prefix, rewritten relative to the
  // module: "corp/app/internal/x.Run" → "internal/x.Run", "corp/app.Run" →
  // "..Run". Empty when no module path decides.
  std::string_view NormaliseCallTarget(std::string_view target) {
    for (const Str& mp : module_paths_) {
      if (target.size() <= mp.size() || !target.starts_with(mp.view())) continue;
      std::string_view rest = target.substr(mp.size());
      if (rest[0] == '/') return rest.substr(1);
      if (rest[0] == '.') {
        scratch_.resize(rest.size() + 1);
        scratch_[0] = '.';
        rest.copy(scratch_.data() + 1, rest.size());
        return scratch_;
      }
    }
    return {};
  }

  // The module an import path belongs to: the path itself or its nearest
  // parent that is a module name; "" when none ("." never counts).
  std::string_view ResolveModule(std::string_view path) const {
    std::string_view cur = path;
    for (;;) {
      if (IsModuleName(cur)) return cur;
      std::string_view parent = ParentPath(cur);
      if (parent == cur || parent == ".") return {};
      cur = parent;
    }
  }

  // The target of a relation: a declared name stays; otherwise an
  // alias or, for calls, the module-relative form that names a declared node;
  // otherwise the target as written, an undeclared node. The found id of the
  // target text comes from the table look-up of the pipeline.
  // keep tells whether the outcome holds for every relation kind.
  uint32_t Settle(const Relation& r, uint32_t h, uint32_t found, bool& keep) {
    keep = true;
    if (found != Graph::kNoNode && IsDeclared(found)) return found;
    std::string_view target = r.target.view();
    if (aliases_) {
      auto it = aliases_->find(target);
      if (it != aliases_->end()) {
        uint32_t a = DeclaredID(it->second.name);
        if (a != Graph::kNoNode) return a;
      }
    }
    keep = module_paths_.empty();
    if (!module_paths_.empty() && r.kind == "calls") {
      std::string_view norm = NormaliseCallTarget(target);
      if (!norm.empty()) {
        uint32_t d = DeclaredID(norm);
        if (d != Graph::kNoNode) return d;
      }
    }
    if (found != Graph::kNoNode) return found;
    return AddName(r.target, h);
  }

  // Settles every relation target, in relation order. Stages, kLead
  // relations apart: the relation is requested; its target's memo slot is
  // requested; a target the memo does not settle has its text requested;
  // it is hashed and its table slot requested; where the candidate's text
  // lies is requested; the candidate's text is requested; the target is
  // settled.
  //
  // Equal target texts mostly share one buffer (the store interns targets),
  // so a memo keyed by the buffer's address settles a repeated target
  // before any of that: outcomes that do not depend on the relation kind are
  // kept there.
  void SettleTargets() {
    if (threads_ > 1 && relations_.size() >= 2 * kMinChunk) {
      SettleTargetsSplit();
      return;
    }
    const size_t n = relations_.size();
    const NameBytes& names = name_bytes_;
    const auto& ids = g_.ids_;
    settled_.resize(n);
    edges_.reserve(n + n / 8);
    TargetMemo memo(n / 2);
    const char* keys[kRing];
    uint32_t hashes[kRing];
    uint32_t cands[kRing];
    bool done[kRing];
    auto target = [this](size_t j) -> const Str& { return relations_[j]->target; };
    for (size_t k = 0; k < n + 5 * kLead; ++k) {
      // The relation itself, read by the first stage a lead later.
      if (k + kLead < n) __builtin_prefetch(relations_[k + kLead]);
      if (k < n) {
        keys[k % kRing] = target(k).data();
        memo.Prefetch(keys[k % kRing]);
      }
      if (k >= kLead && k - kLead < n) {
        const size_t j = k - kLead;
        done[j % kRing] = memo.Find(keys[j % kRing], settled_[j]);
        if (!done[j % kRing]) __builtin_prefetch(keys[j % kRing]);
      }
      if (k >= 2 * kLead && k - 2 * kLead < n && !done[(k - 2 * kLead) % kRing]) {
        const size_t j = k - 2 * kLead;
        hashes[j % kRing] = Graph::NodeTable::Hash(target(j));
        ids.PrefetchSlot(hashes[j % kRing]);
      }
      if (k >= 3 * kLead && k - 3 * kLead < n && !done[(k - 3 * kLead) % kRing]) {
        const size_t j = k - 3 * kLead;
        const uint32_t c = ids.PeekSlot(hashes[j % kRing]);
        cands[j % kRing] = c;
        if (c != Graph::kNoNode) names.PrefetchBounds(c);
      }
      if (k >= 4 * kLead && k - 4 * kLead < n && !done[(k - 4 * kLead) % kRing]) {
        const uint32_t c = cands[(k - 4 * kLead) % kRing];
        if (c != Graph::kNoNode && c < names.size()) __builtin_prefetch(names.Data(c));
      }
      if (k < 5 * kLead) continue;
      const size_t j = k - 5 * kLead;
      if (!done[j % kRing]) {
        const uint32_t h = hashes[j % kRing];
        bool keep = false;
        settled_[j] = Settle(*relations_[j], h, ids.Find(target(j), h, names), keep);
        if (keep) memo.Put(keys[j % kRing], settled_[j]);
      }
      // Settled now, from the memo or just above.
      uint32_t src = relation_src_[j];
      if (src == Graph::kNoNode) src = EmptyNode();
      AddEdge(src, relations_[j]->kind, settled_[j]);
    }
    HugeVector<const Relation*>().swap(relations_);
    HugeVector<uint32_t>().swap(relation_src_);
    HugeVector<uint32_t>().swap(settled_);
  }

  // SettleTargets with the table look-ups of declared names spread over
  // threads first: until the first undeclared target is entered the table
  // holds the declared names alone, so a target found then is settled as it
  // is, and only the rest take the sequential path, in relation order.
  void SettleTargetsSplit() {
    const size_t n = relations_.size();
    const NameBytes& names = name_bytes_;
    const auto& ids = g_.ids_;
    settled_.resize(n);
    std::vector<uint32_t> hashes(n);
    ForEachChunk(n, threads_, [&](size_t, size_t begin, size_t end) {
      uint32_t cands[kRing];
      for (size_t k = begin; k < end + 4 * kLead; ++k) {
        if (k + kLead < end) __builtin_prefetch(relations_[k + kLead]);
        if (k < end) __builtin_prefetch(relations_[k]->target.data());
        if (k >= begin + kLead && k - kLead < end) {
          const size_t j = k - kLead;
          hashes[j] = Graph::NodeTable::Hash(relations_[j]->target);
          ids.PrefetchSlot(hashes[j]);
        }
        if (k >= begin + 2 * kLead && k - 2 * kLead < end) {
          const size_t j = k - 2 * kLead;
          const uint32_t c = ids.PeekSlot(hashes[j]);
          cands[j % kRing] = c;
          if (c != Graph::kNoNode) names.PrefetchBounds(c);
        }
        if (k >= begin + 3 * kLead && k - 3 * kLead < end) {
          const uint32_t c = cands[(k - 3 * kLead) % kRing];
          if (c != Graph::kNoNode) __builtin_prefetch(names.Data(c));
        }
        if (k >= begin + 4 * kLead) {
          const size_t j = k - 4 * kLead;
          settled_[j] = ids.Find(relations_[j]->target, hashes[j], names);
        }
      }
    });
    edges_.reserve(n + n / 8);
    TargetMemo memo(n / 8);
    for (size_t j = 0; j < n; ++j) {
      if (settled_[j] == Graph::kNoNode || !IsDeclared(settled_[j])) {
        const Relation& r = *relations_[j];
        const char* key = r.target.data();
        if (!memo.Find(key, settled_[j])) {
          bool keep = false;
          settled_[j] = Settle(r, hashes[j], ids.Find(r.target, hashes[j], names), keep);
          if (keep) memo.Put(key, settled_[j]);
        }
      }
      uint32_t src = relation_src_[j];
      if (src == Graph::kNoNode) src = EmptyNode();
      AddEdge(src, relations_[j]->kind, settled_[j]);
    }
    HugeVector<const Relation*>().swap(relations_);
    HugeVector<uint32_t>().swap(relation_src_);
    HugeVector<uint32_t>().swap(settled_);
  }

  uint16_t RelID(const Str& kind) {
    if (last_rel_ != Graph::kNoRel && g_.rel_kinds_[last_rel_] == kind) return last_rel_;
    auto it = g_.rel_ids_.find(kind.view());
    if (it != g_.rel_ids_.end()) return last_rel_ = it->second;
    if (g_.rel_kinds_.size() >= Graph::kNoRel) return Graph::kNoRel;
    auto id = static_cast<uint16_t>(g_.rel_kinds_.size());
    g_.rel_kinds_.push_back(kind);
    g_.rel_ids_.emplace(kind, id);
    return last_rel_ = id;
  }

  void AddEdge(uint32_t src, const Str& kind, uint32_t tgt) {
    uint16_t rel = RelID(kind);
    if (rel == Graph::kNoRel) return;
    edges_.push_back(RawEdge{src, tgt, rel});
  }

  // The node of the empty name, which sources the relations of facts
  // without a name.
  uint32_t EmptyNode() {
    if (empty_node_ == Graph::kNoNode) empty_node_ = Intern("");
    return empty_node_;
  }

  // A dependency fact in a module directory makes that module import
  // the modules its imports resolve to. Which modules those are is worked
  // out on the threads, each range's imports listed in fact and relation
  // order.
  void ResolveModuleImports() {
    const FactList& facts = g_.facts_;
    const size_t n = dependency_facts_.size();
    const size_t chunks = Chunks(n);
    std::vector<std::vector<ModuleImport>> parts(chunks);
    ForEachChunk(n, chunks, [&](size_t c, size_t begin, size_t end) {
      std::vector<ModuleImport>& out = parts[c];
      for (size_t k = begin; k < end; ++k) {
        const Fact& f = facts[dependency_facts_[k]];
        std::string_view dir = ParentPath(f.file.view());
        if (!IsModuleName(dir)) continue;
        // The empty name, which no fact declares, is entered in order too.
        const uint32_t dir_id = dir.empty() ? Graph::kNoNode : DeclaredID(dir);
        for (const Relation& r : f.Rels()) {
          if (r.kind != "imports") continue;
          std::string_view module = ResolveModule(r.target.view());
          if (module.empty() && aliases_) {
            auto it = aliases_->find(r.target.view());
            if (it != aliases_->end() && it->second.kind == "module") module = it->second.name.view();
          }
          if (module.empty() || module == dir) continue;
          out.push_back(ModuleImport{dir_id, DeclaredID(module), dir, module});
        }
      }
    });
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    module_imports_.reserve(total);
    for (auto& part : parts) {
      module_imports_.insert(module_imports_.end(), part.begin(), part.end());
      std::vector<ModuleImport>().swap(part);
    }
  }

  // An alias may name a module no fact declares: its node is entered here,
  // in order, as the targets before it were.
  void AddModuleImportEdges() {
    const Str imports("imports");
    for (const ModuleImport& m : module_imports_) {
      AddEdge(m.dir != Graph::kNoNode ? m.dir : Intern(m.dir_name), imports,
              m.module != Graph::kNoNode ? m.module : Intern(m.name));
    }
    std::vector<ModuleImport>().swap(module_imports_);
  }

  // An owner type gets a has_method edge to each of its methods: the owner
  // of each candidate is found on the threads. The owner is looked for
  // first (most names have no candidate that is a node at all) and the
  // fact's own symbol_kind read only when one is found.
  void FindMethodOwners() {
    const FactList& facts = g_.facts_;
    const auto& ids = g_.ids_;
    const size_t n = method_candidates_.size();
    method_owners_.assign(n, Graph::kNoNode);
    ForEachChunk(n, Chunks(n), [&](size_t, size_t begin, size_t end) {
      for (size_t k = begin; k < end + kLead; ++k) {
        if (k < end) {
          const MethodCandidate& mc = method_candidates_[k];
          for (size_t c = 0; c < 3; ++c) {
            if (mc.len[c] != 0) ids.PrefetchSlot(mc.hash[c]);
          }
        }
        if (k < begin + kLead) continue;
        const size_t i = k - kLead;
        const MethodCandidate& mc = method_candidates_[i];
        const Fact& f = facts[mc.fact];
        for (size_t c = 0; c < 3; ++c) {
          if (mc.len[c] == 0) continue;
          // Only read when a slot's hash matches, which is rare.
          const std::string_view owner(f.name.data(), mc.len[c]);
          const uint32_t id = ids.Find(owner, mc.hash[c], name_bytes_);
          if (id == Graph::kNoNode || !IsDeclared(id) || !g_.IsDeclaredType(id)) continue;
          if (IsMethodKind(f.PropString("symbol_kind"))) method_owners_[i] = id;
          break;
        }
      }
    });
  }

  void AddMethodEdges() {
    const Str has_method("has_method");
    for (size_t k = 0; k < method_candidates_.size(); ++k) {
      if (method_owners_[k] != Graph::kNoNode) {
        AddEdge(method_owners_[k], has_method, fact_node_[method_candidates_[k].fact]);
      }
    }
    std::vector<MethodCandidate>().swap(method_candidates_);
    std::vector<uint32_t>().swap(method_owners_);
  }

  // The rank of every node's name in byte order, and of every relation kind's.
  void RankNames(std::vector<uint32_t>& node_order, HugeVector<uint32_t>& node_rank,
                 std::vector<uint16_t>& rel_rank) const {
    const size_t n = g_.names_.size();
    HugeVector<std::string_view> views(n);
    for (uint32_t i = 0; i < n; ++i) views[i] = name_bytes_(i);
    node_order = OrderByBytes(views, threads_);
    node_rank.resize(n);
    for (size_t r = 0; r < node_order.size(); ++r) node_rank[node_order[r]] = static_cast<uint32_t>(r);

    std::vector<uint16_t> order(g_.rel_kinds_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint16_t a, uint16_t b) { return g_.rel_kinds_[a] < g_.rel_kinds_[b]; });
    rel_rank.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) rel_rank[order[i]] = static_cast<uint16_t>(i);
  }

  // Lays the edges out by source and by target, each range ordered by the
  // neighbour's name and then the relation kind's, with repeated (source,
  // target, relation) triples dropped.
  //
  // No range is sorted by comparing names: the names are ranked once, and
  // each edge carries its neighbour's rank and its relation's rank packed
  // into one integer key, so a range is ordered by sorting integers. The
  // edges come mostly in source order, so dealing them out by source is
  // near-sequential; the reverse ranges are dealt out from the forward ones
  // in source order and sorted the same way.
  void Finish() {
    const size_t n = g_.names_.size();
    const size_t m = edges_.size();
    std::vector<uint32_t> node_order;
    HugeVector<uint32_t> node_rank;
    std::vector<uint16_t> rel_rank;
    RankNames(node_order, node_rank, rel_rank);
    std::vector<uint16_t> rel_by_rank(rel_rank.size());
    for (size_t r = 0; r < rel_rank.size(); ++r) rel_by_rank[rel_rank[r]] = static_cast<uint16_t>(r);

    // (neighbour rank, relation rank) as one integer in that order.
    auto key = [&](uint32_t nbr, uint16_t rel) {
      return uint64_t{node_rank[nbr]} << 16 | rel_rank[rel];
    };
    // Each node's range is sorted apart from the others': ranges of nodes
    // go to the threads.
    auto sort_ranges = [this](HugeVector<uint64_t>& keys, const HugeVector<uint32_t>& off) {
      const size_t nodes = off.size() - 1;
      ForEachChunk(nodes, Chunks(nodes), [&](size_t, size_t first, size_t last) {
        for (size_t id = first; id < last; ++id) {
          uint64_t* b = keys.data() + off[id];
          uint64_t* e = keys.data() + off[id + 1];
          if (e - b < 2) continue;
          if (e - b <= kSmallRange) {
            // Most ranges hold a few edges: insertion beats a general sort.
            for (uint64_t* p = b + 1; p != e; ++p) {
              const uint64_t v = *p;
              uint64_t* q = p;
              for (; q != b && q[-1] > v; --q) *q = q[-1];
              *q = v;
            }
          } else {
            std::sort(b, e);
          }
        }
      });
    };
    // Counting offsets over n nodes.
    auto offsets = [n](size_t count, const auto& node_of) {
      HugeVector<uint32_t> off(n + 1, 0);
      for (size_t i = 0; i < count; ++i) ++off[node_of(i) + 1];
      for (size_t k = 0; k < n; ++k) off[k + 1] += off[k];
      return off;
    };

    auto& fo = g_.fwd_off_;
    auto& ft = g_.fwd_tgt_;
    auto& fr = g_.fwd_rel_;
    fo = offsets(m, [&](size_t i) { return edges_[i].src; });
    HugeVector<uint64_t> keys(m);
    {
      HugeVector<uint32_t> fill(fo.begin(), fo.end() - 1);
      for (size_t i = 0; i < m; ++i) {
        if (i + kLead < m) __builtin_prefetch(&node_rank[edges_[i + kLead].tgt]);
        const RawEdge& e = edges_[i];
        keys[fill[e.src]++] = key(e.tgt, e.rel);
      }
    }
    HugeVector<RawEdge>().swap(edges_);
    sort_ranges(keys, fo);

    // Repeats are neighbours now: keep one of each run.
    ft.resize(m);
    fr.resize(m);
    uint32_t w = 0;
    for (size_t id = 0; id < n; ++id) {
      const uint32_t b = fo[id], e = fo[id + 1];
      fo[id] = w;
      for (uint32_t p = b; p < e; ++p) {
        if (p + kLead < m) __builtin_prefetch(&node_order[keys[p + kLead] >> 16]);
        if (p > b && keys[p] == keys[p - 1]) continue;
        ft[w] = node_order[keys[p] >> 16];
        fr[w] = rel_by_rank[keys[p] & 0xFFFF];
        ++w;
      }
    }
    fo[n] = w;
    ft.resize(w);
    fr.resize(w);
    ft.shrink_to_fit();
    fr.shrink_to_fit();

    auto& ro = g_.rev_off_;
    auto& rt = g_.rev_tgt_;
    auto& rr = g_.rev_rel_;
    ro = offsets(w, [&](size_t i) { return ft[i]; });
    keys.resize(w);
    {
      HugeVector<uint32_t> fill(ro.begin(), ro.end() - 1);
      for (uint32_t src = 0; src < n; ++src) {
        for (uint32_t p = fo[src]; p < fo[src + 1]; ++p) {
          if (p + kLead < w) __builtin_prefetch(&fill[ft[p + kLead]]);
          keys[fill[ft[p]]++] = key(src, fr[p]);
        }
      }
    }
    sort_ranges(keys, ro);
    rt.resize(w);
    rr.resize(w);
    for (uint32_t q = 0; q < w; ++q) {
      if (q + kLead < w) __builtin_prefetch(&node_order[keys[q + kLead] >> 16]);
      rt[q] = node_order[keys[q] >> 16];
      rr[q] = rel_by_rank[keys[q] & 0xFFFF];
    }
  }

  // The ranges a pass over n items is split into: one per thread, or one
  // when the pass is too small to be worth the threads.
  size_t Chunks(size_t n) const { return threads_ > 1 && n >= 2 * kMinChunk ? threads_ : 1; }

  // Distance between the stages of the prefetching loops, and the ring of
  // values carried between stages (more than five distances).
  static constexpr size_t kLead = 16;
  static constexpr size_t kRing = 128;
  // Edge ranges up to this long are sorted by insertion.
  static constexpr ptrdiff_t kSmallRange = 16;
  // A pass over fewer items than this is not split between threads.
  static constexpr size_t kMinChunk = 16384;

  // The bytes of every node name, one after another, while the graph is
  // built. The build's table look-ups compare against these instead of the
  // names' own buffers, which lie all over the heap on small pages, and the
  // names are ranked from them.
  class NameBytes {
   public:
    void Add(std::string_view s) {
      bytes_.insert(bytes_.end(), s.begin(), s.end());
      end_.push_back(bytes_.size());
    }
    void Reserve(size_t bytes, size_t names) {
      bytes_.reserve(bytes);
      end_.reserve(names + 1);
    }
    size_t size() const { return end_.size() - 1; }
    std::string_view operator()(uint32_t id) const {
      return std::string_view(bytes_.data() + end_[id], end_[id + 1] - end_[id]);
    }
    const char* Data(uint32_t id) const { return bytes_.data() + end_[id]; }
    void PrefetchBounds(uint32_t id) const { __builtin_prefetch(&end_[id]); }

   private:
    HugeVector<char> bytes_;
    HugeVector<size_t> end_{0};  // name i spans end_[i] .. end_[i + 1]
  };

  Graph g_;
  NameBytes name_bytes_;
  const TargetAliases* aliases_;
  size_t threads_;
  HugeVector<uint32_t> fact_node_;  // node of each fact; kNoNode for an empty name
  std::vector<bool> is_module_;       // by declared node id
  bool empty_name_is_module_ = false;
  std::vector<Str> module_paths_;
  HugeVector<const Relation*> relations_;  // every relation, in fact order
  HugeVector<uint32_t> settled_;           // target node of each, parallel
  HugeVector<uint32_t> relation_src_;      // source node of each; kNoNode: the empty name
  std::vector<uint32_t> dependency_facts_;  // dependency facts with a file and relations
  // A named symbol fact and the owners its name may have (prefixes of the
  // name; a length of 0 marks no candidate).
  struct MethodCandidate {
    uint32_t fact;
    std::array<uint32_t, 3> hash;
    std::array<uint32_t, 3> len;
  };
  std::vector<MethodCandidate> method_candidates_;
  std::vector<uint32_t> method_owners_;  // of each candidate; kNoNode for none
  // An import of one module by another: the importer's node and the
  // imported module's, each kNoNode where no fact declares it, and their
  // names.
  struct ModuleImport {
    uint32_t dir;
    uint32_t module;
    std::string_view dir_name;
    std::string_view name;
  };
  std::vector<ModuleImport> module_imports_;
  uint32_t empty_node_ = Graph::kNoNode;
  HugeVector<RawEdge> edges_;
  std::string scratch_;
  uint16_t last_rel_ = Graph::kNoRel;
};

Graph NewGraphWithAliases(FactList facts, const TargetAliases* aliases, size_t threads) {
  return GraphBuilder(std::move(facts), aliases, threads).Build();
}

Graph NewGraph(FactList facts) { return NewGraphWithAliases(std::move(facts), nullptr); }

// ---------------------------------------------------------------------------
// Lookups

uint32_t Graph::Lookup(std::string_view name) const {
  return ids_.Find(name, NodeTable::Hash(name), names_);
}

bool Graph::Declares(std::string_view name) const {
  uint32_t id = Lookup(name);
  return id != kNoNode && id < declared_nodes_;
}

Graph::Range Graph::AdjOf(uint32_t id, bool reverse) const {
  const auto& off = reverse ? rev_off_ : fwd_off_;
  if (size_t(id) + 1 >= off.size()) return {};
  const uint32_t b = off[id];
  const auto& nbr = reverse ? rev_tgt_ : fwd_tgt_;
  const auto& rel = reverse ? rev_rel_ : fwd_rel_;
  return Range{nbr.data() + b, rel.data() + b, size_t(off[id + 1] - b)};
}

int Graph::DegreeOf(uint32_t id) const { return static_cast<int>(AdjOf(id, false).n); }

const Str& Graph::RelName(uint16_t rel) const {
  static const Str kEmpty;
  return rel < rel_kinds_.size() ? rel_kinds_[rel] : kEmpty;
}

uint16_t Graph::RelID(std::string_view kind) const {
  auto it = rel_ids_.find(kind);
  return it == rel_ids_.end() ? kNoRel : it->second;
}

std::pair<const int32_t*, const int32_t*> Graph::FactIdxsOf(uint32_t id) const {
  if (id >= declared_nodes_) return {nullptr, nullptr};
  return {fact_idxs_.data() + fact_off_[id], fact_idxs_.data() + fact_off_[id + 1]};
}

std::optional<size_t> Graph::FactIndexForID(uint32_t id, std::string_view rel_kind) const {
  auto [b, e] = FactIdxsOf(id);
  if (b == e) return std::nullopt;
  if (e - b == 1) return size_t(*b);
  const std::string_view preferred = RelationNodeKind(rel_kind);
  size_t best = size_t(*b);
  int best_rank = 7;
  for (const int32_t* p = b; p != e; ++p) {
    const Str& kind = facts_[*p].kind;
    if (!preferred.empty() && kind == preferred) return size_t(*p);
    int rank = KindRank(kind);
    if (rank < best_rank) {
      best_rank = rank;
      best = size_t(*p);
    }
  }
  return best;
}

std::optional<size_t> Graph::FactIndexFor(std::string_view name, std::string_view rel_kind) const {
  uint32_t id = Lookup(name);
  if (id == kNoNode) return std::nullopt;
  return FactIndexForID(id, rel_kind);
}

std::vector<Str> Graph::ConflatedKindsOf(uint32_t id) const {
  auto [b, e] = FactIdxsOf(id);
  if (e - b < 2) return {};
  std::vector<Str> kinds;
  for (const int32_t* p = b; p != e; ++p) kinds.push_back(facts_[*p].kind);
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  if (kinds.size() < 2) return {};
  return kinds;
}

TraversalNode Graph::NodeForID(uint32_t id, int depth, std::string_view rel_kind) const {
  TraversalNode n;
  if (id < names_.size()) n.name = names_[id];
  n.depth = depth;
  std::optional<size_t> idx = FactIndexForID(id, rel_kind);
  if (!idx) {
    n.unresolved = true;
    return n;
  }
  const Fact& f = facts_[*idx];
  n.kind = f.kind;
  n.file = f.file;
  n.line = f.line;
  n.repo = f.repo;
  n.conflated = ConflatedKindsOf(id);
  return n;
}

TraversalNode Graph::NodeFor(std::string_view name, int depth, std::string_view rel_kind) const {
  uint32_t id = Lookup(name);
  if (id != kNoNode) return NodeForID(id, depth, rel_kind);
  TraversalNode n;
  n.name = name;
  n.depth = depth;
  n.unresolved = true;
  return n;
}

bool Graph::IsDeclaredType(uint32_t id) const {
  std::optional<size_t> idx = FactIndexForID(id, "has_method");
  if (!idx) return false;
  const Fact& f = facts_[*idx];
  return f.kind == "symbol" && IsTypeKind(f.PropString("symbol_kind"));
}

uint32_t Graph::MethodOwnerID(std::string_view name) const {
  for (std::string_view owner : OwnerCandidates(name)) {
    if (owner.empty()) continue;
    uint32_t id = Lookup(owner);
    if (id != kNoNode && IsDeclaredType(id)) return id;
  }
  return kNoNode;
}

std::string Graph::MethodOwner(std::string_view name) const {
  uint32_t id = MethodOwnerID(name);
  return id == kNoNode ? std::string() : names_[id].str();
}

std::string Graph::DeclaredTypeNamed(std::string_view name) const {
  uint32_t id = Lookup(name);
  return id != kNoNode && IsDeclaredType(id) ? std::string(name) : std::string();
}

// ---------------------------------------------------------------------------
// The store's graph slot

void Store::BuildGraph() { BuildGraph(1); }

void Store::BuildGraph(size_t threads) {
  // The graph is built under a shared lock, so that readers of the store go
  // on meanwhile, and installed under the exclusive one. A writer that came
  // between the two has changed what it was built of: it is built again
  // under the exclusive lock, so the graph is always the current facts'.
  std::shared_ptr<const std::vector<Fact>> built_of;
  std::shared_ptr<const TargetAliases> aliases;
  size_t count = 0;
  std::shared_ptr<const Graph> graph;
  {
    std::shared_lock lock(mu_);
    built_of = facts_;
    aliases = target_aliases_;
    count = facts_ ? facts_->size() : 0;
    FactList list = facts_ ? FactList(facts_, count) : FactList();
    graph = std::make_shared<const Graph>(NewGraphWithAliases(std::move(list), aliases.get(), threads));
  }
  std::unique_lock lock(mu_);
  if (facts_ != built_of || (facts_ ? facts_->size() : 0) != count || target_aliases_ != aliases) {
    FactList list = facts_ ? FactList(facts_, facts_->size()) : FactList();
    graph = std::make_shared<const Graph>(NewGraphWithAliases(std::move(list), target_aliases_.get(), threads));
  }
  graph_ = std::move(graph);
  intern_.reset();
}

Store::GraphPromise::GraphPromise(const Store& store) : store_(store) {
  std::lock_guard lock(store_.promise_mu_);
  ++store_.graph_promises_;
}

Store::GraphPromise::~GraphPromise() {
  {
    std::lock_guard lock(store_.promise_mu_);
    --store_.graph_promises_;
  }
  store_.promise_cv_.notify_all();
}

void Store::AwaitPromisedGraph() const {
  if (graph_promises_.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(promise_mu_);
  promise_cv_.wait(lock, [this] { return graph_promises_ == 0; });
}

std::shared_ptr<const Graph> Store::GetGraph() const {
  AwaitPromisedGraph();
  std::shared_lock lock(mu_);
  return graph_;
}

}  // namespace tarvo::facts
