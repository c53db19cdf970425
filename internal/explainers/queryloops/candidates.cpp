#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/explainers/queryloops/internal.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"

namespace tarvo::explainers::queryloops {
namespace {

using qlViews = std::vector<std::string_view>;
using qlViewSet = std::unordered_set<std::string_view>;

const qlViewSet& qlQueryMethods() {
  static const qlViewSet set{
      "find",   "find_by", "find_by!", "find_or_create_by", "find_or_create_by!", "find_or_initialize_by",
      "where",  "first",   "last",     "count",             "exists?",            "pluck",
      "sum",    "create",  "create!",  "update",            "update!",            "destroy",
      "destroy_all", "save", "save!",  "order",             "find_each",          "take",
      "average", "minimum", "maximum", "delete_all",        "upsert",             "insert"};
  return set;
}

const qlViewSet& qlChainMethods() {
  static const qlViewSet set{
      "where",     "not",        "order",      "reorder",         "limit",        "offset",
      "includes",  "preload",    "eager_load", "joins",           "left_joins",   "left_outer_joins",
      "distinct",  "group",      "having",     "select",          "references",   "merge",
      "unscope",   "unscoped",   "readonly",   "lock",            "none",         "all",
      "reverse_order", "rewhere", "or",        "and",             "extending",    "strict_loading",
      "in_batches", "find_each", "find_in_batches", "each",       "to_a",         "load",
      "reload",    "records"};
  return set;
}

const qlViewSet& qlWriteMethods() {
  static const qlViewSet set{"save",   "save!",          "update",         "update!",
                             "destroy", "delete",        "touch",          "increment!",
                             "decrement!", "update_column", "update_columns"};
  return set;
}

// The text after the last "::".
std::string_view qlShortName(std::string_view path) {
  const size_t at = path.rfind("::");
  return at == std::string_view::npos ? path : path.substr(at + 2);
}

// Calls fn on each string of a list prop: a list of texts, or the text
// elements of a list of values (a restored snapshot's form). Anything else
// is an empty list.
template <class Fn>
void qlEachString(const facts::Fact& f, std::string_view key, Fn&& fn) {
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return;
  if (const base::StringList* texts = v->as_string_list()) {
    for (const base::Str& s : *texts) fn(s.view());
  } else if (const base::ValueList* values = v->as_list()) {
    for (const base::Value& e : *values) {
      if (const base::Str* s = e.as_string()) fn(s->view());
    }
  }
}

qlViews qlStrings(const facts::Fact& f, std::string_view key) {
  qlViews out;
  qlEachString(f, key, [&](std::string_view s) { out.push_back(s); });
  return out;
}

// A few names looked up many times: sorted once, searched by halves.
struct qlNameSet {
  qlViews items;
  void add(std::string_view s) { items.push_back(s); }
  void seal() { std::sort(items.begin(), items.end()); }
  bool has(std::string_view s) const { return std::binary_search(items.begin(), items.end(), s); }
};

qlNameSet qlNames(const facts::Fact& f, std::string_view key) {
  qlNameSet set{qlStrings(f, key)};
  set.seal();
  return set;
}

// An integer as it is, a float truncated toward zero (restored facts);
// 0 for anything else.
int qlLoopDepth(const facts::Fact& f) {
  const base::Value* v = f.Prop("loop_depth");
  if (v == nullptr) return 0;
  double d = 0;
  if (const int64_t* i = v->as_int()) {
    d = static_cast<double>(*i);
  } else if (const double* x = v->as_float()) {
    if (!std::isfinite(*x)) return 0;
    d = std::trunc(*x);
  }
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(d, lo, hi));
}

// The association names one repository knows and the one target of each,
// when its facts agree on one.
struct qlSoleTarget {
  std::string_view target;
  bool many = false;
  // What the association's own scope preloads, when every association of
  // the name preloads the same.
  qlViews preloads;
};

// What one repository's search reads: its model classes, its association
// index and its preload index. A repository's methods are typed against its
// own models only.
struct qlRepo {
  qlViewSet models;  // short names
  std::unordered_map<std::string_view, qlSoleTarget> targets;
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> byModel;
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, qlViews>> scopePreloads;
  qlViewSet scopeNames;  // of every model
  std::unordered_map<std::string_view, qlViews> methodPreloads;

