/*
 * Turns the text of a server module into route facts. serverBindings works out which names hold an
 * application or a router and under which prefix each router is reached; collectRouteCalls lists
 * the verb calls with their receivers. extractServerRouteFacts joins the two by receiver name and
 * builds the full path with servedRoutePath. The mounted flag decides what is reported:
 * applications start with it, while a router gains it by being mounted on something that has it.
 */
#include "internal/extractors/tsextractor/express_routes.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/express_mounts.h"
#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/text_match.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor::routes {
namespace {

struct ExpressRoutePatterns {
  RE2 app{patterns::serverAppPattern, textOptions()};
  RE2 appRequire{patterns::serverAppRequirePattern, textOptions()};
  RE2 router{patterns::routerPattern, textOptions()};
  RE2 routerRequire{patterns::routerRequirePattern, textOptions()};
  RE2 route{patterns::serverRoutePattern, textOptions()};
  // Matches just the head, `x.route('/path')`: group 1 is the receiver and groups 2-4 hold the
  // path, one for each quote style. The verbs behind it are walked by hand in collectRouteCalls.
  RE2 routeChain{R"re(([A-Za-z_$][\w$]*)\s*\.\s*route\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`)\s*\))re", textOptions()};
  // An application held in a property: `app: express()`, `this.app =
  // express()`, a class field `app = express()`.
  RE2 appProperty{
      R"re((?:this\s*\.\s*([A-Za-z_$][\w$]*)\s*=|[{,]\s*([A-Za-z_$][\w$]*)\s*:|(?:public|private|protected|readonly)\s+(?:readonly\s+)?([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=)\s*(?:new\s+)?(express|fastify|Fastify|Hono|Koa)\s*\()re",
      textOptions()};
  // The closing `;` or line break matters: `const app = this.app;` is an alias, while `const r =
  // this.app.get(...)` goes on after the property and is none.
  RE2 propertyAlias{R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*(?:this|[A-Za-z_$][\w$]*)\s*\.\s*([A-Za-z_$][\w$]*)\s*[;\n])re",
                    textOptions()};
  // Used with a full match, so `list` and `users.list` pass while an inline function or a call
  // does not.
  RE2 handlerName{R"re([A-Za-z_$][\w$]*(?:\s*\.\s*[A-Za-z_$][\w$]*)*)re", textOptions()};
};

const ExpressRoutePatterns& expressRoutePatterns() {
  static const ExpressRoutePatterns c;
  return c;
}

// The framework an application constructor (or required module) gives.
std::string_view serverCtorFramework(std::string_view ctor) {
  static const std::map<std::string_view, std::string_view> serverCtorFrameworks = {
      {"express", "express"}, {"fastify", "fastify"}, {"Fastify", "fastify"}, {"Hono", "hono"},
      {"hono", "hono"},       {"Koa", "koa"},         {"koa", "koa"},
  };
  // Names are compared with their case, and an unknown one gives an empty view. The views refer to
  // string literals, so they stay valid after the call.
  auto it = serverCtorFrameworks.find(ctor);
  return it == serverCtorFrameworks.end() ? std::string_view() : it->second;
}

}  // namespace

