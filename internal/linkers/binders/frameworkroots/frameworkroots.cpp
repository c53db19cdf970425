#include "internal/linkers/binders/frameworkroots/frameworkroots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/linkers/binders/repo_names.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::binders::frameworkroots {

namespace {

using base::Str;

// The walks run in this order, and the log line counts follow it.
enum mechanism : int8_t { kRoute, kJob, kMailer, kHook, kTask, kCallback, kMechanisms, kNone = -1 };
constexpr std::array<std::string_view, kMechanisms> kMechanismOrder = {"route", "job",  "mailer",
                                                                        "hook",  "task", "callback"};
// The same mechanisms in ascending byte order, for `reached_from`.
constexpr std::array<mechanism, kMechanisms> kMechanismsSorted = {kCallback, kHook, kJob, kMailer, kRoute, kTask};

constexpr std::array<std::string_view, 2> kJobBaseClasses = {"ApplicationJob", "ActiveJob::Base"};
constexpr std::array<std::string_view, 2> kJobMixins = {"Sidekiq::Worker", "Sidekiq::Job"};

// Members that a framework base class or mixin calls back, one bit each, so
// that what a class's chain hooks is one mask.
constexpr std::array<std::string_view, 14> kHookMembers = {
    "build_enumerator", "each_iteration", "on_start",    "on_resume",         "on_stop",
    "on_complete",      "on_cancel",      "around_iteration",                  // Sidekiq iteration
    "pundit_user",      "pundit_params_for", "policy_scope", "authorize",      // Pundit
    "storage_class",    "storage_scope"};                                      // Scimitar
constexpr uint32_t kIterableHooks = 0x00FFu;
constexpr uint32_t kPunditHooks = 0x0F00u;
constexpr uint32_t kScimitarHooks = 0x3000u;
// Not a member: set when some class of the chain runs jobs.
constexpr uint32_t kRunsJobs = 1u << 31;

struct hookRow {
  std::string_view owner;
  uint32_t members;
};
constexpr std::array<hookRow, 3> kMixinHooks = {
    {{"Sidekiq::Job::Iterable", kIterableHooks}, {"Pundit::Authorization", kPunditHooks}, {"Pundit", kPunditHooks}}};
constexpr std::array<hookRow, 2> kSuperclassHooks = {{{"Scimitar::ResourcesController", kScimitarHooks},
                                                      {"Scimitar::ActiveRecordBackedResourcesController", kScimitarHooks}}};

bool isEdgeRelation(std::string_view kind) { return kind == "calls" || kind == "handled_by" || kind == "depends_on"; }

template <size_t N>
bool inList(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

template <size_t N>
uint32_t hooksOf(const std::array<hookRow, N>& rows, std::string_view owner) {
  for (const hookRow& r : rows) {
    if (r.owner == owner) return r.members;
  }
  return 0;
}

uint32_t hookBit(std::string_view member) {
  for (size_t i = 0; i < kHookMembers.size(); ++i) {
    if (kHookMembers[i] == member) return 1u << i;
  }
  return 0;
}

// A set of name hashes that may give false positives: it only spares the
// exact look-ups of names that cannot be there.
class hashSet {
 public:
  void reserve(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
  }
  void insert(uint64_t h) {
    h |= 1;
    if (2 * (count_ + 1) > slots_.size()) grow();
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++count_;
        return;
      }
    }
  }
  bool mayContain(uint64_t h) const {
    h |= 1;
    if (slots_.empty()) return false;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    reserve(std::max<size_t>(16, old.size()));
    count_ = 0;
    for (uint64_t h : old) {
      if (h != 0) insert(h);
    }
  }
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

struct classRec {
  std::string_view component;
  std::string_view superclass;
  std::vector<std::string_view> mixins;
  std::vector<std::string_view> names;  // sorted
  int parent = -1;                      // the superclass's record in the same repository
  uint32_t own = 0;                     // hook bits and kRunsJobs of this class alone
  uint32_t chain = 0;                   // the same over its chain, once done
  bool done = false;
  bool frameworkBound() const { return !component.empty() || !superclass.empty() || !mixins.empty(); }
  bool namesMember(std::string_view m) const { return std::binary_search(names.begin(), names.end(), m); }
};

uint32_t ownTraits(const classRec& r) {
  uint32_t bits = hooksOf(kSuperclassHooks, r.superclass);
  if (r.component == "job" || inList(kJobBaseClasses, r.superclass)) bits |= kRunsJobs;
  for (std::string_view m : r.mixins) {
    bits |= hooksOf(kMixinHooks, m);
    if (inList(kJobMixins, m)) bits |= kRunsJobs;
  }
  return bits;
}

// What one thread of the edge pass remembers between look-ups. The store
// shares one buffer among equal relation targets, so the answers for a
// target text are kept by its address: the commonest targets (save, each,
// find) are then worked out once per repository and thread.
struct resolveCache {
  struct targetAnswer {
    const char* data = nullptr;
    size_t size = 0;
    std::string_view repo;
    int exact = -1;       // the node named by the target itself
    bool member = false;  // a bare name some node bears as its member
  };
  std::vector<targetAnswer> answers = std::vector<targetAnswer>(4096);
  std::string buf;
};

// The Ruby symbols of the run, one node per (repository, name); for a
// repeated name the last fact in store order is the node's fact. A node
// that some class or module fact bears has a class record; the last such
// fact's record replaces the earlier ones.
class nodeTable {
 public:
  void reserve(size_t n) {
    index_.Reserve(n);
    facts_.reserve(n);
    class_of_.reserve(n);
  }
  // key_hash: RepoNameTable::KeyHash of the fact's label and name.
  int put(const facts::Fact& f, uint64_t key_hash) {
    const auto [id, fresh] = index_.Insert(key_hash, f.repo, f.name);
    if (fresh) {
      facts_.push_back(&f);
      class_of_.push_back(-1);
    } else {
      facts_[id] = &f;
    }
    return id;
  }
  void putClass(int id, classRec rec) {
    if (class_of_[id] >= 0) {
      classes_[class_of_[id]] = std::move(rec);
    } else {
      class_of_[id] = static_cast<int>(classes_.size());
      classes_.push_back(std::move(rec));
    }
  }
  int find(uint64_t repo_hash, std::string_view repo, std::string_view name) const {
    return find(repo_hash, RepoNameTable::NameHash(name), repo, name);
  }
  int find(uint64_t repo_hash, uint64_t name_hash, std::string_view repo, std::string_view name) const {
    return index_.Find(RepoNameTable::KeyHash(repo_hash, name_hash), repo, name);
  }
  int findKey(uint64_t key_hash, std::string_view repo, std::string_view name) const {
    return index_.Find(key_hash, repo, name);
  }
  int classOf(int id) const { return id < 0 ? -1 : class_of_[id]; }
  size_t size() const { return facts_.size(); }
  const facts::Fact& fact(int id) const { return *facts_[id]; }
  std::vector<classRec>& classes() { return classes_; }