  std::string_view association(std::string_view model, std::string_view name) const {
    const auto m = byModel.find(model);
    if (m == byModel.end()) return {};
    const auto a = m->second.find(name);
    return a == m->second.end() ? std::string_view() : a->second;
  }
};

// The repositories by label. Facts of one repository lie together, so the
// last one looked up is kept at hand.
class qlRepos {
 public:
  qlRepo& at(std::string_view label) {
    if (last_ == nullptr || label != lastLabel_) {
      last_ = &repos_[label];
      lastLabel_ = label;
    }
    return *last_;
  }
  const qlRepo* find(std::string_view label) {
    if (last_ != nullptr && label == lastLabel_) return last_;
    const auto it = repos_.find(label);
    if (it == repos_.end()) return nullptr;
    last_ = &it->second;
    lastLabel_ = label;
    return last_;
  }

 private:
  std::unordered_map<std::string_view, qlRepo> repos_;
  qlRepo* last_ = nullptr;
  std::string_view lastLabel_;
};

void qlIndexPreloads(qlRepos& repos, const facts::Fact& f) {
  qlViews preloads = qlStrings(f, "preloads");
  if (f.PropBool("scope")) {
    const std::string_view model = f.PropString("model").view();
    std::string_view name = f.name.view();
    if (name.starts_with("scope:")) name.remove_prefix(6);
    if (model.empty() || name.empty()) return;
    // A scope that preloads nothing still marks its name and its model.
    qlRepo& repo = repos.at(f.repo.view());
    repo.scopePreloads[model][name] = std::move(preloads);
    repo.scopeNames.insert(name);
  } else if (!preloads.empty()) {
    repos.at(f.repo.view()).methodPreloads[f.name.view()] = std::move(preloads);
  }
}

struct qlChain {
  std::string_view model;
  qlNameSet preloaded;
  bool weak = false;
  bool ok = false;
};

// The model a block's collection expression yields, walking its parts from
// the last: relation methods and scopes pass the model through, an
// association of one known target or a model-like first part names it.
qlChain qlResolveChain(std::string_view expr, std::string_view classPrefix, const qlNameSet& params,
                       const qlRepo& repo) {
  qlViews parts;
  for (size_t start = 0;;) {
    const size_t dot = expr.find('.', start);
    parts.push_back(expr.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  qlChain out;
  size_t found = parts.size();
  for (size_t i = parts.size(); i-- > 0;) {
    const std::string_view part = parts[i];
    if (qlChainMethods().contains(part)) continue;
    const auto t = repo.targets.find(part);
    if (t != repo.targets.end() && !t->second.many) {
      out.model = t->second.target;
      for (std::string_view a : t->second.preloads) out.preloaded.add(a);
      found = i;
      break;
    }
    if (repo.scopeNames.contains(part)) continue;
    if (i == 0) {
      const std::string_view name = qlShortName(part);
      if (repo.models.contains(name) || repo.scopePreloads.contains(name)) {
        out.model = name;
        found = 0;
        break;
      }
    }
    return out;
  }
  if (found == parts.size()) return out;

  out.weak = found == 0 && parts.size() == 1 && params.has(parts[0]);
  const auto addAll = [&](const qlViews& list) {
    for (std::string_view a : list) out.preloaded.add(a);
  };
  if (found == 0 && !classPrefix.empty()) {
    // A method of the same class, instance or class side, whose own
    // preloads carry over to the collection it returns.
    for (const char sep : {'#', '.'}) {
      std::string key(classPrefix);
      key += sep;
      key += parts[0];
      const auto m = repo.methodPreloads.find(key);
      if (m != repo.methodPreloads.end()) addAll(m->second);
    }
  }
  const auto scopes = repo.scopePreloads.find(out.model);
  if (scopes != repo.scopePreloads.end()) {
    for (size_t j = found + 1; j < parts.size(); ++j) {
      const auto s = scopes->second.find(parts[j]);
      if (s != scopes->second.end()) addAll(s->second);
    }
  }
  out.preloaded.seal();
  out.ok = true;
  return out;
}

struct qlCall {
  std::string_view text;
  std::string_view receiver;
  std::string_view method;
};

// A method's loop calls that hold a ".", and their positions ordered by
// receiver (list order kept among equal receivers).
struct qlLoopCalls {
  std::vector<qlCall> calls;
  std::vector<uint32_t> byReceiver;

  explicit qlLoopCalls(const facts::Fact& f) {
    qlEachString(f, "calls_in_loop", [&](std::string_view c) {
      const size_t dot = c.find('.');
      if (dot != std::string_view::npos) calls.push_back({c, c.substr(0, dot), c.substr(dot + 1)});
    });
    byReceiver.resize(calls.size());
    for (uint32_t i = 0; i < byReceiver.size(); ++i) byReceiver[i] = i;
    std::stable_sort(byReceiver.begin(), byReceiver.end(),
                     [&](uint32_t a, uint32_t b) { return calls[a].receiver < calls[b].receiver; });
  }

  template <class Fn>
  void on(std::string_view receiver, Fn&& fn) const {
    auto it = std::lower_bound(byReceiver.begin(), byReceiver.end(), receiver,
                               [&](uint32_t i, std::string_view r) { return calls[i].receiver < r; });
    for (; it != byReceiver.end() && calls[*it].receiver == receiver; ++it) fn(calls[*it]);
  }
};

// A method with loop calls, and the repository its names are typed in.
struct qlMethod {
  const facts::Fact* fact;
  const qlRepo* repo;
};

// Findings as they are produced; only the first of a repository, method and
// call stays.
class qlCollector {
 public:
  explicit qlCollector(std::vector<qlFinding>& out) : out_(out) {}

  void add(const facts::Fact& f, int depth, const qlCall& call, std::string_view element,
           std::string_view target, bool write, bool weak) {
    std::string key(f.repo.view());
    key += '\0';
    key += f.name.view();
    key += '\0';
    key += call.text;
    if (!seen_.insert(std::move(key)).second) return;
    out_.push_back(qlFinding{f.name.view(), f.file.view(), f.repo.view(), call.text, depth, element, target,
                             write, weak});
  }

 private:
  std::vector<qlFinding>& out_;
  std::unordered_set<std::string> seen_;
};

// Reads on a typed local's or a block parameter's element, and writes on a
// typed local that holds a model.
void qlElementPass(const qlMethod& m, qlCollector& collect) {
  const facts::Fact& f = *m.fact;
  const qlRepo& repo = *m.repo;
  const qlLoopCalls calls(f);
  if (calls.calls.empty()) return;
  const qlNameSet preloads = qlNames(f, "preloads");
  const qlNameSet unpersisted = qlNames(f, "unpersisted_locals");
  const qlNameSet params = qlNames(f, "params");
  const bool batched = f.PropBool("batch_loader");
  const int depth = qlLoopDepth(f);
  const std::string_view name = f.name.view();
  const size_t cut = name.find_last_of("#.");
  const std::string_view classPrefix = cut == std::string_view::npos ? std::string_view() : name.substr(0, cut);

  qlEachString(f, "local_types", [&](std::string_view entry) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view local = entry.substr(0, eq);
    const std::string_view type = qlShortName(entry.substr(eq + 1));
    calls.on(local, [&](const qlCall& c) {
      // A write reaches the database whatever loaded the record.
      if (repo.models.contains(type) && qlWriteMethods().contains(c.method)) {
        collect.add(f, depth, c, type, {}, true, false);
        return;
      }
      if (unpersisted.has(local) || preloads.has(c.method) || batched) return;
      const std::string_view target = repo.association(type, c.method);
      if (!target.empty()) collect.add(f, depth, c, type, target, false, false);
    });
  });

  if (batched) return;
  qlEachString(f, "block_bindings", [&](std::string_view entry) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view param = entry.substr(0, eq);
    const qlChain chain = qlResolveChain(entry.substr(eq + 1), classPrefix, params, repo);
    if (!chain.ok) return;
    calls.on(param, [&](const qlCall& c) {
      if (preloads.has(c.method) || chain.preloaded.has(c.method)) return;
      const std::string_view target = repo.association(chain.model, c.method);
      if (!target.empty()) collect.add(f, depth, c, chain.model, target, false, chain.weak);
    });
  });
}

// Class-level queries on a model inside a loop.
void qlClassPass(const qlMethod& m, qlCollector& collect) {
  const facts::Fact& f = *m.fact;
  if (m.repo->models.empty() || f.PropString("language") != "ruby") return;
  const qlLoopCalls calls(f);
  const int depth = qlLoopDepth(f);
  for (const qlCall& c : calls.calls) {
    if (qlQueryMethods().contains(c.method) && m.repo->models.contains(qlShortName(c.receiver))) {
      collect.add(f, depth, c, {}, {}, false, false);
    }
  }
}

bool qlHasLoopCalls(const facts::Fact& f) {
  bool any = false;
  qlEachString(f, "calls_in_loop", [&](std::string_view) { any = true; });
  return any;
}

}  // namespace