// The order of the steps sets which binding wins when a name appears twice: application variables
// first, then properties that hold an application, then names taken from those, then routers.
// Mounts come last, as they need both ends bound.
ServerBindings serverBindings(std::string_view src) {
  const ExpressRoutePatterns& re = expressRoutePatterns();
  ServerBindings out;
  auto app = [&](const ReMatch& m) {
    // Assignment, so a later application under the same name replaces the earlier one; the steps
    // further down use try_emplace and leave existing names alone.
    out[std::string(m.group(1))] = serverBinding{std::string(serverCtorFramework(m.group(2))), false, "", true};
  };
  auto router = [&](const ReMatch& m) {
    // A router starts unmounted, with express as its framework until a mount passes on that of its
    // parent.
    out.try_emplace(std::string(m.group(1)), serverBinding{"express", true, "", false});
  };
  const bool servers = containsAny(src, {"express", "fastify", "Fastify", "Hono", "Koa"});
  if (servers) forEachMatch(re.app, src, app);
  const bool cjs = containsAny(src, {"require"});
  if (cjs) forEachMatch(re.appRequire, src, app);
  if (servers) {
    // A property that holds an application: its name as a receiver
    // (`this.app.get`, `server.app.use`) and the names taken from it.
    std::map<std::string, std::string, std::less<>> properties;  // property -> framework
    forEachMatch(re.appProperty, src, [&](const ReMatch& m) {
      const std::string name(m.firstNonEmpty({1, 2, 3}));
      // emplace keeps the first framework when a property name is matched more than once.
      if (!out.contains(name)) properties.emplace(name, serverCtorFramework(m.group(4)));
    });
    for (const auto& [name, framework] : properties) out.try_emplace(name, serverBinding{framework, false, "", true});
    if (!properties.empty())
      forEachMatch(re.propertyAlias, src, [&](const ReMatch& m) {
        // After `this.app = express()`, the line `const server = this.app;` binds server as an
        // express application too.
        auto p = properties.find(m.group(2));
        if (p != properties.end()) out.try_emplace(std::string(m.group(1)), serverBinding{p->second, false, "", true});
      });
  }
  if (containsAny(src, {"Router"})) {
    forEachMatch(re.router, src, router);
    if (cjs) forEachMatch(re.routerRequire, src, router);
  }
  // A mount only ever changes a bound router.
  if (out.empty() || !containsAny(src, {"use"})) return out;
  // One pass in text order, so a parent has to be mounted by an earlier call. With
  // `app.use('/api', api)` before `api.use('/v1', v1)`, api takes its prefix from app first, and
  // v1 then joins '/v1' to the prefix of api.
  for (const mountCall& m : collectMounts(src).plain) {
    auto child = out.find(m.child);
    auto parent = out.find(m.parent);
    // The first mount that succeeds fixes a router's prefix; later ones are ignored. Applications
    // are no routers and are never changed here.
    if (child == out.end() || !child->second.is_router || child->second.mounted) continue;
    if (parent == out.end() || !parent->second.mounted) continue;
    child->second.mounted = true;
    child->second.prefix = facts::JoinRoutePath(parent->second.prefix, m.prefix);
    child->second.framework = parent->second.framework;
  }
  return out;
}

namespace {

// Lower case and exact, as the methods are written in code; collectRouteCalls turns the verb into
// upper case afterwards.
bool isVerb(std::string_view name) {
  for (std::string_view v : {"get", "post", "put", "patch", "delete", "all", "options", "head"}) {
    if (name == v) return true;
  }
  return false;
}

// Returns src.size() at the end of the text, so callers check the bound before reading.
size_t skipSpaces(std::string_view src, size_t at) {
  while (at < src.size() && base::is_ascii_space(src[at])) ++at;
  return at;
}

// The function the last argument of a route call names, when it names one.
std::string handlerOf(std::string_view src, size_t open, const RE2& name_re) {
  const size_t close = balancedEnd(src, open, '(', ')');
  if (close == std::string_view::npos) return "";
  const std::vector<std::string_view> args = splitArguments(src.substr(open + 1, close - open - 1));
  if (args.empty()) return "";
  // Middleware stands before the handler: `get('/x', auth, users.list)` gives users.list. With the
  // path as the sole argument, the quotes fail the name pattern and the handler stays empty.
  const std::string_view last = args.back();
  if (!RE2::FullMatch(re2::StringPiece(last.data(), last.size()), name_re)) return "";
  std::string out;
  // Drops the spaces allowed around dots, so `users . list` is reported as users.list.
  for (char c : last) {
    if (!base::is_ascii_space(c)) out += c;
  }
  return out;
}

}  // namespace

