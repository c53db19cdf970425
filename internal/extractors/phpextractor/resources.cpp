// Laravel resource routes: Route::resource and its api and plural forms
// expanded into the controller routes they stand for.
#include <optional>
#include <utility>

#include "internal/extractors/phpextractor/routes.h"

namespace tarvo::phpextractor {

namespace {

// Turns a resource registration into up to eight routes by combining its name, its options and a
// table of actions. emitResource first folds the options array and the chained calls into one
// resourceOptions, then builds a collection path and a member path, and hands the table rows that
// pass the filters to emitRoute. emitResources does the same for an array of names, calling
// emitResource for each keyed entry with the same options and chain.
struct resourceAction {
  std::string_view action, method, suffix;
  bool member;
};

// In emission order; "update" has two rows that a filter keeps or drops
// together.
constexpr resourceAction kResourceActions[] = {
    {"index", "GET", "", false},  {"create", "GET", "/create", false}, {"store", "POST", "", false},
    {"show", "GET", "", true},    {"edit", "GET", "/edit", true},      {"update", "PUT", "", true},
    {"update", "PATCH", "", true}, {"destroy", "DELETE", "", true},
};

bool hasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

struct resourceOptions {
  std::optional<HashSet> only;
  std::optional<HashSet> except;
  HashMap parameters;
  bool shallow = false;

  // An explicit parameter for the segment wins unless it is empty. Otherwise the singular is used
  // with dashes turned into underscores: user-profiles gives user-profile and then user_profile.
  std::string parameterFor(std::string_view segment) const {
    if (const auto it = parameters.find(segment); it != parameters.end() && !it->second.empty()) return it->second;
    std::string p = singular(segment);
    for (char& c : p) {
      if (c == '-') c = '_';
    }
    return p;
  }

