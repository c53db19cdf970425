// Conventional routes: MapControllerRoute registrations with their defaults,
// resolved to controller actions or counted as generic.
#include <array>
#include <map>
#include <tuple>
#include <unordered_set>

#include "internal/base/utf8.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/http_clients.h"
#include "internal/extractors/dotnetextractor/services.h"

namespace tarvo::dotnetextractor {

namespace {

// Node kinds the route reader tests for, resolved once by convK and then shared.
struct convKindSets {
  tsutil::KindSet invocation;
  tsutil::KindSet argument;
  tsutil::KindSet anonymousObject;
  tsutil::KindSet identifier;
};

const convKindSets& convK() {
  static const convKindSets k = [] {
    const tsutil::KindTable& t = csKinds();
    convKindSets s;
    s.invocation = t.Set({"invocation_expression"});
    s.argument = t.Set({"argument"});
    s.anonymousObject = t.Set({"anonymous_object_creation_expression"});
    s.identifier = t.Set({"identifier"});
    return s;
  }();
  return k;
}

// The mapper names also appear in the list collectConventionalRoutes uses for its text check; a
// name added to only one of the two would not be picked up.
bool convIsMapper(std::string_view name) { return name == "MapControllerRoute" || name == "MapAreaControllerRoute"; }

// Copies the pieces between matches into a new string, so inserted text is not searched again.
// Without a match, last stays 0 and the text is left untouched. The searched text must not be
// empty.
void convReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t last = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out.append(to);
    last = at + from.size();
  }
  if (last == 0) return;
  out.append(text, last, std::string::npos);
  text = std::move(out);
}

std::string convLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The last named child; the node itself when it has none or is absent.
TSNode convLastNamedChild(TSNode node) {
  // For an argument such as `pattern: "x"` the name comes first and the value last, so the last
  // named child is the value with or without a name.
  if (ts_node_is_null(node)) return node;
  uint32_t n = ts_node_named_child_count(node);
  return n == 0 ? node : ts_node_named_child(node, n - 1);
}

// Reads `new { controller = "Home", action = "Index" }` as the pair Home and Index. The children
// arrive as name, value, name, value, so each name is held until its value follows. A part that is
// missing or not a string literal stays empty.
std::pair<std::string, std::string> convAnonymousObjectRoute(TSNode node, std::string_view src) {
  const convKindSets& k = convK();
  if (ts_node_is_null(node)) return {};
  if (!k.anonymousObject.Has(node)) {
    node = findChildByKind(node, "anonymous_object_creation_expression");
    if (ts_node_is_null(node)) return {};
  }
  std::string controller;
  std::string action;
  std::string pending;
  for (TSNode child : csNamedChildren(node)) {
    if (k.identifier.Has(child)) {
      // Lower-casing makes `Controller = "Home"` count as well; the value keeps its case.
      pending = convLower(csText(child, src));
      continue;
    }
    auto [text, ok] = stringLiteralText(child, src);
    if (ok && pending == "controller") controller = std::move(text);
    if (ok && pending == "action") action = std::move(text);
    // Forgets the name after its value, so that a later value cannot be taken for it.
    pending.clear();
  }
  return {std::move(controller), std::move(action)};
}

// (route found, registration recognised).
std::pair<bool, bool> convRegistration(const httpClientScan& scan, TSNode invocation,
                                               const StringMap* locals, conventionalRoute& route) {
  const convKindSets& k = convK();
  std::string_view src = scan.src;
  // Takes the member name of the call, so `app.MapControllerRoute(...)` matches whatever the
  // receiver is called.
  TSNode name = csField(csField(invocation, "function"), "name");
  if (ts_node_is_null(name) || !convIsMapper(csText(name, src))) return {false, false};
  TSNode args = csField(invocation, "arguments");
  if (ts_node_is_null(args)) return {false, false};

  // Named arguments are kept apart from positional ones, because they may be written in any order.
  std::map<std::string, TSNode, std::less<>> named;
  std::vector<TSNode> positional;
  for (TSNode arg : csNamedChildren(args)) {
    if (!k.argument.Has(arg)) continue;
    TSNode argName = csField(arg, "name");
    if (ts_node_is_null(argName)) {
      positional.push_back(arg);
    } else {
      named.emplace(std::string(base::trim_space(csText(argName, src))), arg);
    }
  }
  const auto namedArg = [&named](std::string_view key) {
    auto it = named.find(key);
    return it == named.end() ? TSNode{} : it->second;
  };

  TSNode pattern = namedArg("pattern");
  if (ts_node_is_null(pattern) && positional.size() >= 2) pattern = positional[1];
  if (ts_node_is_null(pattern)) return {false, true};
  auto [text, ok] = scan.resolve(convLastNamedChild(pattern), locals);
  // The call is a registration but its pattern is not a known string, so it is reported as
  // recognised and the caller counts it.
  if (!ok) return {false, true};

  // From here on the route is filled step by step and later checks can still fail, so the caller
  // may use it only when the first flag is true.
  route = conventionalRoute{};
  route.File = scan.file;
  route.Dir = scan.dir;
  route.Line = csLine(invocation);

  if (TSNode defaults = namedArg("defaults"); !ts_node_is_null(defaults)) {
    std::tie(route.Controller, route.Action) = convAnonymousObjectRoute(convLastNamedChild(defaults), src);
  }
  if (TSNode area = namedArg("areaName"); !ts_node_is_null(area)) {
    auto [value, found] = scan.resolve(convLastNamedChild(area), locals);
    if (found) {
      convReplaceAll(text, "{area}", value);
      convReplaceAll(text, "{area:exists}", value);
    }
  }
  // With the defaults Shop and List, `{controller=Home}/{action=Index}/{id?}` becomes
  // Shop/List/{id?}. Only the two spellings given here are replaced, and only when the defaults
  // name a controller.
  if (!route.Controller.empty()) {
    convReplaceAll(text, "{controller}", route.Controller);
    convReplaceAll(text, "{controller=Home}", route.Controller);
  }
  if (!route.Action.empty()) {
    convReplaceAll(text, "{action}", route.Action);
    convReplaceAll(text, "{action=Index}", route.Action);
  }
  // The closing brace is left out of the search so that forms such as `{controller=Shop}` are
  // caught too. A pattern that still has such a placeholder stands for many actions and counts as
  // unresolved.
  if (text.find("{controller") != std::string::npos || text.find("{action") != std::string::npos ||
      text.find("{area") != std::string::npos) {
    return {false, true};
  }
  std::string path;
  std::string_view trimmed = base::trim_space(text);
  if (!trimmed.starts_with('/')) path += '/';
  path.append(trimmed);
  // `blog/` ends up as /blog. A pattern that is empty or just "/" leaves nothing, and the next
  // check counts it as unresolved.
  if (path.ends_with('/')) path.pop_back();
  if (path.empty()) return {false, true};
  route.Path = std::move(path);
  return {true, true};
}

}  // namespace