  // Links each class record to its superclass's record in the same
  // repository and works out what each class alone brings.
  void linkClasses() {
    RepoHasher repo_hash;
    for (size_t id = 0; id < facts_.size(); ++id) {
      if (class_of_[id] < 0) continue;
      classRec& r = classes_[class_of_[id]];
      r.own = ownTraits(r);
      if (r.superclass.empty()) continue;
      const std::string_view repo = facts_[id]->repo;
      r.parent = classOf(find(repo_hash(repo), repo, r.superclass));
    }
  }

  // What the chain of class c hooks, and whether it runs jobs: the union
  // over the class and its known ancestors. Each class is worked out once;
  // a chain that runs into a class already worked out takes its answer, and
  // a superclass cycle stops at the first class seen twice.
  uint32_t chainOf(int c) {
    if (classes_[c].done) return classes_[c].chain;
    path_.clear();
    ++stamp_;
    if (seen_.size() < classes_.size()) seen_.resize(classes_.size(), 0);
    uint32_t tail = 0;
    int cycle_from = -1;  // position in path_ where a cycle closes
    for (int cur = c;;) {
      if (classes_[cur].done) {
        tail = classes_[cur].chain;
        break;
      }
      seen_[cur] = stamp_;
      path_.push_back(cur);
      const int next = classes_[cur].parent;
      if (next < 0) break;
      if (seen_[next] == stamp_) {
        cycle_from = static_cast<int>(std::find(path_.begin(), path_.end(), next) - path_.begin());
        break;
      }
      cur = next;
    }
    // Every class of a cycle has the whole cycle as its chain; a class
    // before it has itself and what follows it.
    int end = static_cast<int>(path_.size());
    if (cycle_from >= 0) {
      uint32_t all = 0;
      for (int i = cycle_from; i < end; ++i) all |= classes_[path_[i]].own;
      for (int i = cycle_from; i < end; ++i) {
        classes_[path_[i]].chain = all;
        classes_[path_[i]].done = true;
      }
      tail = all;
      end = cycle_from;
    }
    for (int i = end - 1; i >= 0; --i) {
      classRec& r = classes_[path_[i]];
      tail |= r.own;
      r.chain = tail;
      r.done = true;
    }
    return classes_[c].chain;
  }

