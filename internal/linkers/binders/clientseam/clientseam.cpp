#include "internal/linkers/binders/clientseam/clientseam.h"

#include <array>
#include <unordered_map>
#include <vector>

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

std::unordered_set<std::string> reachesHTTP(const facts::FactList& facts) {
  std::unordered_set<std::string> reached;
  std::vector<std::string> work;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind != "calls" || !IsHTTPPrimitive(r.target)) continue;
      std::string key = SymbolKey(f.repo, f.name);
      if (reached.insert(key).second) work.push_back(std::move(key));
    }
  }
  // Only what calls a primitive can be reached: without one, nobody is,
  // and the callers of every call are never gathered.
  if (work.empty()) return reached;
  // (repo, callee) -> the names of the symbols of that repo calling it.
  std::unordered_map<std::string, std::vector<base::Str>> callers;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") callers[SymbolKey(f.repo, r.target)].push_back(f.name);
    }
  }
  // Breadth does not matter: a work list keeps deep call chains off the stack.
  while (!work.empty()) {
    const std::string key = std::move(work.back());
    work.pop_back();
    const auto it = callers.find(key);
    if (it == callers.end()) continue;
    const std::string_view repo = std::string_view(key).substr(0, key.find('\0'));
    for (const base::Str& caller : it->second) {
      std::string caller_key = SymbolKey(repo, caller);
      if (reached.insert(caller_key).second) work.push_back(std::move(caller_key));
    }
  }
  return reached;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  const facts::FactList all = store.FactsRef();
  // Routes come only from a symbol's seam calls, and both props are this
  // binder's to remove: a store without them is left as it is.
  const bool any = parallel::AnyOf(all.size(), 4096, [&](size_t i) {
    const facts::Fact& f = all[i];
    return f.kind == "symbol" && (f.Prop(kCallsProp) != nullptr || f.Prop(kSetsMethodProp) != nullptr);
  });
  if (!any) return {};
  const std::unordered_set<std::string> seams = reachesHTTP(all);
  // The method a seam sets on the requests it makes (`func (r *request)
  // Put(…)` calling `r.execute(ctx, http.MethodPut, …)`), by SymbolKey.
  std::unordered_map<std::string, std::string> sets_method;
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    if (const base::Str& m = f.PropString(kSetsMethodProp); !m.empty()) sets_method.emplace(SymbolKey(f.repo, f.name), m.str());
  }

  std::vector<facts::Fact> routes;
  std::unordered_map<std::string, size_t> by_key;
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    EachEntry(f, [&](std::string_view entry) {
      const size_t first = entry.find('\0');
      if (first == std::string_view::npos) return;
      const std::string_view callee = entry.substr(0, first);
      if (!seams.contains(SymbolKey(f.repo, callee))) return;
      const std::string_view rest = entry.substr(first + 1);
      const size_t second = rest.find('\0');
      if (second == std::string_view::npos) return;
      const std::string_view path = rest.substr(0, second);
      // The method the call states, else the one its seam sets, else GET.
      std::string_view method = rest.substr(second + 1);
      if (method.empty()) {
        const auto set = sets_method.find(SymbolKey(f.repo, callee));
        method = set != sets_method.end() ? std::string_view(set->second) : std::string_view("GET");
      }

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

  store.UpdateWhere([](facts::Fact& f) {
    if (f.kind != "symbol") return;
    f.DelProp(kCallsProp);
    f.DelProp(kSetsMethodProp);
  });
  if (!routes.empty()) store.Add(std::move(routes));
  return {};
}

}  // namespace tarvo::binders::clientseam
