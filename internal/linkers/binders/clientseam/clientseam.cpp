#include "internal/linkers/binders/clientseam/clientseam.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "internal/linkers/binders/repo_names.h"
#include "internal/linkers/binders/scan.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::clientseam {

namespace {

constexpr std::string_view kCallsProp = "client_path_calls";
constexpr std::string_view kSetsMethodProp = "sets_method";

// The string entries of a list prop, whether it holds texts or values.
template <class Fn>
void EachEntry(const facts::Fact& f, Fn&& fn) {
  const facts::Value* v = f.Prop(kCallsProp);
  if (v == nullptr) return;
  if (const base::StringList* l = v->as_string_list()) {
    for (const base::Str& s : *l) fn(s.view());
  } else if (const base::ValueList* l = v->as_list()) {
    for (const facts::Value& e : *l) {
      if (const base::Str* s = e.as_string()) fn(s->view());
    }
  }
}

std::string RouteKey(std::string_view repo, std::string_view method, std::string_view path) {
  std::string key(repo);
  key += '\0';
  key += method;
  key += '\0';
  key += path;
  return key;
}

}  // namespace

bool IsHTTPPrimitive(std::string_view target) {
  static constexpr std::array<std::string_view, 8> kPrimitives = {
      "net/http.NewRequest", "net/http.NewRequestWithContext", "net/http.Get",        "net/http.Post",
      "net/http.PostForm",   "net/http.Head",                  "net/http.Client.Do", "net/http.DefaultClient.Do",
  };
  for (std::string_view p : kPrimitives) {
    if (p == target) return true;
  }
  return false;
}

std::string SymbolKey(std::string_view repo, std::string_view name) {
  std::string key(repo);
  key += '\0';
  key += name;
  return key;
}

namespace {

// The run's symbols, one node per (repository, name), and the nodes that
// reach an HTTP primitive.
struct seamGraph {
  RepoNameTable nodes;
  std::vector<size_t> symbols;     // store positions of the symbol facts
  std::vector<int> node_of;        // node of each of symbols
  std::vector<uint8_t> reached;    // by node
  int find(std::string_view repo, std::string_view name) const {
    return nodes.Find(RepoNameTable::KeyHash(RepoNameTable::RepoHash(repo), RepoNameTable::NameHash(name)), repo,
                      name);
  }
  bool reaches(std::string_view repo, std::string_view name) const {
    const int id = find(repo, name);
    return id >= 0 && reached[id] != 0;
  }
};

constexpr size_t kRange = 4096;

// Reaching is a closure: a node is reached when it calls a primitive or a
// reached node of its repository. The calls are read on the workers, a
// range of symbols each, and the closure does not depend on the order in
// which its edges are met. A call whose target names no symbol of the
// caller's repository can never lead to a reached node, so it is no edge.
seamGraph reachGraph(const facts::FactList& facts) {
  seamGraph g;
  g.symbols = FactsWhere(facts, [](const facts::Fact& f) { return f.kind == "symbol"; });
  const size_t n = g.symbols.size();
  std::vector<uint64_t> hashes(n);
  parallel::ForEachRange(n, kRange, [&](size_t begin, size_t end) {
    RepoHasher repo_hash;
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[g.symbols[i]];
      hashes[i] = RepoNameTable::KeyHash(repo_hash(f.repo), RepoNameTable::NameHash(f.name));
    }
  });
  g.nodes.Reserve(n);
  g.node_of.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const facts::Fact& f = facts[g.symbols[i]];
    g.node_of[i] = g.nodes.Insert(hashes[i], f.repo, f.name).first;
  }
  hashes = std::vector<uint64_t>();
  g.reached.assign(g.nodes.size(), 0);

  struct rangeEdges {
    std::vector<int> seeds;
    std::vector<std::pair<int, int>> callee_caller;
  };
  std::vector<size_t> starts;
  for (size_t b = 0; b < n; b += kRange) starts.push_back(b);
  const auto runs = parallel::MapFiles(base::Context(), starts, [&](size_t begin) {
    rangeEdges out;
    RepoHasher repo_hash;
    // The store shares one buffer among equal relation targets, so the
    // answer for a target text is kept by its address: a common callee is
    // looked up once per repository and range.
    struct answer {
      const char* data = nullptr;
      size_t size = 0;
      std::string_view repo;
      int callee = -1;  // -2: an HTTP primitive
    };
    std::vector<answer> cache(1024);
    const size_t end = std::min(n, begin + kRange);
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[g.symbols[i]];
      const int caller = g.node_of[i];
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind != "calls") continue;
        const std::string_view t = r.target.view();
        answer& a = cache[(reinterpret_cast<uintptr_t>(t.data()) >> 3) & (cache.size() - 1)];
        // A slot never filled holds no address; an empty text may have none.
        if (a.data == nullptr || a.data != t.data() || a.size != t.size() || a.repo != f.repo.view()) {
          a = {t.data(), t.size(), f.repo.view(),
               IsHTTPPrimitive(t) ? -2
                                  : g.nodes.Find(RepoNameTable::KeyHash(repo_hash(f.repo), RepoNameTable::NameHash(t)),
                                                 f.repo, t)};
        }
        if (a.callee == -2) {
          out.seeds.push_back(caller);
        } else if (a.callee >= 0) {
          out.callee_caller.emplace_back(a.callee, caller);
        }
      }
    }
    return out;
  });
  std::vector<int> work;
  for (const rangeEdges& run : runs) {
    for (const int seed : run.seeds) {
      if (g.reached[seed] == 0) {
        g.reached[seed] = 1;
        work.push_back(seed);
      }
    }
  }
  // Only what calls a primitive can be reached: without one, nobody is,
  // and the callers of every call are never gathered.
  if (work.empty()) return g;
  std::vector<uint32_t> start(g.nodes.size() + 1, 0);
  for (const rangeEdges& run : runs) {
    for (const auto& [callee, caller] : run.callee_caller) ++start[callee + 1];
  }
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<int> callers(start.back());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (const rangeEdges& run : runs) {
    for (const auto& [callee, caller] : run.callee_caller) callers[fill[callee]++] = caller;
  }
  // Breadth does not matter: a work list keeps deep call chains off the stack.
  while (!work.empty()) {
    const int callee = work.back();
    work.pop_back();
    for (uint32_t e = start[callee]; e < start[callee + 1]; ++e) {
      const int caller = callers[e];
      if (g.reached[caller] != 0) continue;
      g.reached[caller] = 1;
      work.push_back(caller);
    }
  }
  return g;
}

}  // namespace

