// Flutter navigation routes: go_router and auto_route route trees and the
// routes map of the Flutter app widgets, as page routes handled by the
// widget that shows them.
#include <optional>
#include <string>
#include <utility>

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

using Ctx = std::string;  // the enclosing route's path
using Next = std::optional<std::pair<TSNode, Ctx>>;

// Properties that not every route has; an empty string means unknown and is left off the fact.
// pathRef and pathPrefix belong together: a path given as a constant cannot be joined with its
// parent before its value is known, so the parent path is carried beside it.
struct extraProps {
  std::string routeName, handler, pathRef, pathPrefix;
  bool hasPrefix = false;
};

// The called name and arguments of a call written without new or const.
std::pair<std::string_view, TSNode> constructorCall(std::span<const TSNode> siblings, size_t i,
                                                    std::string_view src) {
  const dartKindSets& K = dartK();
  // The callee is the sibling before the argument selector, so a selector at index 0 has none. The
  // empty name returned here matches no route class, and callers treat the node as ordinary code.
  if (i == 0 || !isCallSelector(siblings[i]) || !K.identifierLike.Has(siblings[i - 1])) return {};
  return {nodeText(siblings[i - 1], src), argumentsOf(childOfKind(siblings[i], K.argument_part))};
}

// (literal path, path reference): a reference is a static constant such
// as AppRoutes.home.
std::pair<std::string, std::string> routePathArg(TSNode args, std::string_view src) {
  if (const std::string_view p = stringArg(args, "path", -1, src); !p.empty()) return {std::string(p), {}};
  const std::string_view t = namedArgText(args, "path", src);
  const size_t dot = t.find('.');
  // Exactly one dot is accepted: "AppRoutes.home" passes, while a lone "home" and "a.b.c" give
  // neither a path nor a reference.
  if (dot == std::string_view::npos || t.find('.', dot + 1) != std::string_view::npos) return {};
  const std::string_view head = t.substr(0, dot);
  // The capital first letter is what tells a class from a variable, so "routes.home" is refused.
  if (!identifierLike(head) || !identifierLike(t.substr(dot + 1)) || !startsUpper(head)) return {};
  return {{}, std::string(t)};
}

// An absolute path replaces the parent, an empty one keeps it, and any other is appended with a
// single slash. "details" gives "/details" under an empty parent or "/", and "/home/details" under
// "/home".
std::string joinRoutePath(std::string_view p, std::string_view parent) {
  if (p.empty()) return std::string(parent);
  if (p.starts_with('/')) return std::string(p);
  if (parent.empty()) return "/" + std::string(p);
  if (parent.ends_with('/')) return std::string(parent) + std::string(p);
  return std::string(parent) + "/" + std::string(p);
}

std::string namedArgIdentifier(TSNode args, std::string_view label, std::string_view src) {
  std::string_view t = trimSpace(nodeText(namedArgOf(args, label, src), src));
  if (t.size() > 1) {
    // The text is cut at the first dot, parenthesis or angle bracket, so "HomeRoute.page" and
    // "HomeRoute()" both give "HomeRoute". The search starts at 1, which keeps at least one
    // character in front of the cut.
    if (const size_t cut = t.find_first_of(".(<", 1); cut != std::string_view::npos) t = t.substr(0, cut);
  }
  return identifierLike(t) ? std::string(t) : std::string();
}

// The widget a builder or pageBuilder closure returns at once.
std::string builderTarget(TSNode args, std::string_view src) {
  const dartKindSets& K = dartK();
  for (const std::string_view label : {"builder", "pageBuilder"}) {
    const TSNode body = firstOfKind(namedArgOf(args, label, src), K.function_expression_body);
    // Only the direct children of the closure body are read, so a widget nested deeper, say as the
    // child of another one, is not taken for the target.
    for (const TSNode c : namedChildren(body)) {
      // A widget created without const or new shows up as a plain identifier followed by its
      // arguments; the capital letter keeps out function calls and variables.
      if (K.identifierLike.Has(c)) {
        if (const std::string_view t = nodeText(c, src); startsUpper(t)) return std::string(t);
      } else if (K.constructorCall.Has(c)) {
        // With const or new the call is a node of its own, and the class name is its type child.
        if (const TSNode ty = childOfKind(c, K.type_identifier); !ts_node_is_null(ty)) {
          return std::string(nodeText(ty, src));
        }
      }
    }
  }
  return {};
}