// The least run of facts one worker tests.
constexpr size_t kFactsPerRange = 16384;

qlSearch candidates(const facts::Store& store) {
  qlSearch search;
  search.facts = store.FactsRef();
  qlRepos repos;
  bool anyModel = false;
  bool anyAssociation = false;
  std::vector<const facts::Fact*> methods;

  // The facts the pass reads are found on the workers: a Ruby symbol or one
  // that makes calls in loops, and every storage and association fact.
  const facts::FactList& all = search.facts;
  const std::vector<size_t> read = parallel::PositionsWhere(all.size(), kFactsPerRange, [&](size_t i) {
    const facts::Fact& f = all[i];
    const std::string_view kind = f.kind.view();
    if (kind == "symbol") return f.PropString("language") == "ruby" || qlHasLoopCalls(f);
    return kind == "storage" || kind == "association";
  });
  // One pass in store order builds every repository's indexes and keeps the
  // methods that make calls in loops.
  for (const size_t i : read) {
    const facts::Fact& f = all[i];
    const std::string_view kind = f.kind.view();
    if (kind == "symbol") {
      if (f.PropString("language") == "ruby") qlIndexPreloads(repos, f);
      if (qlHasLoopCalls(f)) methods.push_back(&f);
    } else if (kind == "storage") {
      if (f.PropString("storage_kind") != "model") continue;
      repos.at(f.repo.view()).models.insert(qlShortName(f.name.view()));
      anyModel = true;
    } else if (kind == "association") {
      const std::string_view name = f.PropString("association").view();
      const std::string_view target = f.PropString("target").view();
      if (name.empty() || target.empty()) continue;
      qlRepo& repo = repos.at(f.repo.view());
      qlViews preloads = qlStrings(f, "preloads");
      const auto [sole, fresh] = repo.targets.try_emplace(name, qlSoleTarget{target, false, preloads});
      if (!fresh && sole->second.target != target) sole->second.many = true;
      if (!fresh && sole->second.preloads != preloads) sole->second.preloads.clear();
      repo.byModel[f.PropString("model").view()][name] = target;
      anyAssociation = true;
    }
  }
  if (!anyModel && !anyAssociation) return search;

  std::vector<qlMethod> typed;
  typed.reserve(methods.size());
  for (const facts::Fact* f : methods) {
    // A repository with no models, associations or preloads types nothing.
    if (const qlRepo* repo = repos.find(f->repo.view())) typed.push_back({f, repo});
  }
  qlCollector collect(search.found);
  for (const qlMethod& m : typed) qlElementPass(m, collect);
  for (const qlMethod& m : typed) qlClassPass(m, collect);
  std::stable_sort(search.found.begin(), search.found.end(), [](const qlFinding& a, const qlFinding& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.symbol < b.symbol;
  });
  return search;
}

qlReportable reportable(const qlSearch& search) {
  qlReportable out;
  std::unordered_map<std::string_view, size_t> perRepo;
  for (const qlFinding& f : search.found) {
    if (surfaceOf(f.file).excluded) continue;
    size_t& n = perRepo[f.repo];
    if (n < kPerRepoCap) {
      ++n;
      out.listed.push_back(&f);
    } else {
      ++out.cut;
    }
  }
  return out;
}

}  // namespace tarvo::explainers::queryloops