// Returns the resolved routes in the order of the walk, and the number of registrations that were
// recognised but not resolved.
std::pair<std::vector<conventionalRoute>, int64_t> collectConventionalRoutes(TSNode root, std::string_view src,
                                                                             std::string_view file,
                                                                             std::string_view dir) {
  static constexpr std::array<std::string_view, 2> mappers{"MapControllerRoute", "MapAreaControllerRoute"};
  // A plain text check that spares files without either name the literal collection and the walk.
  if (!csMentionsAny(src, mappers)) return {{}, 0};
  httpClientScan scan;
  scan.src = src;
  scan.file = std::string(file);
  scan.dir = std::string(dir);
  scan.collectLiterals(root);
  std::vector<conventionalRoute> routes;
  int64_t unresolved = 0;
  const convKindSets& k = convK();
  walkWithScopes(scan, root, nullptr, [&](TSNode node, const lazyScopeLocals& locals) {
    if (!k.invocation.Has(node)) return;
    // Tested before convRegistration so that locals.get() is called only for mapper calls and not
    // for every invocation.
    if (!convIsMapper(csText(csField(csField(node, "function"), "name"), src))) return;
    conventionalRoute route;
    auto [found, recognised] = convRegistration(scan, node, locals.get(), route);
    if (found) {
      routes.push_back(std::move(route));
    } else if (recognised) {
      ++unresolved;
    }
  });
  return {std::move(routes), unresolved};
}

// Gives one fact per path: when two registrations share a path, the first one is kept along with
// its file, line and controller.
FactVec conventionalRouteFacts(const std::vector<conventionalRoute>& routes,
                               const std::set<std::string, std::less<>>& symbolNames) {
  FactVec out;
  std::unordered_set<std::string> seen;
  for (const conventionalRoute& r : routes) {
    if (!seen.insert(r.Path).second) continue;
    facts::Fact f;
    f.kind = "route";
    f.name = r.Path;
    f.file = r.File;
    f.line = static_cast<int32_t>(r.Line);
    // The registration names no HTTP method, so each of these facts is given GET.
    f.SetProp("method", base::Value("GET"));
    f.SetProp("framework", base::Value("aspnetcore"));
    f.SetProp("language", base::Value("csharp"));
    f.SetProp("routing", base::Value("conventional"));
    std::string handler;
    if (!r.Controller.empty() && !r.Action.empty()) {
      f.SetProp("controller", base::Value(r.Controller));
      f.SetProp("action", base::Value(r.Action));
      // The leading dot makes the class name match whole: for Home and Index,
      // src.HomeController.Index fits and src.MyHomeController.Index does not.
      const std::string suffix = "." + r.Controller + "Controller." + r.Action;
      int matches = 0;
      // An ordered set cannot look up by suffix, so all names are scanned, and the scan goes on
      // after a match to notice a second one.
      for (const std::string& name : symbolNames) {
        if (name.ends_with(suffix)) {
          ++matches;
          handler = name;
        }
      }
      // With two matching symbols the handler would be a guess, so none is set. The route keeps
      // its controller and action properties.
      if (matches != 1) handler.clear();
      if (!handler.empty()) f.SetProp("handler", base::Value(handler));
    }
    f.AddRelation(facts::Str("declares"), facts::Str(r.Dir));
    if (!handler.empty()) f.AddRelation(facts::Str("handled_by"), facts::Str(handler));
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::dotnetextractor