// Only the literal true counts; a variable or an expression is read as not initial.
bool isInitialRoute(TSNode args, std::string_view src) {
  return trimSpace(nodeText(namedArgOf(args, "initial", src), src)) == "true";
}

// The path for a route that spells none. "UserProfileRoute" is cut to "UserProfile" before it is
// lowered with dashes. The name "Route" alone has nothing left to cut and gives no path, which
// means no fact.
std::string autoRoutePath(std::string_view page, bool initial) {
  if (initial) return "/";
  if (page.size() > 5 && page.ends_with("Route")) return "/" + separatedLower(page.substr(0, page.size() - 5), '-');
  return {};
}

void emitPageRoute(walker& w, const std::string& path, std::string_view framework, TSNode node,
                   const extraProps* extra) {
  // An empty path means that nothing usable was found, and a fact needs a name.
  if (path.empty()) return;
  facts::Fact f = dartFact(dartT().route, path, w.path, lineOf(node));
  f.SetProp("type", "page");
  f.SetProp("framework", framework);
  f.SetProp("role", "server");
  f.SetProp("method", "GET");
  f.SetProp("navigation", true);
  if (extra != nullptr) {
    if (!extra->routeName.empty()) f.SetProp("route_name", extra->routeName);
    if (!extra->handler.empty()) f.SetProp("handler", extra->handler);
    if (!extra->pathRef.empty()) f.SetProp("path_ref", extra->pathRef);
    if (!extra->pathPrefix.empty()) f.SetProp("path_prefix", extra->pathPrefix);
    // The handler is stored twice: as a property, and as a relation that links the route to the
    // widget by name.
    if (!extra->handler.empty()) f.AddRelation(dartT().handledBy, extra->handler);
  }
  w.facts.push_back(std::move(f));
}

void goRouterRoutes(walker& w, TSNode root) {
  const std::string_view src = w.src;
  // The returned pair is the node to go into next and the path its routes start from; nullopt ends
  // the descent there. Code that is not a route passes its parent's path on unchanged.
  visitChildren(root, Ctx{}, [&](std::span<const TSNode> kids, size_t i, const Ctx& parent) -> Next {
    const auto [name, args] = constructorCall(kids, i, src);
    if (name != "GoRoute" && name != "ShellRoute") return std::pair{kids[i], parent};
    const auto [p, ref] = routePathArg(args, src);
    std::string full = joinRoutePath(p, parent);
    // A ShellRoute only wraps others and gives no fact. Without a path argument, full is just the
    // parent path, so the routes inside it are joined as if the shell were not there. A GoRoute
    // with neither literal nor reference is treated the same way.
    if (name == "GoRoute" && (!p.empty() || !ref.empty())) {
      extraProps extra;
      extra.routeName = std::string(stringArg(args, "name", -1, src));
      extra.handler = builderTarget(args, src);
      if (!ref.empty()) {
        extra.pathRef = ref;
        extra.pathPrefix = parent;
        // Until the constant is resolved, its text, such as "Routes.home", is the name of the
        // route.
        full = ref;
      }
      emitPageRoute(w, full, "go_router", kids[i], &extra);
    }
    // Only the routes argument is followed, with this route's full path as the new parent:
    // "details" under "/home" becomes "/home/details". The other arguments are not searched. full
    // is moved here, so the fact has to be emitted first.
    if (const TSNode routes = namedArgOf(args, "routes", src); !ts_node_is_null(routes)) {
      return std::pair{routes, std::move(full)};
    }
    return std::nullopt;
  });
}

