#include "internal/extractors/tsextractor/express_routes.h"

#include <set>
#include <tuple>

#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/express_mounts.h"
#include "internal/extractors/tsextractor/route_patterns.h"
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
  auto it = serverCtorFrameworks.find(ctor);
  return it == serverCtorFrameworks.end() ? std::string_view() : it->second;
}

}  // namespace

ServerBindings serverBindings(std::string_view src) {
  const ExpressRoutePatterns& re = expressRoutePatterns();
  ServerBindings out;
  auto app = [&](const ReMatch& m) {
    out[std::string(m.group(1))] = serverBinding{std::string(serverCtorFramework(m.group(2))), false, "", true};
  };
  auto router = [&](const ReMatch& m) {
    out.try_emplace(std::string(m.group(1)), serverBinding{"express", true, "", false});
  };
  if (containsAny(src, {"express", "fastify", "Fastify", "Hono", "Koa"})) forEachMatch(re.app, src, app);
  const bool cjs = containsAny(src, {"require"});
  if (cjs) forEachMatch(re.appRequire, src, app);
  if (containsAny(src, {"Router"})) {
    forEachMatch(re.router, src, router);
    if (cjs) forEachMatch(re.routerRequire, src, router);
  }
  // A mount only ever changes a bound router.
  if (out.empty() || !containsAny(src, {"use"})) return out;
  for (const mountCall& m : collectMounts(src).plain) {
    auto child = out.find(m.child);
    auto parent = out.find(m.parent);
    if (child == out.end() || !child->second.is_router || child->second.mounted) continue;
    if (parent == out.end() || !parent->second.mounted) continue;
    child->second.mounted = true;
    child->second.prefix = facts::JoinRoutePath(parent->second.prefix, m.prefix);
    child->second.framework = parent->second.framework;
  }
  return out;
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
  std::set<std::tuple<std::string, std::string, int>> seen;
  forEachMatch(expressRoutePatterns().route, src, [&](const ReMatch& m) {
    auto it = bindings.find(m.group(1));
    if (it == bindings.end() || !it->second.mounted) return;
    std::string_view raw = m.firstNonEmpty({3, 4, 5});
    if (raw.empty()) return;
    std::optional<std::string> path = cleanServerPath(raw);
    if (!path) return;
    std::string full = facts::JoinRoutePath(it->second.prefix, *path);
    std::string method = base::ascii_upper(m.group(2));
    const int line = lines.lineAt(m.start(0));
    if (!seen.emplace(method, full, line).second) return;
    facts::Fact f = newRouteFact(full, file, line);
    f.SetProp("role", "server");
    f.SetProp("method", method);
    f.SetProp("framework", it->second.framework);
    f.SetProp("language", "typescript");
    out.push_back(std::move(f));
  });
  return out;
}

}  // namespace tarvo::tsextractor::routes