  // The first matching rule returns, so their order matters. categories becomes category, boxes
  // loses es to give box, and status is kept whole because us is tested before the plain s rule.
  static std::string singular(std::string_view w) {
    if (hasSuffix(w, "ies") && w.size() > 3) return std::string(w.substr(0, w.size() - 3)) + "y";
    if (hasSuffix(w, "sses") || hasSuffix(w, "shes") || hasSuffix(w, "ches") || hasSuffix(w, "xes") ||
        hasSuffix(w, "zes")) {
      return std::string(w.substr(0, w.size() - 2));
    }
    if (hasSuffix(w, "ss") || hasSuffix(w, "us") || hasSuffix(w, "is")) return std::string(w);
    if (hasSuffix(w, "s") && w.size() > 1) return std::string(w.substr(0, w.size() - 1));
    return std::string(w);
  }
};

// An empty list becomes nullopt, meaning no filter. As an empty set, 'only' => [] would drop the
// whole table.
std::optional<HashSet> actionSet(const StringList& names) {
  if (names.empty()) return std::nullopt;
  return HashSet(names.begin(), names.end());
}

StringList stringList(TSNode node, std::string_view src) {
  if (phpK().array_creation_expression.Has(node)) return arrayStringElements(node, src);
  if (std::string s = stringLiteral(node, src); !s.empty()) return {std::move(s)};
  return {};
}

// Accepts only(['a', 'b']) and only('a', 'b') alike. A non-literal argument is skipped without
// ending the loop; a null node ends it.
StringList argStrings(TSNode arguments, std::string_view src) {
  const TSNode first = positionalArg(arguments, 0);
  if (phpK().array_creation_expression.Has(first)) return arrayStringElements(first, src);
  StringList out;
  for (size_t i = 0;; ++i) {
    const TSNode a = positionalArg(arguments, i);
    if (ts_node_is_null(a)) break;
    if (std::string s = stringLiteral(a, src); !s.empty()) out.push_back(std::move(s));
  }
  return out;
}

resourceOptions resourceOptionsOf(const routeChain& chain, TSNode options, std::string_view src) {
  resourceOptions o;
  if (phpK().array_creation_expression.Has(options)) {
    o.only = actionSet(stringList(arrayValue(options, "only", src), src));
    o.except = actionSet(stringList(arrayValue(options, "except", src), src));
    o.parameters = arrayKeyValues(arrayValue(options, "parameters", src), src);
    o.shallow = phpText(arrayValue(options, "shallow", src), src) == "true";
  }
  // Chained calls are applied after the options array, so they replace what it set. parameter adds
  // or overwrites one entry, while parameters swaps the whole map.
  for (const chainCall& l : chain) {
    if (l.method == "only") {
      o.only = actionSet(argStrings(l.args, src));
    } else if (l.method == "except") {
      o.except = actionSet(argStrings(l.args, src));
    } else if (l.method == "shallow") {
      o.shallow = true;
    } else if (l.method == "parameter") {
      o.parameters.insert_or_assign(positionalString(l.args, 0, src), positionalString(l.args, 1, src));
    } else if (l.method == "parameters") {
      o.parameters = arrayKeyValues(positionalArg(l.args, 0), src);
    }
  }
  return o;
}

}  // namespace

void laravelRouteWalker::emitResource(TSNode node, const phpScopeStack& stack, const routeChain& chain,
                                      TSNode options, std::string_view name, std::string_view controller, bool api) {
  while (name.starts_with('/')) name.remove_prefix(1);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty()) return;
  const resourceOptions o = resourceOptionsOf(chain, options, src);
  std::string base;
  // The part before the last slash is a fixed path: admin/user-profiles gives base /admin and name
  // user-profiles. Splitting on dots comes later, so a dot in the base stays literal.
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    base = "/" + std::string(name.substr(0, slash));
    name = name.substr(slash + 1);
  }
  StringList segments;
  for (size_t start = 0;;) {
    const size_t dot = name.find('.', start);
    segments.emplace_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const std::string& last = segments.back();
  // A trailing dot, as in photos., leaves an empty last segment, which names no resource.
  if (last.empty()) return;
  std::string collection = base;
  // Parents contribute their name and parameter: photos.comments builds /photos/{photo} here, and
  // /comments follows after the loop.
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    collection += "/" + segments[i] + "/{" + o.parameterFor(segments[i]) + "}";
  }
  collection += "/" + last;
  const std::string lastParam = "/{" + o.parameterFor(last) + "}";
  // Shallow shortens the member path alone: photos.comments gives /comments/{comment} while the
  // collection stays /photos/{photo}/comments. A single segment has no parent to leave out.
  const std::string member =
      o.shallow && segments.size() >= 2 ? base + "/" + last + lastParam : collection + lastParam;
  for (const resourceAction& row : kResourceActions) {
    // This runs regardless of the filters, so apiResource with only index, show and create gives
    // just index and show.
    if (api && (row.action == "create" || row.action == "edit")) continue;
    if (o.only && !o.only->contains(row.action)) continue;
    if (o.except && o.except->contains(row.action)) continue;
    const std::string path = (row.member ? member : collection) + std::string(row.suffix);
    // Without a readable controller the handler stays empty, and the route is still emitted with
    // its path and action.
    const std::string handler =
        controller.empty() ? std::string() : std::string(controller) + "::" + std::string(row.action);
    emitRoute(node, stack, row.method, path, handler, "", row.action);
  }
}

void laravelRouteWalker::emitResources(TSNode node, const phpScopeStack& stack, const routeChain& chain,
                                       TSNode arguments, bool api) {
  const phpKindSets& k = phpK();
  const TSNode list = positionalArg(arguments, 0);
  if (!k.array_creation_expression.Has(list)) return;
  const TSNode options = positionalArg(arguments, 1);
  for (const TSNode el : phpChildren(list)) {
    // A keyed entry has two named children, the resource name and its controller; one with fewer
    // is skipped.
    if (!k.array_element_initializer.Has(el) || ts_node_named_child_count(el) < 2) continue;
    const std::vector<TSNode> named = phpNamedChildren(el);
    emitResource(node, stack, chain, options, stringLiteral(named.front(), src), classArg(named.back()), api);
  }
}

}  // namespace tarvo::phpextractor
