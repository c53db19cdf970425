#include "internal/linkers/binders/emberresolver/emberresolver.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/emberresolver/index.h"
#include "internal/parallel/map_files.h"

namespace tarvo::binders::emberresolver {

namespace {

constexpr std::string_view kCoverageName = "ember:templates";
constexpr std::string_view kUnresolvedProp = "ember_unresolved";
constexpr std::string_view kInvokedAsProp = "ember_invoked_as";

template <class V>
using Table = Index::Table<V>;

// What one run learns about one template file.
struct templateWork {
  std::string ownerSymbol;               // its component or route class, or empty
  std::string ownerFile;                 // the file of that class
  std::vector<std::string> targets;      // resolved invocations and contextual uses, in order
  std::vector<std::string> linkTargets;  // route facts it links to, sorted
  std::vector<std::string> unresolved;   // references as written that resolved to nothing
};

std::vector<std::string_view> listProp(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v == nullptr ? std::vector<std::string_view>{} : stringList(*v);
}

bool isTemplate(const facts::Fact& f) { return f.kind == "file_ref" && f.PropBool("ember_template"); }

// The name an invocation is recorded under: without a leading "component:"
// (helper: and modifier: stay).
std::string_view invokedAs(std::string_view invocation) {
  constexpr std::string_view kComponent = "component:";
  return invocation.starts_with(kComponent) ? invocation.substr(kComponent.size()) : invocation;
}

std::string triple_key(std::string_view a, std::string_view b, std::string_view c) {
  std::string key = base::pair_key(a, b);
  key.push_back('\0');
  key.append(c);
  return key;
}

// What the symbol tables hold for one symbol.
struct symbolWork {
  std::vector<std::string> services;         // injected service symbols, sorted
  std::string dataRole;                      // the storage fact of its model
  std::vector<std::string> routeComponents;  // template-tag components of its route template
  std::vector<std::string> ownerTargets;     // what the templates it owns reach
  std::set<std::string> invokedAs;           // the names it is invoked by
};
const symbolWork kNoWork;

base::Value toList(const std::vector<std::string>& names) {
  base::StringList list;
  list.reserve(names.size());
  for (const std::string& n : names) list.emplace_back(n);
  return base::Value(std::move(list));
}

// Whether a fact holds anything the binder reads or clears: a prop of
// Ember's or of route navigation (its own marks among them), a fact of
// Ember's framework, or the coverage record an earlier run left.
bool concernsBinder(const facts::Fact& f) {
  if (f.kind == "extraction" && f.name == kCoverageName) return true;
  if (f.props.get() == nullptr) return false;
  for (const auto& [key, value] : *f.props) {
    const std::string_view k = key.view();
    if (k.starts_with("ember_") || k.starts_with("nav_route_")) return true;
    if (k == "framework") {
      const std::string_view framework = f.PropString("framework").view();
      if (framework.starts_with("ember")) return true;
    }
  }
  return false;
}

}  // namespace

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  // A store where no fact concerns the binder gets nothing from it (no
  // route name, template, service, model or mark to bind or clear): one
  // look at each fact spares the index of every symbol.
  {
    const facts::FactList all = store.FactsRef();
    if (!parallel::AnyOf(all.size(), 4096, [&](size_t i) { return concernsBinder(all[i]); })) return {};
  }
  store.RemoveWhere([](const facts::Fact& f) { return f.kind == "extraction" && f.name == kCoverageName; });

  extcoverage::ByRepo coverage;
  Index index = buildIndex(store);
  int64_t bound = 0;

  Table<std::string> routeNames;     // (repo, route name) -> first route fact of that name
  Table<std::string> routeHandlers;  // (repo, route fact, ember route name) -> handler symbol
  Table<templateWork> templates;     // (repo, template) -> its work
  // (repo, symbol, file) -> what the symbol gains: the service, data-role,
  // route-component, owner-target and invocation-name tables in one record.
  // Two files may declare symbols of one name (two components of one class
  // name in one directory): each keeps what is its own.
  Table<symbolWork> symbols;
  Table<std::vector<std::string>> relationships;    // (repo, storage fact) -> related models
  Table<std::vector<std::string>> ownInvocations;   // (repo, symbol, file) -> what its own invocations resolve to