  // Remembers the member names of the nodes, so that a bare call target
  // that no symbol bears as a member is not looked up on its owner.
  // The names are cut on the workers, the set filled in node order.
  void indexMembers() {
    std::vector<uint64_t> hashes(facts_.size(), 0);
    parallel::ForEachRange(facts_.size(), kScanRange, [&](size_t begin, size_t end) {
      for (size_t id = begin; id < end; ++id) {
        const member m = splitMember(facts_[id]->name);
        if (!m.name.empty()) hashes[id] = RepoNameTable::NameHash(m.name) | 1;
      }
    });
    members_.reserve(facts_.size() / 4 + 16);
    for (const uint64_t h : hashes) {
      if (h != 0) members_.insert(h);
    }
  }

  // The node a relation target names from the symbol source: the target
  // itself, else a bare member name looked up on the source's owner (an
  // instance method first, then a singleton method).
  int resolve(uint64_t repo_hash, std::string_view repo, std::string_view source, std::string_view target,
              resolveCache& cache) const {
    resolveCache::targetAnswer& a =
        cache.answers[(reinterpret_cast<uintptr_t>(target.data()) >> 3) & (cache.answers.size() - 1)];
    if (a.data != target.data() || a.size != target.size() || a.repo != repo) {
      const uint64_t target_hash = RepoNameTable::NameHash(target);
      a.data = target.data();
      a.size = target.size();
      a.repo = repo;
      a.exact = index_.Find(RepoNameTable::KeyHash(repo_hash, target_hash), repo, target);
      a.member = target.find_first_of("#.:") == std::string_view::npos && members_.mayContain(target_hash);
    }
    if (a.exact >= 0) return a.exact;
    if (!a.member) return -1;
    std::string_view owner = splitMember(source).owner;
    if (owner.empty()) owner = source;
    for (char sep : {'#', '.'}) {
      cache.buf.assign(owner);
      cache.buf += sep;
      cache.buf.append(target);
      if (int id = find(repo_hash, repo, cache.buf); id >= 0) return id;
    }
    return -1;
  }

 private:
  RepoNameTable index_;
  std::vector<const facts::Fact*> facts_;
  std::vector<int> class_of_;
  std::vector<classRec> classes_;
  hashSet members_;
  std::vector<int> path_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

// Reads the chains only: every class's chain is worked out before.
mechanism mechanismFor(const std::vector<classRec>& classes, int cls, std::string_view member, bool singleton,
                       const facts::Fact& fact) {
  const classRec& r = classes[cls];
  if (!singleton) {
    const uint32_t chain = r.chain;
    if (member == "perform" && (chain & kRunsJobs)) return kJob;
    if (r.component == "mailer" && fact.PropBool("exported")) return kMailer;
    if (r.component == "channel" && (member == "subscribed" || member == "unsubscribed")) return kHook;
    if (chain & hookBit(member)) return kHook;
    if (fact.file.contains("db/migrate/") && (member == "change" || member == "up" || member == "down")) return kTask;
  }
  if (!r.frameworkBound()) return kNone;
  if (r.namesMember(member)) return kCallback;
  return kNone;
}

// The adjacency lists of every node, flattened: the targets of node i are
// targets[start[i] .. start[i+1]).
struct adjacency {
  std::vector<uint32_t> start;
  std::vector<int> targets;
};

// pos_node holds the node of each symbol fact's position, -1 elsewhere.
// Each fact's edges depend on that fact and the node table alone, so they
// are found on the workers, a range of facts each, and joined in range
// order: the pairs come in the order one pass over the facts gives them.
adjacency buildEdges(const facts::FactList& all, const std::vector<int>& pos_node, nodeTable& nodes) {
  nodes.indexMembers();
  constexpr size_t kRange = 8192;
  std::vector<size_t> starts;
  for (size_t b = 0; b < all.size(); b += kRange) starts.push_back(b);
  const nodeTable& table = nodes;
  const auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    std::vector<std::pair<int, int>> pairs;
    resolveCache cache;
    RepoHasher repo_hash;
    auto addFrom = [&](const facts::Fact& f, std::string_view source, int from) {
      const uint64_t rh = repo_hash(f.repo);
      for (const facts::Relation& rel : f.Rels()) {
        if (!isEdgeRelation(rel.kind)) continue;
        const int to = table.resolve(rh, f.repo, source, rel.target, cache);
        if (to >= 0 && to != from) pairs.emplace_back(from, to);
      }
    };
    const size_t end = std::min(all.size(), begin + kRange);
    for (size_t p = begin; p < end; ++p) {
      const facts::Fact& f = all[p];
      if (pos_node[p] >= 0) {
        addFrom(f, f.name, pos_node[p]);
      } else if (f.kind == "dependency") {
        const std::string_view name = f.name.view();
        const size_t arrow = name.find(" -> ");
        if (arrow == std::string_view::npos) continue;
        std::string_view source = name.substr(0, arrow);
        if (const size_t colon = source.find(": "); colon != std::string_view::npos) source = source.substr(colon + 2);
        const int from = table.find(repo_hash(f.repo), f.repo, source);
        if (from >= 0) addFrom(f, source, from);
      }
    }
    return pairs;
  });
  adjacency adj;
  adj.start.assign(nodes.size() + 1, 0);
  for (const auto& run : runs) {
    for (const auto& [from, to] : run) ++adj.start[from + 1];
  }
  for (size_t i = 1; i < adj.start.size(); ++i) adj.start[i] += adj.start[i - 1];
  adj.targets.resize(adj.start.back());
  std::vector<uint32_t> fill(adj.start.begin(), adj.start.end() - 1);
  for (const auto& run : runs) {
    for (const auto& [from, to] : run) adj.targets[fill[from]++] = to;
  }
  return adj;
}

