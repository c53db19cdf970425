// Ember router maps: this.route(...) nests page routes through callbacks,
// this.mount(...) mounts an engine, and an engine's own map
// (lib/<engine>/addon/routes.js) is prefixed, once the run's files are all
// read, with the one path its host mounts it at.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/service_nodes.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using svcnodes::fieldOf;
using svcnodes::isKind;
using svcnodes::trimQuotes;

// What one this.route or this.mount call says. An empty name means no string argument was found,
// and a call without a callback leaves a null node, which ts_node_is_null detects.
struct EmberRouteCall {
  std::string name;
  std::string path;
  bool reset_namespace = false;
  TSNode callback{};
};

// Sorts the arguments by node type and not by position, so the options object and the callback are
// each optional. Only a plain string literal can supply the name; a variable leaves it empty.
EmberRouteCall emberRouteArgs(const tsutil::KindTable& kinds, TSNode call, std::string_view src) {
  EmberRouteCall out;
  bool named = false;
  std::string path_option;
  tsForEachChild(fieldOf(call, "arguments"), [&](TSNode arg) {
    if (isKind(kinds, arg, "arrow_function") || isKind(kinds, arg, "function_expression")) {
      out.callback = arg;
    } else if (isKind(kinds, arg, "string")) {
      // The first string is the name, and later strings are ignored.
      if (!named) out.name = std::string(trimQuotes(tsutil::TextView(arg, src)));
      named = true;
    } else if (isKind(kinds, arg, "object")) {
      tsForEachChild(arg, [&](TSNode pair) {
        if (!isKind(kinds, pair, "pair")) return;
        TSNode key = fieldOf(pair, "key");
        TSNode value = fieldOf(pair, "value");
        if (ts_node_is_null(key) || ts_node_is_null(value)) return;
        const std::string_view k = tsutil::TextView(key, src);
        if (k == "path" && isKind(kinds, value, "string")) {
          path_option = std::string(trimQuotes(tsutil::TextView(value, src)));
        } else if (k == "resetNamespace") {
          out.reset_namespace = tsutil::TextView(value, src) == "true";
        }
      });
    }
  });
  // Without a path option the name doubles as the path, so this.route('about') has the path about.
  out.path = path_option.empty() ? out.name : path_option;
  return out;
}

// Fills in what pages and mounts share. The name is the full URL path, and the caller still has to
// set the type.
facts::Fact emberRouteFact(std::string_view file, TSNode call, std::string name) {
  facts::Fact f;
  f.kind = "route";
  f.name = std::move(name);
  f.file = std::string(file);
  f.line = svcnodes::lineOf(call);
  f.SetProp("method", "GET");
  f.SetProp("router", "map");
  f.SetProp("language", "typescript");
  f.SetProp("framework", "ember");
  return f;
}

}  // namespace

// Drops one slash on each side of the seam, then joins. For example, "/posts" and ":post_id" give
// "/posts/:post_id", "/posts" and "/" give "/posts", an empty prefix with "about" gives "/about",
// and two empty parts give "/".
std::string joinEmberPath(std::string_view prefix, std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  if (prefix.ends_with('/')) prefix.remove_suffix(1);
  if (!prefix.empty() && !path.empty()) return std::string(prefix) + "/" + std::string(path);
  if (!path.empty()) return "/" + std::string(path);
  if (!prefix.empty()) return std::string(prefix);
  return "/";
}