std::unordered_set<std::string> reachesHTTP(const facts::FactList& facts) {
  const seamGraph g = reachGraph(facts);
  std::unordered_set<std::string> reached;
  for (size_t i = 0; i < g.symbols.size(); ++i) {
    const facts::Fact& f = facts[g.symbols[i]];
    if (g.reached[g.node_of[i]] != 0) reached.insert(SymbolKey(f.repo, f.name));
  }
  return reached;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  facts::FactList all = store.FactsRef();
  // Routes come only from a symbol's seam calls, and both props are this
  // binder's to remove: a store without them is left as it is.
  const auto marked = [](const facts::Fact& f) {
    return f.kind == "symbol" && (f.Prop(kCallsProp) != nullptr || f.Prop(kSetsMethodProp) != nullptr);
  };
  const std::vector<size_t> holders = FactsWhere(all, marked);
  if (holders.empty()) return {};
  const seamGraph seams = reachGraph(all);
  // The method a seam sets on the requests it makes (`func (r *request)
  // Put(…)` calling `r.execute(ctx, http.MethodPut, …)`), by node: the first
  // symbol of the name in store order that sets one decides.
  std::vector<std::string_view> sets_method(seams.nodes.size());
  // The symbols that record seam calls, in store order.
  std::vector<size_t> calling;
  for (const size_t p : holders) {
    const facts::Fact& f = all[p];
    if (f.Prop(kCallsProp) != nullptr) calling.push_back(p);
    const base::Str& m = f.PropString(kSetsMethodProp);
    if (m.empty()) continue;
    const int id = seams.find(f.repo, f.name);
    if (sets_method[id].empty()) sets_method[id] = m.view();
  }

  std::vector<facts::Fact> routes;
  std::unordered_map<std::string, size_t> by_key;
  for (const size_t p : calling) {
    const facts::Fact& f = all[p];
    EachEntry(f, [&](std::string_view entry) {
      const size_t first = entry.find('\0');
      if (first == std::string_view::npos) return;
      const std::string_view callee = entry.substr(0, first);
      const int seam = seams.find(f.repo, callee);
      if (seam < 0 || seams.reached[seam] == 0) return;
      const std::string_view rest = entry.substr(first + 1);
      const size_t second = rest.find('\0');
      if (second == std::string_view::npos) return;
      const std::string_view path = rest.substr(0, second);
      // The method the call states, else the one its seam sets, else GET.
      std::string_view method = rest.substr(second + 1);
      if (method.empty()) method = sets_method[seam].empty() ? std::string_view("GET") : sets_method[seam];

      facts::Fact route;
      route.kind = "route";
      route.name = path;
      route.file = f.file;
      route.line = f.line;
      route.repo = f.repo;
      route.SetProp("role", "client");
      route.SetProp("method", method);
      route.SetProp("language", "go");
      route.SetProp("framework", "client-seam");
      route.SetProp("source", "go-client-seam");
      route.SetProp("seam", callee);

      auto [it, fresh] = by_key.try_emplace(RouteKey(f.repo, method, path), routes.size());
      if (fresh) {
        routes.push_back(std::move(route));
        return;
      }
      // One route per repository, method and path: the one at the first file,
      // then the smallest line, at the place of the first occurrence.
      facts::Fact& kept = routes[it->second];
      if (route.file < kept.file || (route.file == kept.file && route.line < kept.line)) {
        kept = std::move(route);
      }
    });
  }

  // Only a symbol holding one of the props is edited.
  UpdateAtPositions(store, all, holders, marked, [](size_t, facts::Fact& f) {
    f.DelProp(kCallsProp);
    f.DelProp(kSetsMethodProp);
  });
  // A list still viewed would make the store copy its facts to grow.
  all = facts::FactList();
  if (!routes.empty()) store.Add(std::move(routes));
  return {};
}

}  // namespace tarvo::binders::clientseam