// What the first passes read of each fact, worked out on the workers: the
// props that decide it are looked up once per fact, and the passes keep
// their order over the facts that count for them.
enum factRole : uint8_t { kOther, kRubySymbol, kRubyMethod, kRubyClass, kOtherSymbol, kMixin, kRailsRoute };

bool isSymbolRole(factRole r) { return r == kRubySymbol || r == kRubyMethod || r == kRubyClass || r == kOtherSymbol; }

bool isRubySymbol(const facts::Fact& f) { return f.kind == "symbol" && f.PropString("language") == "ruby"; }

factRole roleOf(const facts::Fact& f) {
  if (f.kind == "symbol") {
    if (f.PropString("language") != "ruby") return kOtherSymbol;
    const Str& kind = f.PropString("symbol_kind");
    if (kind == "method") return kRubyMethod;
    return kind == "class" || kind == "interface" ? kRubyClass : kRubySymbol;
  }
  if (f.kind == "dependency") return f.PropString("mixin_kind").empty() ? kOther : kMixin;
  if (f.kind == "route") return f.PropString("framework") == "rails" ? kRailsRoute : kOther;
  return kOther;
}

// A class or module fact's record, read from its props and relations.
classRec classRecOf(const facts::Fact& f) {
  classRec rec;
  rec.component = f.PropString("rails_component").view();
  rec.superclass = f.PropString("superclass").view();
  for (const facts::Relation& rel : f.Rels()) {
    if (rel.kind == "names") rec.names.push_back(rel.target.view());
  }
  std::sort(rec.names.begin(), rec.names.end());
  return rec;
}

struct factReads {
  std::vector<factRole> roles;
  std::vector<uint64_t> key_hashes;  // RepoNameTable::KeyHash of each symbol's label and name, 0 elsewhere
  // The class and module facts' records, by increasing position.
  std::vector<std::pair<size_t, classRec>> classes;
};

factReads readFacts(const facts::FactList& all) {
  factReads r{std::vector<factRole>(all.size(), kOther), std::vector<uint64_t>(all.size(), 0), {}};
  std::vector<size_t> starts;
  for (size_t b = 0; b < all.size(); b += kScanRange) starts.push_back(b);
  auto classes = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    std::vector<std::pair<size_t, classRec>> out;
    RepoHasher repo_hash;
    const size_t end = std::min(all.size(), begin + kScanRange);
    for (size_t p = begin; p < end; ++p) {
      const facts::Fact& f = all[p];
      r.roles[p] = roleOf(f);
      if (!isSymbolRole(r.roles[p])) continue;
      r.key_hashes[p] = RepoNameTable::KeyHash(repo_hash(f.repo), RepoNameTable::NameHash(f.name));
      if (r.roles[p] == kRubyClass) out.emplace_back(p, classRecOf(f));
    }
    return out;
  });
  for (auto& run : classes) {
    for (auto& c : run) r.classes.push_back(std::move(c));
  }
  return r;
}