std::vector<routeCall> collectRouteCalls(std::string_view src) {
  const ExpressRoutePatterns& re = expressRoutePatterns();
  std::vector<routeCall> out;
  forEachMatch(re.route, src, [&](const ReMatch& m) {
    std::string_view raw = m.firstNonEmpty({3, 4, 5});
    // An empty path literal gives no route call.
    if (raw.empty()) return;
    // Searched from the verb, so this is the parenthesis that opens the verb's own arguments.
    const size_t open = src.find('(', m.start(2));
    std::string handler = open == std::string_view::npos ? "" : handlerOf(src, open, re.handlerName);
    out.push_back(routeCall{m.start(0), std::string(m.group(1)), base::ascii_upper(m.group(2)), std::string(raw),
                            std::move(handler)});
  });
  if (containsAny(src, {"route"})) {
    forEachMatch(re.routeChain, src, [&](const ReMatch& m) {
      const std::string_view raw = m.firstNonEmpty({2, 3, 4});
      if (raw.empty()) return;
      // The verbs chained onto the route, each with its own arguments.
      for (size_t at = m.end(0);;) {
        // Each round reads one `.verb(...)`. For `r.route('/u').get(list).post(add)` it records
        // GET with list, then POST with add, both with receiver r and path /u and each at its own
        // dot.
        const size_t dot = skipSpaces(src, at);
        if (dot >= src.size() || src[dot] != '.') break;
        const size_t name = skipSpaces(src, dot + 1);
        size_t end = name;
        while (end < src.size() && (std::isalnum(static_cast<unsigned char>(src[end])) || src[end] == '_')) ++end;
        const std::string_view verb = src.substr(name, end - name);
        const size_t open = skipSpaces(src, end);
        // The first method that is no verb ends the walk; the verbs read before it are kept.
        if (!isVerb(verb) || open >= src.size() || src[open] != '(') break;
        const size_t close = balancedEnd(src, open, '(', ')');
        if (close == std::string_view::npos) break;
        out.push_back(routeCall{dot, std::string(m.group(1)), base::ascii_upper(verb), std::string(raw),
                                handlerOf(src, open, re.handlerName)});
        at = close + 1;
      }
    });
    // The chained calls were appended behind the direct ones, so the list has to be brought back
    // into text order.
    std::stable_sort(out.begin(), out.end(), [](const routeCall& a, const routeCall& b) { return a.pos < b.pos; });
  }
  return out;
}

// Gives the path under which a route is reached, or nullopt when it is not to be reported.
std::optional<std::string> servedRoutePath(std::string_view prefix, std::string_view raw) {
  const std::string_view p = base::trim_space(raw);
  std::optional<std::string> path;
  // Slashes alone mean the receiver's own root. They are handled here because cleanServerPath
  // refuses a path without any other character.
  if (!p.empty() && p.find_first_not_of('/') == std::string_view::npos) {
    path = "/";  // the router's own root
  } else {
    path = cleanServerPath(p);
  }
  if (!path) return std::nullopt;
  std::string full = facts::JoinRoutePath(prefix, *path);
  // The root of an application is not reported, while `router.get('/')` under a mount such as
  // /users still has a path of its own.
  if (full == "/") return std::nullopt;
  return full;
}

std::optional<std::string> cleanServerPath(std::string_view raw) {
  std::string_view p = base::trim_space(raw);
  if (p.empty() || p.front() != '/') return std::nullopt;
  size_t first = p.find_first_not_of("/*");
  if (first == std::string_view::npos) return std::nullopt;
  return std::string(p);
}

FactList extractServerRouteFacts(std::string_view src, std::string_view file) {
  FactList out;
  const ServerBindings bindings = serverBindings(src);
  if (bindings.empty()) return out;
  const LineIndex lines(src);
  // Verb, full path and line together: a repeat on the same line is dropped, while the same route
  // on another line gives its own fact.
  std::set<std::tuple<std::string, std::string, int>> seen;
  for (const routeCall& c : collectRouteCalls(src)) {
    auto it = bindings.find(c.receiver);
    // Skips calls on unknown receivers, such as a `get` on some other object, and on routers that
    // were never mounted, whose full path isn't known.
    if (it == bindings.end() || !it->second.mounted) continue;
    std::optional<std::string> full = servedRoutePath(it->second.prefix, c.path);
    if (!full) continue;
    const int line = lines.lineAt(c.pos);
    if (!seen.emplace(c.verb, *full, line).second) continue;
    facts::Fact f = newRouteFact(*full, file, line);
    f.SetProp("role", "server");
    f.SetProp("method", c.verb);
    f.SetProp("framework", it->second.framework);
    f.SetProp("language", "typescript");
    if (!c.handler.empty()) f.SetProp("handler", c.handler);
    // Joining with an empty path puts the prefix into the same form as the routes; a result of "/"
    // says nothing about a mount and is left out.
    if (std::string mount = facts::JoinRoutePath(it->second.prefix, ""); mount != "/") f.SetProp("mount_prefix", mount);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::tsextractor::routes