FactVec extractEmberRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src, std::string_view file) {
  FactVec out;
  struct Pending {
    TSNode node;
    std::string path_prefix;
    std::string name_prefix;
  };
  // Depth first in child order with an explicit stack: a callback is walked
  // under the prefixes of the route that owns it.
  std::vector<Pending> stack{{root, "", ""}};
  while (!stack.empty()) {
    // Moved out before the pop, because the pushes below may reallocate the stack.
    Pending p = std::move(stack.back());
    stack.pop_back();
    TSNode node = p.node;
    if (isKind(kinds, node, "call_expression")) {
      TSNode fn = fieldOf(node, "function");
      if (isKind(kinds, fn, "member_expression")) {
        const std::string_view callee = tsutil::TextView(fn, src);
        if (callee == "this.mount" || callee == "this.route") {
          EmberRouteCall args = emberRouteArgs(kinds, node, src);
          // A call without a literal name makes no fact and falls through to the generic walk, so
          // routes nested in it are still found under the current prefixes.
          if (!args.name.empty()) {
            std::string full = joinEmberPath(p.path_prefix, args.path);
            facts::Fact f = emberRouteFact(file, node, full);
            if (callee == "this.mount") {
              f.SetProp("type", "engine_mount");
              f.SetProp("ember_engine", args.name);
              out.push_back(std::move(f));
              // Skips the generic walk, so nothing inside a mount call is searched.
              continue;
            }
            std::string route_name = args.name;
            // Under posts, a route show becomes posts.show. With resetNamespace it stays show,
            // while its path keeps the parent's prefix.
            if (!p.name_prefix.empty() && !args.reset_namespace) route_name = p.name_prefix + "." + args.name;
            f.SetProp("type", "page");
            f.SetProp("ember_route_name", route_name);
            out.push_back(std::move(f));
            if (!ts_node_is_null(args.callback)) {
              // Only the callback is pushed, with the new prefixes. The continue below keeps the
              // generic walk from visiting it again under the old ones, which would record each
              // nested route twice.
              stack.push_back(Pending{args.callback, std::move(full), std::move(route_name)});
            }
            continue;
          }
        }
      }
    }
    std::vector<TSNode> children = tsutil::Children(node);
    // Pushed in reverse so that the first child is popped first and facts come out in source
    // order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(Pending{*it, p.path_prefix, p.name_prefix});
    }
  }
  return out;
}

// Returns the engine's name, or nothing if the file is no engine map. Both
// lib/blog/addon/routes.js and the same path below other folders give blog.
std::optional<std::string> isEmberEngineRoutesFile(std::string_view file) {
  const std::string base = base::path::base(file);
  if (base != "routes.js" && base != "routes.ts") return std::nullopt;
  const std::vector<std::string_view> segs = base::split_views(file, '/');
  // lib/<engine>/addon/routes.js, with "addon" the second-to-last segment.
  if (segs.size() < 4) return std::nullopt;
  // At least four segments remain here, so this index is 2 or more and the subtraction of 2 below
  // cannot wrap around.
  const size_t addon = segs.size() - 2;
  if (segs[addon] == "addon" && segs[addon - 2] == "lib") return std::string(segs[addon - 1]);
  return std::nullopt;
}

FactVec extractEmberEngineRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                 std::string_view file, std::string_view engine) {
  FactVec out = extractEmberRoutes(kinds, root, src, file);
  for (facts::Fact& f : out) {
    f.SetProp("ember_engine", engine);
    // Replaces the value map set by emberRouteFact. composeEngineMounts selects engine routes by
    // this value.
    f.SetProp("router", "engine");
  }
  return out;
}

// Works in two passes because a mount may come later in the list than the routes it prefixes. Call
// it once per set of facts: the routes keep their engine mark, so a second run would add the
// prefix again.
void composeEngineMounts(FactVec& facts) {
  std::map<std::string, std::vector<std::string>, std::less<>> mounts;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    const base::Value* type = f.Prop("type");
    const base::Str* t = type ? type->as_string() : nullptr;
    if (t != nullptr && t->view() == "engine_mount") {
      mounts[std::string(f.PropString("ember_engine").view())].emplace_back(f.name.view());
    }
  }
  if (mounts.empty()) return;
  for (facts::Fact& f : facts) {
    if (f.kind != "route" || f.PropString("router").view() != "engine") continue;
    auto it = mounts.find(f.PropString("ember_engine").view());
    // An engine that is unmounted or mounted more than once has no single path, so its routes keep
    // their own names and get no mounted mark.
    if (it == mounts.end() || it->second.size() != 1) continue;
    std::string_view name = f.name.view();
    if (name.starts_with('/')) name.remove_prefix(1);
    // A mount at /blog turns /:slug into /blog/:slug, and the engine's root / into /blog. The view
    // still points into f.name, which is fine because the joined string is complete before the
    // assignment replaces it.
    f.name = joinEmberPath(it->second.front(), name);
    f.SetProp("ember_mounted", true);
  }
}

}  // namespace tarvo::tsextractor