  const auto linkedRoutes = [&](const facts::Fact& f) {
    std::vector<std::string> found;
    for (std::string_view prop : {std::string_view("ember_route_links"), std::string_view("nav_route_links")}) {
      for (std::string_view link : listProp(f, prop)) {
        auto route = routeNames.find(base::pair_key(f.repo, link));
        if (route == routeNames.end() && link.ends_with(".index")) {
          route = routeNames.find(base::pair_key(f.repo, link.substr(0, link.size() - 6)));
        }
        if (route != routeNames.end()) found.push_back(route->second);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  };

  facts::FactList all = store.FactsRef();

  // Routes: the first route of each name, and the route class of each
  // Ember route through the classic routes/ directory.
  for (const facts::Fact& f : all) {
    if (f.kind != "route") continue;
    const base::Str& ember_name = f.PropString("ember_route_name");
    const std::string_view route_name = ember_name.empty() ? f.PropString("nav_route_name").view() : ember_name.view();
    if (route_name.empty()) continue;
    routeNames.try_emplace(base::pair_key(f.repo, route_name), f.name.str());
    if (ember_name.empty()) continue;
    std::string rel = "routes/" + ember_name.str();
    std::replace(rel.begin() + 7, rel.end(), '.', '/');
    // An engine's own route map resolves under that engine's addon tree.
    const base::Str& engine = f.PropString("ember_engine");
    const std::string near =
        !engine.empty() && f.PropString("router") == "engine" ? "lib/" + engine.str() + "/addon/_" : std::string();
    const std::string_view file = index.uniqueFile(f.repo, rel, near);
    if (file.empty()) continue;
    const std::string_view handler = index.primarySymbolChase(f.repo, file, 0);
    if (!handler.empty()) routeHandlers.insert_or_assign(triple_key(f.repo, f.name, ember_name), std::string(handler));
  }

  // Templates, first sweep: owners and their yield hashes, which the second
  // sweep's contextual uses need.
  for (const facts::Fact& f : all) {
    if (!isTemplate(f)) continue;
    templateWork work;
    const base::Str& owner_file = f.PropString("ember_owner_file");
    std::string_view in;
    if (!owner_file.empty()) {
      work.ownerSymbol = index.primarySymbolChase(f.repo, owner_file, 0, &in);
    } else {
      // A template-only component is a symbol of the template file itself.
      work.ownerSymbol = index.primarySymbolChase(f.repo, f.name, 0, &in);
      if (work.ownerSymbol.empty()) work.ownerSymbol = index.resolveRouteOwner(f.repo, f.name, &in);
    }
    work.ownerFile = in;
    if (!work.ownerSymbol.empty()) {
      const std::vector<std::string_view> yielded = listProp(f, "ember_yield_hash");
      if (!yielded.empty()) index.addYieldHash(f.repo, work.ownerSymbol, yielded);
    }
    templates.insert_or_assign(base::pair_key(f.repo, f.name), std::move(work));
  }

  // Templates, second sweep: what each reference resolves to.
  for (const facts::Fact& f : all) {
    if (!isTemplate(f)) continue;
    templateWork& work = templates[base::pair_key(f.repo, f.name)];
    for (std::string_view invocation : listProp(f, "ember_invocations")) {
      std::string_view in;
      std::string symbol = index.resolveInvocation(f.repo, invocation, f.name, &in);
      if (symbol.empty()) {
        work.unresolved.emplace_back(invocation);
        continue;
      }
      const std::string_view as = invokedAs(invocation);
      if (!as.empty()) symbols[triple_key(f.repo, symbol, in)].invokedAs.emplace(as);
      work.targets.push_back(std::move(symbol));
    }
    for (std::string_view use : listProp(f, "ember_contextual")) {
      std::string symbol = index.resolveContextual(f.repo, use, f.name);
      if (symbol.empty()) {
        work.unresolved.emplace_back(use);
      } else {
        work.targets.push_back(std::move(symbol));
      }
    }
    work.linkTargets = linkedRoutes(f);
  }

  // Symbols: services, data roles, route components, and the symbol's own
  // invocations, resolved here so that every name it is invoked by is known
  // before any symbol is marked, whatever the store order.
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    const std::string key = triple_key(f.repo, f.name, f.file);
    std::vector<std::string> injected;
    for (std::string_view name : listProp(f, "ember_injected_services")) {
      std::string symbol = index.resolveService(f.repo, name);
      if (!symbol.empty()) injected.push_back(std::move(symbol));
    }
    if (!injected.empty()) {
      std::sort(injected.begin(), injected.end());
      symbols[key].services = std::move(injected);
    }
    if (!f.PropString("ember_data_role").empty()) {
      std::string_view stem = f.file.view();
      stem = stem.substr(stem.rfind('/') + 1);
      if (const size_t dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
      if (stem != "application") {
        std::string model = index.resolveModel(f.repo, stem);
        if (!model.empty()) symbols[key].dataRole = std::move(model);
      }
    }
    if (f.PropString("web_component") == "component" && f.PropString("framework") == "ember" &&
        (f.file.view().ends_with(".gjs") || f.file.view().ends_with(".gts"))) {
      std::string_view in;
      const std::string owner = index.resolveRouteOwner(f.repo, f.file, &in);
      if (!owner.empty() && owner != f.name.view()) {
        symbols[triple_key(f.repo, owner, in)].routeComponents.push_back(f.name.str());
      }
    }
    std::vector<std::string> invoked;
    for (std::string_view invocation : listProp(f, "ember_invocations")) {
      std::string_view in;
      std::string symbol = index.resolveInvocation(f.repo, invocation, f.file, &in);
      if (symbol.empty() || symbol == f.name.view()) continue;
      const std::string_view as = invokedAs(invocation);
      if (!as.empty()) symbols[triple_key(f.repo, symbol, in)].invokedAs.emplace(as);
      invoked.push_back(std::move(symbol));
    }
    if (!invoked.empty()) ownInvocations.insert_or_assign(triple_key(f.repo, f.name, f.file), std::move(invoked));
  }

  // Owner targets: an owned template's references belong to its owner.
  for (const auto& [key, work] : templates) {
    if (work.ownerSymbol.empty()) continue;
    const std::string_view repo = std::string_view(key).substr(0, key.find('\0'));
    std::vector<std::string>& targets = symbols[triple_key(repo, work.ownerSymbol, work.ownerFile)].ownerTargets;
    targets.insert(targets.end(), work.targets.begin(), work.targets.end());
    targets.insert(targets.end(), work.linkTargets.begin(), work.linkTargets.end());
  }
  for (auto& [key, work] : symbols) {
    std::sort(work.routeComponents.begin(), work.routeComponents.end());
    std::sort(work.ownerTargets.begin(), work.ownerTargets.end());
  }

  // Storage: the models each ember-data model relates to.
  for (const facts::Fact& f : all) {
    if (f.kind != "storage") continue;
    std::vector<std::string> related;
    for (std::string_view entry : listProp(f, "ember_relationships")) {
      const size_t colon = entry.find(':');
      if (colon == std::string_view::npos) continue;
      std::string model = index.resolveModel(f.repo, entry.substr(colon + 1));
      if (!model.empty()) related.push_back(std::move(model));
    }
    if (related.empty()) continue;
    std::sort(related.begin(), related.end());
    relationships.insert_or_assign(base::pair_key(f.repo, f.name), std::move(related));
  }

  const auto add = [&bound](facts::Fact& f, std::string_view kind, std::string_view target) {
    if (f.HasRelation(kind, target)) return;
    f.AddRelation(base::Str(kind), base::Str(target));
    ++bound;
  };
  const auto addAll = [&](facts::Fact& f, std::string_view kind, const std::vector<std::string>& targets,
                          bool skip_self) {
    for (const std::string& t : targets) {
      if (!skip_self || t != f.name.view()) add(f, kind, t);
    }
  };

  all = {};  // the sweep below edits the stored facts themselves

  store.UpdateWhere([&](facts::Fact& f) {
    if (f.kind == "route") {
      const base::Str& ember_name = f.PropString("ember_route_name");
      if (ember_name.empty()) return;
      const auto handler = routeHandlers.find(triple_key(f.repo, f.name, ember_name));
      if (handler != routeHandlers.end()) add(f, "handled_by", handler->second);
      return;
    }
    if (f.kind == "file_ref") {
      const auto found = isTemplate(f) ? templates.find(base::pair_key(f.repo, f.name)) : templates.end();
      if (found == templates.end()) {
        // The mark is this binder's: nothing unresolved now, no mark.
        f.DelProp(kUnresolvedProp);
        return;
      }
      const templateWork& work = found->second;
      if (work.ownerSymbol.empty()) {
        addAll(f, "calls", work.targets, false);
        addAll(f, "calls", work.linkTargets, false);
      }
      extcoverage::Counts& counts = coverage.For(f.repo);
      counts.resolved += static_cast<int64_t>(work.targets.size() + work.linkTargets.size());
      if (work.unresolved.empty()) {
        f.DelProp(kUnresolvedProp);
        return;
      }
      std::vector<std::string> unresolved = work.unresolved;
      std::sort(unresolved.begin(), unresolved.end());
      f.SetProp(kUnresolvedProp, toList(unresolved));
      counts.unresolved += static_cast<int64_t>(unresolved.size());
      ++counts.with_misses;
      return;
    }
    if (f.kind == "storage") {
      const std::string key = base::pair_key(f.repo, f.name);
      if (const auto related = relationships.find(key); related != relationships.end()) {
        addAll(f, "depends_on", related->second, true);
      }
      for (std::string_view transform : listProp(f, "ember_attr_transforms")) {
        const std::string symbol = index.resolveTransform(f.repo, transform);
        if (!symbol.empty()) add(f, "depends_on", symbol);
      }
      return;
    }
    if (f.kind != "symbol") return;
    const auto found = symbols.find(triple_key(f.repo, f.name, f.file));
    const symbolWork& work = found == symbols.end() ? kNoWork : found->second;
    if (!work.invokedAs.empty()) {
      f.SetProp(kInvokedAsProp, toList(std::vector<std::string>(work.invokedAs.begin(), work.invokedAs.end())));
    } else {
      f.DelProp(kInvokedAsProp);
    }
    addAll(f, "injects", work.services, true);
    if (!work.dataRole.empty()) add(f, "depends_on", work.dataRole);
    addAll(f, "calls", work.routeComponents, false);
    addAll(f, "calls", linkedRoutes(f), false);
    if (f.Prop("ember_invocations") != nullptr) {
      const auto invoked = ownInvocations.find(triple_key(f.repo, f.name, f.file));
      if (invoked != ownInvocations.end()) addAll(f, "calls", invoked->second, false);
    }
    for (std::string_view use : listProp(f, "ember_contextual")) {
      const std::string symbol = index.resolveContextual(f.repo, use, f.file);
      if (!symbol.empty() && symbol != f.name.view()) add(f, "calls", symbol);
    }
    addAll(f, "calls", work.ownerTargets, true);
  });

  if (bound > 0) base::logf("[binder:ember-resolver] bound {} Ember reference(s)", bound);

  std::vector<facts::Fact> facts =
      coverage.Facts(kCoverageName, "ember_binding", "unresolved_binding", "templates_with_misses");
  if (!facts.empty()) store.Add(std::move(facts));
  return {};
}

}  // namespace tarvo::binders::emberresolver