// The route identity a recorded route is found by again when writing.
std::string routeKey(const facts::Fact& f) {
  std::string key;
  for (std::string_view part : {f.repo.view(), f.file.view(), f.name.view(), f.PropString("method").view(),
                                f.PropString("handler").view()}) {
    key.append(part);
    key += '\0';
  }
  return key;
}

}  // namespace

member splitMember(std::string_view name) {
  const size_t hash = name.rfind('#');
  if (hash != std::string_view::npos && hash > 0) return {name.substr(0, hash), name.substr(hash + 1), false};
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.substr(dot).find("::") == std::string_view::npos) {
    return {name.substr(0, dot), name.substr(dot + 1), true};
  }
  return {};
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  // Read in place: the views taken below point into these facts, which
  // stay alive with the list; the write pass changes props and relations
  // only, never a name, file or label.
  const facts::FactList all = store.FactsRef();
  // Only Ruby symbols become nodes: a run without them has nothing to mark.
  if (!AnyFact(all, isRubySymbol)) return {};
  factReads reads = readFacts(all);
  const std::vector<factRole>& roles = reads.roles;

  nodeTable nodes;
  nodes.reserve(all.size() / 2 + 16);
  std::vector<int> pos_node(all.size(), -1);
  std::vector<uint8_t> is_method;  // by node: the node's fact is an instance method
  RepoHasher repo_hash;
  bool other_symbols = false;  // symbols of other languages, which may share a Ruby name
  size_t next_class = 0;       // the first of reads.classes not yet put
  for (size_t p = 0; p < all.size(); ++p) {
    if (roles[p] == kOtherSymbol) other_symbols = true;
    if (!isSymbolRole(roles[p]) || roles[p] == kOtherSymbol) continue;
    const facts::Fact& f = all[p];
    const int id = nodes.put(f, reads.key_hashes[p]);
    pos_node[p] = id;
    if (static_cast<size_t>(id) == is_method.size()) is_method.push_back(0);
    is_method[id] = roles[p] == kRubyMethod;
    if (roles[p] != kRubyClass) continue;
    nodes.putClass(id, std::move(reads.classes[next_class++].second));
  }
  if (nodes.size() == 0) return {};
  // Each symbol of another language finds its node on the workers.
  if (other_symbols) {
    parallel::ForEachRange(all.size(), kScanRange, [&](size_t begin, size_t end) {
      for (size_t p = begin; p < end; ++p) {
        if (pos_node[p] < 0 && roles[p] == kOtherSymbol) {
          pos_node[p] = nodes.findKey(reads.key_hashes[p], all[p].repo, all[p].name);
        }
      }
    });
  }

  for (size_t p = 0; p < all.size(); ++p) {
    if (roles[p] != kMixin) continue;
    const facts::Fact& f = all[p];
    const std::string_view name = f.name.view();
    const size_t arrow = name.find(" -> ");
    if (arrow == std::string_view::npos) continue;
    const int cls = nodes.classOf(nodes.find(repo_hash(f.repo), f.repo, name.substr(0, arrow)));
    if (cls < 0) continue;
    classRec& rec = nodes.classes()[cls];
    const std::string_view module = name.substr(arrow + 4);
    if (std::find(rec.mixins.begin(), rec.mixins.end(), module) == rec.mixins.end()) rec.mixins.push_back(module);
  }
  nodes.linkClasses();

  std::vector<int8_t> root(nodes.size(), kNone);
  // Route identity -> action name; a route finds its action in its own
  // repository only.
  std::unordered_map<std::string, std::string> route_actions;
  int64_t unknown_actions = 0;
  for (size_t p = 0; p < all.size(); ++p) {
    if (roles[p] != kRailsRoute) continue;
    const facts::Fact& f = all[p];
    std::string action = railsnames::RouteAction(f);
    if (action.empty()) continue;
    const int id = nodes.find(repo_hash(f.repo), f.repo, action);
    if (id < 0) {
      ++unknown_actions;
      continue;
    }
    root[id] = kRoute;
    route_actions.insert_or_assign(routeKey(f), std::move(action));
  }

  // Each method's class is looked up on the workers; what its chain hooks
  // is then worked out in node order, as the chains remember what they met.
  std::vector<int> owner_class(nodes.size(), -1);
  parallel::ForEachRange(nodes.size(), kScanRange, [&](size_t begin, size_t end) {
    RepoHasher owner_repo_hash;
    for (size_t id = begin; id < end; ++id) {
      if (!is_method[id]) continue;
      const facts::Fact& f = nodes.fact(static_cast<int>(id));
      const member m = splitMember(f.name.view());
      if (!m.owner.empty()) owner_class[id] = nodes.classOf(nodes.find(owner_repo_hash(f.repo), f.repo, m.owner));
    }
  });
  // A chain's answer does not depend on the order the chains are worked
  // out in; once all are, each method's mechanism is read on the workers.
  std::vector<classRec>& classes = nodes.classes();
  for (size_t c = 0; c < classes.size(); ++c) nodes.chainOf(static_cast<int>(c));
  parallel::ForEachRange(nodes.size(), kScanRange, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id) {
      if (root[id] != kNone || !is_method[id] || owner_class[id] < 0) continue;
      const facts::Fact& f = nodes.fact(static_cast<int>(id));
      const member m = splitMember(f.name.view());
      root[id] = mechanismFor(classes, owner_class[id], m.name, m.singleton, f);
    }
  });

  const adjacency adj = buildEdges(all, pos_node, nodes);

  // One walk per mechanism; bit k of reached[n] marks n as visited by the
  // walk of mechanism k. Roots are marked visited too but never carry what
  // reaches them.
  std::vector<uint8_t> reached(nodes.size(), 0);
  std::vector<int> frontier, next;
  for (int mech = 0; mech < kMechanisms; ++mech) {
    const uint8_t bit = static_cast<uint8_t>(1u << mech);
    frontier.clear();
    for (size_t id = 0; id < nodes.size(); ++id) {
      if (root[id] == mech) frontier.push_back(static_cast<int>(id));
    }
    while (!frontier.empty()) {
      next.clear();
      for (int from : frontier) {
        for (uint32_t e = adj.start[from]; e < adj.start[from + 1]; ++e) {
          const int to = adj.targets[e];
          if (reached[to] & bit) continue;
          reached[to] |= bit;
          next.push_back(to);
        }
      }
      std::swap(frontier, next);
    }
  }

  int64_t roots = 0, reached_names = 0, unreached = 0;
  for (size_t id = 0; id < nodes.size(); ++id) {
    if (root[id] != kNone) {
      ++roots;
    } else if (reached[id] != 0) {
      ++reached_names;
    } else if (is_method[id]) {
      ++unreached;
    }
  }

  std::array<Str, kMechanisms> root_values;
  for (int m = 0; m < kMechanisms; ++m) root_values[m] = Str(kMechanismOrder[m]);
  std::array<Str, 1u << kMechanisms> reached_values;  // joinSorted of each set, made once
  for (uint32_t mask = 1; mask < reached_values.size(); ++mask) {
    std::string joined;
    for (mechanism m : kMechanismsSorted) {
      if (!(mask & (1u << m))) continue;
      if (!joined.empty()) joined += ',';
      joined.append(kMechanismOrder[m]);
    }
    reached_values[mask] = Str(joined);
  }

  const Str handled_by("handled_by");
  std::array<int64_t, kMechanisms> root_counts{};
  size_t pos = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    const size_t p = pos++;
    if (f.kind == "route") {
      if (route_actions.empty() || f.PropString("handler").empty()) return;
      auto it = route_actions.find(routeKey(f));
      if (it == route_actions.end()) return;
      f.SetProp("root", root_values[kRoute]);
      if (!f.HasRelation(handled_by, it->second)) f.AddRelation(handled_by, Str(it->second));
      return;
    }
    if (f.kind != "symbol") return;
    // The write pass visits the list read above, position by position;
    // were it another list, the name is looked up instead.
    const int id = p < all.size() && &f == &all[p] ? pos_node[p] : nodes.find(repo_hash(f.repo), f.repo, f.name);
    if (id < 0) return;
    if (root[id] != kNone) {
      f.SetProp("root", root_values[root[id]]);
      ++root_counts[root[id]];
    } else if (reached[id] != 0) {
      f.SetProp("reached_from", reached_values[reached[id]]);
    }
  });

  if (roots > 0) {
    base::logf(
        "[framework-roots] {} root(s) (route {}, job {}, mailer {}, hook {}, task {}, callback {}); {} route "
        "handler(s) name no known action; {} symbol(s) reached, {} method(s) unreached",
        roots, root_counts[kRoute], root_counts[kJob], root_counts[kMailer], root_counts[kHook], root_counts[kTask],
        root_counts[kCallback], unknown_actions, reached_names, unreached);
  }
  return {};
}

}  // namespace tarvo::binders::frameworkroots