void autoRouteRoutes(walker& w, TSNode root) {
  const std::string_view src = w.src;
  visitChildren(root, Ctx{}, [&](std::span<const TSNode> kids, size_t i, const Ctx& parent) -> Next {
    const auto [name, args] = constructorCall(kids, i, src);
    if (name != "AutoRoute" && name != "CustomRoute" && name != "RedirectRoute") return std::pair{kids[i], parent};
    const std::string page = namedArgIdentifier(args, "page", src);
    auto [p, ref] = routePathArg(args, src);
    const bool initial = isInitialRoute(args, src);
    // An explicit path, literal or constant, goes before the one derived from the page name.
    if (p.empty() && ref.empty()) p = autoRoutePath(page, initial);
    std::string full;
    if (!ref.empty()) {
      full = ref;
    } else if (initial) {
      // An initial route answers at its parent's own path: "/home" inside "/home", and "/" at the
      // top level.
      full = parent.empty() ? "/" : parent;
    } else {
      full = joinRoutePath(p, parent);
    }
    // A RedirectRoute shows no page, so it gives no fact, but its children are still walked.
    if ((!p.empty() || !ref.empty()) && name != "RedirectRoute") {
      extraProps extra;
      // The handler is derived from the route's name, not looked up: "HomeRoute" gives "HomePage".
      // A page name without that ending leaves the handler out.
      if (page.size() > 5 && page.ends_with("Route")) extra.handler = page.substr(0, page.size() - 5) + "Page";
      if (!ref.empty()) {
        extra.pathRef = ref;
        extra.pathPrefix = parent;
      }
      emitPageRoute(w, full, "auto_route", kids[i], &extra);
    }
    if (const TSNode children = namedArgOf(args, "children", src); !ts_node_is_null(children)) {
      return std::pair{children, std::move(full)};
    }
    // Unlike the go_router walk, a route without children is still searched inside, with the
    // parent path unchanged.
    return std::pair{kids[i], parent};
  });
}

void routesMapEntries(walker& w, TSNode namedArg) {
  const dartKindSets& K = dartK();
  const TSNode map = firstOfKind(namedArg, K.set_or_map_literal);
  for (const TSNode pair : namedChildren(map)) {
    // A pair without named children has no key to read and is passed over.
    if (!K.pair.Has(pair) || ts_node_named_child_count(pair) == 0) continue;
    const std::string_view key = stringLiteralValue(ts_node_named_child(pair, 0), w.src);
    // The slash test separates route names from the keys of unrelated maps, since the caller
    // accepts a routes argument of any call. No handler is recorded for these routes.
    if (key.starts_with('/')) emitPageRoute(w, std::string(key), "navigator", pair, nullptr);
  }
}

void navigatorRoutesMap(walker& w, TSNode root) {
  const dartKindSets& K = dartK();
  // The walk needs no inherited state, so a constant 0 fills the place where the other walks carry
  // the parent path. It goes into each node, including the arguments already matched.
  visitChildren(root, 0, [&](std::span<const TSNode> kids, size_t i, int) -> std::optional<std::pair<TSNode, int>> {
    const TSNode c = kids[i];
    if (K.named_argument.Has(c)) {
      std::string_view label = trimSpace(nodeText(childOfKind(c, K.label), w.src));
      // The label's text includes its colon, so "routes:" has to be trimmed before the comparison.
      if (label.ends_with(':')) label.remove_suffix(1);
      if (label == "routes") routesMapEntries(w, c);
    }
    return std::pair{c, 0};
  });
}

}  // namespace

void walker::extractNavigationRoutes(TSNode root) {
  // A file is read for one router package at most: once go_router is imported, auto_route is not
  // tried, even if no GoRoute is mentioned. The routes map below is separate and can add facts to
  // either.
  if (imports("package:go_router/")) {
    if (mentionsAny(src, {"GoRoute", "ShellRoute"})) goRouterRoutes(*this, root);
  } else if (imports("package:auto_route/")) {
    if (mentionsAny(src, {"AutoRoute", "CustomRoute", "RedirectRoute"})) autoRouteRoutes(*this, root);
  }
  if (imports("package:flutter/") && mentionsAny(src, {"routes"})) navigatorRoutesMap(*this, root);
}

}  // namespace tarvo::dartextractor
