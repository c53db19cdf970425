/*
 * Traces a route query through stored facts to what it touches: routes, callers, controllers,
 * models, associated models and tables. Analyze does this in stages, each working on the result of
 * the one before, and returns early with stopped_at set when routes, controllers or models come up
 * empty, keeping what was already found. Controllers come from route handlers, models from a
 * bounded walk over the fact graph. Results gathered in std::set come out sorted and without
 * duplicates.
 */
#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/endpoint/chain.h"
#include "internal/facts/graph.h"
#include "internal/facts/lower.h"

namespace tarvo::endpoint {

namespace {

// Used when the caller passes a max_routes below 1.
constexpr int kDefaultMaxRoutes = 25;
// Limits the listed associated models, not their reported total or the tables derived from them.
constexpr size_t kMaxAssociated = 25;
// How many edges the walk may follow from a starting name before it must have met a model.
constexpr int kWalkPasses = 3;

using NameSet = std::unordered_set<std::string>;

struct Query {
  std::string verb;  // upper case; empty when none
  std::string fragment;
};

// Splits off a leading HTTP verb when there is one: " get /Users" gives verb "GET" and fragment
// "/users". If the first word is not a listed verb, or there is no space, the whole lower-cased
// text is the fragment, so a bare "get" is searched for in paths.
Query ParseQuery(std::string_view query) {
  const std::string q = facts::ToLower(base::trim_space(query));
  const size_t space = q.find(' ');
  if (space != std::string::npos) {
    const std::string word = base::ascii_upper(std::string_view(q).substr(0, space));
    static constexpr std::array<std::string_view, 7> kVerbs = {"GET",   "PUT",    "HEAD",   "POST",
                                                               "PATCH", "DELETE", "OPTIONS"};
    if (std::find(kVerbs.begin(), kVerbs.end(), word) != kVerbs.end()) {
      return {word, std::string(base::trim_space(std::string_view(q).substr(space + 1)))};
    }
  }
  return {"", q};
}

// Keeps the fact beside the route because its relations are needed later to find the handler's
// class, and the caller finder takes facts.
struct MatchedRoute {
  Route route;
  facts::Fact fact;
};

std::vector<std::string> Sorted(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

// The class name, then its methods: names "Class#m", and "Class::m" whose
// symbol_kind is "method".
void AppendBody(const std::vector<facts::Fact>& symbols, const std::string& cls, std::vector<std::string>& out) {
  out.push_back(cls);
  const std::string hash = cls + "#";
  const std::string colons = cls + "::";
  for (const facts::Fact& f : symbols) {
    // A "::" name can also be a nested class or constant, so that form needs the symbol_kind test;
    // the "#" form does not.
    if (f.name.starts_with(hash) ||
        (f.name.starts_with(colons) && f.PropString("symbol_kind") == "method")) {
      out.push_back(f.name.str());
    }
  }
}

// Resource classes beside the controllers: api/v1/candidates#index finds
// the class stored under the key of api/v1/candidate_resource.
std::vector<std::string> resourceClassesFor(const std::vector<MatchedRoute>& routes,
                                            const std::unordered_map<std::string, std::string>& classByKey) {
  std::set<std::string> found;
  for (const MatchedRoute& m : routes) {
    const std::string& handler = m.route.handler;
    const size_t hash = handler.find('#');
    if (hash == std::string::npos || hash == 0) continue;
    const std::string_view controller = std::string_view(handler).substr(0, hash);
    const size_t slash = controller.rfind('/');
    // The prefix keeps its trailing slash: "api/v1/candidates" splits into "api/v1/" and
    // "candidates", while a controller without a slash has an empty prefix.
    const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : controller.substr(0, slash + 1);
    const std::string_view base = slash == std::string_view::npos ? controller : controller.substr(slash + 1);
    for (const std::string& candidate : singularCandidates(base)) {
      const auto it = classByKey.find(ControllerKey(std::string(prefix) + candidate + "_resource"));
      if (it != classByKey.end()) {
        found.insert(it->second);
        // The first singular form that names a known class wins; the remaining forms are not tried
        // for this route.
        break;
      }
    }
  }
  return Sorted(found);
}

}  // namespace

Impact Analyze(const facts::Store& store, std::string_view query, int max_routes, const CallerFinder& finder) {
  Impact impact;
  impact.query = std::string(query);
  const Query q = ParseQuery(query);
  const size_t cap = static_cast<size_t>(max_routes < 1 ? kDefaultMaxRoutes : max_routes);

  const std::vector<facts::Fact> routeFacts = store.ByKind("route");
  std::vector<MatchedRoute> matched;
  const std::string verb_lower = facts::ToLower(q.verb);
  for (const facts::Fact& f : routeFacts) {
    // Calls made by clients and routes from test doubles are not served by the application, so
    // they cannot match.
    if (f.PropString("role") == "client" || f.PropBool("test_double")) continue;
    const base::Str& method = f.PropString("method");
    if (!q.verb.empty() && facts::ToLower(method) != verb_lower) continue;
    // The fragment may sit anywhere in the path. An empty one is found in each name, so an empty
    // query selects the server routes up to the cap.
    if (facts::ToLower(f.name).find(q.fragment) == std::string::npos) continue;
    matched.push_back({{method.str(), f.name.str(), f.PropString("handler").str(), f.file.str()}, f});
  }
  // Sorting comes before the cap, so path and method decide which routes survive it. Routes equal
  // in both keep their store order.
  std::stable_sort(matched.begin(), matched.end(), [](const MatchedRoute& a, const MatchedRoute& b) {
    if (a.route.path != b.route.path) return a.route.path < b.route.path;
    return a.route.method < b.route.method;
  });
  if (matched.empty()) {
    impact.stopped_at = "route";
    impact.summary = "No server route matches " + base::quote(query) + ".";
    return impact;
  }
  // Remembered before the resize, since matched.size() can no longer show it afterwards; summarize
  // needs it.
  const bool capped = matched.size() > cap;
  if (capped) matched.resize(cap);
  for (const MatchedRoute& m : matched) impact.routes.push_back(m.route);

  if (finder) {
    std::vector<facts::Fact> kept;
    kept.reserve(matched.size());
    for (const MatchedRoute& m : matched) kept.push_back(m.fact);
    // The finder sees only the routes kept under the cap, while callersFrom also gets the
    // unfiltered route facts, client ones included.
    impact.callers = callersFrom(routeFacts, finder(kept));
  }

  // Classes, by name and by controller key (a later class with the same key
  // wins), and every symbol that is not a method.
  const std::vector<facts::Fact> symbols = store.ByKind("symbol");
  NameSet nonMethods;
  NameSet classes;
  std::unordered_map<std::string, std::string> classByKey;
  std::unordered_map<std::string, std::string> declaringTypes;
  for (const facts::Fact& f : symbols) {
    const base::Str& kind = f.PropString("symbol_kind");
    if (kind != "method") nonMethods.insert(f.name.str());
    if (kind == "class") {
      classes.insert(f.name.str());
      classByKey[ControllerKey(f.name)] = f.name.str();
    }
    // emplace keeps the first declaring type seen for a name, unlike classByKey, where the last
    // one stays.
    if (std::string_view type = declaringType(f); !type.empty()) declaringTypes.emplace(f.name.str(), type);
  }
  // The class a handler method belongs to: its name's own owner part
  // (Class#m, Class::m), else the type the method symbol is declared in.
  const auto handlerOwner = [&](std::string_view method) -> std::string {
    if (std::string_view owner = ownerOf(method); !owner.empty()) return std::string(owner);
    const auto it = declaringTypes.find(std::string(method));
    return it == declaringTypes.end() ? std::string() : it->second;
  };

  // controllers is what gets reported. The other two decide where the walk starts: wholeBodies
  // from a class and its methods, handlerMethods from single methods. A class reached only through
  // a handler method is thus reported without pulling in what its other methods touch.
  std::set<std::string> controllers;
  std::set<std::string> wholeBodies;
  std::set<std::string> handlerMethods;
  for (const MatchedRoute& m : matched) {
    const std::string& handler = m.route.handler;
    if (const size_t hash = handler.find('#'); hash != std::string::npos) {
      if (hash == 0) continue;
      // A "controller#action" handler is matched by controller key. If no class has that key, the
      // route adds no controller.
      const auto it = classByKey.find(ControllerKey(std::string_view(handler).substr(0, hash)));
      if (it != classByKey.end()) {
        controllers.insert(it->second);
        wholeBodies.insert(it->second);
      }
      continue;
    }
    // Other handlers name a method or function directly, so their class is found through the
    // handled_by relations and the owner part of the name.
    const std::string owner(ownerOf(handler));
    const bool ownerIsClass = !owner.empty() && classes.contains(owner);
    bool ledToClass = false;
    for (const facts::Relation& r : m.fact.Rels()) {
      if (r.kind != "handled_by") continue;
      const std::string targetOwner = handlerOwner(r.target);
      if (targetOwner.empty() || !classes.contains(targetOwner)) continue;
      ledToClass = true;
      handlerMethods.insert(r.target.str());
      // When the handler's own owner is a known class, that class is reported instead of the
      // target's; the target method still starts the walk.
      if (!ownerIsClass) controllers.insert(targetOwner);
    }
    if (ownerIsClass) {
      controllers.insert(owner);
      // With no handled_by target in a known class there is no single method to start from, so the
      // walk takes the whole class.
      if (!ledToClass) wholeBodies.insert(owner);
    }
  }
  impact.controllers = Sorted(controllers);
  if (impact.controllers.empty()) {
    impact.stopped_at = "controller";
    impact.summary = summarize(capped, impact);
    return impact;
  }

  // Maps model names to tables and also serves as the test for whether a name is a model, so a
  // model with an empty table still gets an entry.
  std::unordered_map<std::string, std::string> modelTable;
  for (const facts::Fact& f : store.ByKind("storage")) {
    if (f.PropString("storage_kind") != "model") continue;
    modelTable[f.name.str()] = f.PropString("table").str();
  }

  std::vector<std::string> frontier;
  for (const std::string& c : controllers) {
    if (wholeBodies.contains(c)) AppendBody(symbols, c, frontier);
  }
  frontier.insert(frontier.end(), handlerMethods.begin(), handlerMethods.end());
  for (const std::string& r : resourceClassesFor(matched, classByKey)) AppendBody(symbols, r, frontier);

  std::set<std::string> models;
  if (const std::shared_ptr<const facts::Graph> graph = store.GetGraph()) {
    NameSet seen;
    // Each pass follows one edge from the names in frontier. With three passes, action to service
    // to query to model is found; a model one edge further away is not.
    for (int pass = 0; pass < kWalkPasses && !frontier.empty(); ++pass) {
      std::vector<std::string> next;
      for (const std::string& name : frontier) {
        for (const facts::Edge& e : graph->ForwardEdges(name)) {
          std::string target = e.target.str();
          // A target is handled on first sight only, which keeps cycles in the graph from being
          // expanded again.
          if (!seen.insert(target).second) continue;
          if (modelTable.contains(target)) {
            models.insert(std::move(target));
            // The walk ends at a model: its own edges are not followed, and related models are
            // picked up through associations below.
            continue;
          }
          // A method of a model class reaches that model.
          const std::string owner(ownerOf(target));
          // A known non-method symbol, such as a class nested in a model, does not count as the
          // model's method and is walked further. A target without a symbol fact does count.
          if (!nonMethods.contains(target) && modelTable.contains(owner)) {
            models.insert(owner);
            continue;
          }
          next.push_back(std::move(target));
        }
      }
      frontier = std::move(next);
    }
  }
  impact.models = Sorted(models);
  // A store without a graph ends here as well, since the walk was skipped and models stayed empty.
  if (impact.models.empty()) {
    impact.stopped_at = "model";
    impact.summary = summarize(capped, impact);
    return impact;
  }

  std::set<std::string> associated;
  for (const facts::Fact& f : store.ByKind("association")) {
    if (!models.contains(f.PropString("model").str())) continue;
    std::string target = f.PropString("target").str();
    // Only direct associations of the models found are taken, and a target already among those
    // models is not listed twice.
    if (!target.empty() && !models.contains(target)) associated.insert(std::move(target));
  }
  // Taken before the list is cut: with 40 associated models the total is 40 and the list holds the
  // first 25 by name.
  impact.associated_total = static_cast<int64_t>(associated.size());
  for (const std::string& a : associated) {
    if (impact.associated.size() == kMaxAssociated) break;
    impact.associated.push_back(a);
  }

  std::set<std::string> tables;
  // Uses the full associated set, so tables of models cut from the list still appear. Names
  // without a model fact or with an empty table add nothing.
  for (const auto* set : {&models, &associated}) {
    for (const std::string& m : *set) {
      const auto it = modelTable.find(m);
      if (it != modelTable.end() && !it->second.empty()) tables.insert(it->second);
    }
  }
  impact.tables = Sorted(tables);
  impact.summary = summarize(capped, impact);
  return impact;
}

}  // namespace tarvo::endpoint
