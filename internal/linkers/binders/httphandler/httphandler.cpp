#include "internal/linkers/binders/httphandler/httphandler.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/log.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/scan.h"

namespace tarvo::binders::httphandler {

namespace {

constexpr std::string_view kHandlerFunction = "function";
constexpr std::string_view kHandlerMethod = "method";

using HandlerNameSet = std::unordered_set<base::Str, base::StrHash, base::StrEq>;

// The handler-signature symbols of one repository by short name, and the
// short names two differently named handlers share.
struct HandlerNames {
  NameMap<base::Str> names;
  HandlerNameSet ambiguous;
};

// The part after the last "."; the whole text when it has none.
std::string_view HandlerShortName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string HandlerCandidateKey(std::string_view repo, std::string_view kind, std::string_view name) {
  std::string key;
  key.reserve(repo.size() + kind.size() + name.size() + 2);
  key.append(repo);
  key.push_back('\0');
  key.append(kind);
  key.push_back('\0');
  key.append(name);
  return key;
}

template <class V>
V& HandlerRepoSlot(NameMap<V>& map, const base::Str& repo) {
  auto it = map.find(repo.view());
  if (it == map.end()) it = map.emplace(repo, V{}).first;
  return it->second;
}

}  // namespace

ExactCandidate exactCandidate(const QualifiedIndex& qualified, const facts::Fact& fact) {
  if (fact.kind != "route") return {};
  const std::string_view repo = fact.repo.view();
  if (const std::string_view target = fact.PropString("handler_target").view(); !target.empty()) {
    return {HandlerCandidateKey(repo, kHandlerFunction, target), std::string(target), std::string(kHandlerFunction)};
  }
  const std::string_view handler = fact.PropString("handler").view();
  const size_t dot = handler.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == handler.size()) return {};
  const auto per_repo = qualified.find(repo);
  if (per_repo == qualified.end()) return {};
  const auto type = per_repo->second.find(handler.substr(0, dot));
  if (type == per_repo->second.end() || type->second.empty()) return {};
  std::string method = type->second.str();
  method += '.';
  method.append(handler.substr(dot + 1));
  std::string key = HandlerCandidateKey(repo, kHandlerMethod, method);
  return {std::move(key), std::move(method), std::string(kHandlerMethod)};
}

ExactTable resolveExactHandlers(const facts::Store& store, const QualifiedIndex& qualified) {
  ExactTable table;
  const facts::FactList all = store.FactsRef();
  for (const facts::Fact& f : all) {
    ExactCandidate c = exactCandidate(qualified, f);
    if (c.key.empty() || table.contains(std::string_view(c.key))) continue;
    base::Str& resolved = table[base::Str(c.key)];  // unresolved until a symbol qualifies
    const std::string_view repo = f.repo.view();
    store.EachNamed(c.name, [&](const facts::Fact& s) {
      if (!resolved.empty()) return;
      if (s.kind == "symbol" && s.repo.view() == repo && s.PropString("symbol_kind").view() == c.kind) {
        resolved = s.name;
      }
    });
  }
  return table;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  QualifiedIndex qualified;
  NameMap<HandlerNames> handlers;
  {
    // Store order, as the kind index lists the symbols; the view is let go
    // before the write pass below.
    const facts::FactList all = store.FactsRef();
    // Only a route is ever bound: a run without one has nothing to index.
    const std::vector<size_t> routes = FactsWhere(all, [](const facts::Fact& f) { return f.kind == "route"; });
    if (routes.empty()) return {};
    // A qualified name is only ever looked up as the type of a route's
    // "<type>.<method>" handler in the route's repository: only those enter
    // the index, which then answers every look-up as the whole one would.
    // Repository label -> the types asked there; views into the facts read.
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> asked_types;
    for (const size_t p : routes) {
      const facts::Fact& f = all[p];
      const std::string_view handler = f.PropString("handler").view();
      const size_t dot = handler.rfind('.');
      if (dot == std::string_view::npos || dot == 0 || dot + 1 == handler.size()) continue;
      asked_types[f.repo.view()].insert(handler.substr(0, dot));
    }
    const auto asked = [&](const facts::Fact& f, std::string_view fqn) {
      const auto per_repo = asked_types.find(f.repo.view());
      return per_repo != asked_types.end() && per_repo->second.contains(fqn);
    };
    // The symbols that count for a table, found on the workers; the tables
    // are filled in store order from them.
    const std::vector<size_t> indexed = FactsWhere(all, [&](const facts::Fact& f) {
      if (f.kind != "symbol") return false;
      if (f.PropBool("http_handler")) return true;
      const std::string_view fqn = f.PropString("fqn").view();
      return !fqn.empty() && asked(f, fqn);
    });
    for (const size_t p : indexed) {
      const facts::Fact& f = all[p];
      const base::Str& name = f.name;
      if (const base::Str& fqn = f.PropString("fqn");
          !fqn.empty() && asked(f, fqn.view())) {
        NameMap<base::Str>& per_repo = HandlerRepoSlot(qualified, f.repo);
        const auto [it, fresh] = per_repo.try_emplace(fqn, name);
        // Parts of one type spread over several files share its name and
        // keep the entry; two different names make it unknown for good.
        if (!fresh && it->second.view() != name.view()) it->second = base::Str();
      }
      if (f.PropBool("http_handler")) {
        const std::string_view short_name = HandlerShortName(name.view());
        if (short_name.empty()) continue;
        HandlerNames& per_repo = HandlerRepoSlot(handlers, f.repo);
        const auto at = per_repo.names.find(short_name);
        if (at == per_repo.names.end()) {
          per_repo.names.emplace(short_name.size() == name.size() ? name : base::Str(short_name), name);
        } else if (at->second.view() != name.view()) {
          per_repo.ambiguous.emplace(at->first);
        }
      }
    }
  }
  const ExactTable exact = resolveExactHandlers(store, qualified);

  const facts::Str handled_by("handled_by");
  int64_t bound = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    if (f.kind != "route" || f.PropCount() == 0) return;
    const std::string_view type = f.PropString("type").view();
    if (type == "grpc" || type == "middleware") return;
    const ExactCandidate c = exactCandidate(qualified, f);
    if (!c.key.empty()) {
      const auto it = exact.find(std::string_view(c.key));
      if (it != exact.end() && !it->second.empty()) {
        if (!f.HasRelation(handled_by, it->second)) {
          f.AddRelation(handled_by, it->second);
          ++bound;
        }
        return;
      }
    }
    const std::string_view short_name = HandlerShortName(f.PropString("handler").view());
    if (short_name.empty()) return;
    const auto per_repo = handlers.find(f.repo.view());
    if (per_repo == handlers.end() || per_repo->second.ambiguous.contains(short_name)) return;
    const auto it = per_repo->second.names.find(short_name);
    if (it == per_repo->second.names.end()) return;
    if (!f.HasRelation(handled_by, it->second)) {
      f.AddRelation(handled_by, it->second);
      ++bound;
    }
  });
  if (bound > 0) base::logf("[binder:http-handler] bound {} HTTP route(s) to their handler", bound);
  return {};
}

}  // namespace tarvo::binders::httphandler
