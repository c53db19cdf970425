// The prefixes that routers passed between functions carry.
//
// A service often builds its gorilla/mux, chi or gin router in one function and
// registers routes in others, handing a router or a subrouter down as an
// argument. The route reader sees one function at a time, so this pass works
// out once per run which prefixes each router parameter can carry: starting
// from every function that creates a router, it follows the calls that pass
// a router on, one (function, prefix) unit at a time, in a fixed order.
//
// A recursive chain that passes itself a subrouter with a further prefix
// would make new units without end. Each unit therefore keeps the chain of
// functions that led to it, and a call back into a function on that chain is
// not followed; chains that never meet themselves keep their whole result.
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// Alias name -> "mux" (gorilla/mux), "chi" or "gin".
using rpAliases = StringMap;

// One function declaration with a body in a file that imports a router
// library.
struct rpRouterFunc {
  TSNode fn{};
  const goFile* file = nullptr;
  std::string pkgDir;
  std::string paramName;
  size_t paramIndex = 0;
  bool hasParam = false;
  bool hasRoot = false;
  std::string recvVar;
  std::string recvType;
  std::shared_ptr<const StringMap> imports;  // shared by the file's functions
  std::shared_ptr<const rpAliases> aliases;
  std::shared_ptr<const StringMap> consts;  // the file's string constants
};

using rpFuncIndex = std::map<std::string, rpRouterFunc, std::less<>>;

struct rpEdge {
  std::string callee;
  std::string prefix;
  bool mount = false;  // the prefix is the callee's own router's, not its parameter's
};

bool rpIsVersionSegment(std::string_view elem) {
  if (elem.size() < 2 || elem[0] != 'v') return false;
  return std::all_of(elem.begin() + 1, elem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string rpImportAlias(TSNode spec, std::string_view path, std::string_view src) {
  TSNode name = goField(spec, "name");
  if (!ts_node_is_null(name)) return std::string(goText(name, src));
  std::vector<std::string_view> elems;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    elems.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (elems.size() >= 2 && rpIsVersionSegment(elems.back())) return std::string(elems[elems.size() - 2]);
  return std::string(elems.back());
}

// chi.Router, *chi.Mux, *mux.Router, and gin's *gin.Engine, *gin.RouterGroup,
// gin.IRouter and gin.IRoutes, for an alias of the right library.
bool rpIsRouterType(TSNode type, const rpAliases& aliases, std::string_view src) {
  bool pointer = false;
  if (goKind(type) == "pointer_type") {
    pointer = true;
    std::vector<TSNode> inner = goNamedChildren(type);
    if (inner.size() != 1) return false;
    type = inner[0];
  }
  if (goKind(type) != "qualified_type") return false;
  auto it = aliases.find(goText(goField(type, "package"), src));
  if (it == aliases.end()) return false;
  const std::string_view name = goText(goField(type, "name"), src);
  if (it->second == "chi") return pointer ? name == "Mux" : name == "Router";
  if (it->second == "gin") {
    return pointer ? name == "Engine" || name == "RouterGroup" : name == "IRouter" || name == "IRoutes";
  }
  return pointer && name == "Router";
}

void rpRouterParam(rpRouterFunc& rf, std::string_view src) {
  size_t index = 0;
  for (TSNode group : goNamedChildren(goField(rf.fn, "parameters"))) {
    std::vector<TSNode> names = goFieldChildren(group, "name");
    if (goKind(group) == "parameter_declaration" && !names.empty() &&
        rpIsRouterType(goField(group, "type"), *rf.aliases, src)) {
      rf.paramName = std::string(goText(names[0], src));
      rf.paramIndex = index;
      rf.hasParam = true;
      return;
    }
    index += names.empty() ? 1 : names.size();
  }
}

// The sole left identifier and sole right expression of an assignment or
// short variable declaration; false for any other shape.
bool rpSingleAssign(TSNode assign, std::string_view src, std::string& left, TSNode& right) {
  std::vector<TSNode> l = goNamedChildren(goField(assign, "left"));
  std::vector<TSNode> r = goNamedChildren(goField(assign, "right"));
  if (l.size() != 1 || r.size() != 1 || goKind(l[0]) != "identifier") return false;
  left = std::string(goText(l[0], src));
  right = r[0];
  return true;
}

bool rpIsAssign(TSNode n) {
  std::string_view k = goKind(n);
  return k == "assignment_statement" || k == "short_var_declaration";
}

bool rpBodyRootsRouter(TSNode body, const rpAliases& aliases, std::string_view src) {
  bool found = false;
  tsutil::Preorder(body, [&](TSNode n) {
    if (rpIsAssign(n) && !goNewRouterVar(n, aliases, src).empty()) found = true;
    return found ? tsutil::Visit::kStop : tsutil::Visit::kDescend;
  });
  return found;
}

std::vector<TSNode> rpArgs(TSNode call) { return goNamedChildren(goField(call, "arguments")); }

// The prefix an argument passes: a known router variable, or a subrouter
// written inline (its parent's prefix followed directly by its own).
bool rpArgPrefix(TSNode arg, const StringMap& prefixes, std::string_view src, const StringMap& consts,
                 std::string& out) {
  if (goKind(arg) == "identifier") {
    auto it = prefixes.find(goText(arg, src));
    if (it == prefixes.end()) return false;
    out = it->second;
    return true;
  }
  const std::string own = extractSubrouterPrefix(arg, src, consts);
  if (own.empty()) return false;
  auto parent = prefixes.find(extractReceiverVar(arg, src));
  out = (parent != prefixes.end() ? parent->second : std::string()) + own;
  return true;
}

rpFuncIndex rpBuildRouterFuncIndex(const goPkgTable& pkgs, std::string_view modulePath, const StringMap& pkgNames) {
  rpFuncIndex out;
  for (const auto& [pkgDir, pkg] : pkgs) {
    for (const goFile* file : pkg.parsedFiles) {
      if (file == nullptr || !file->tree) continue;
      auto aliases = std::make_shared<const rpAliases>(goRouterAliases(*file));
      if (aliases->empty()) continue;
      const std::string_view src = file->src;
      auto imports = std::make_shared<const StringMap>(buildFileImports(*file, modulePath, &pkgNames));
      auto consts = std::make_shared<const StringMap>(goFileStringConsts(*file));
      for (TSNode decl : goNamedChildren(file->root())) {
        if (goKind(decl) != "function_declaration" && goKind(decl) != "method_declaration") continue;
        TSNode body = goField(decl, "body");
        if (ts_node_is_null(body)) continue;
        rpRouterFunc rf;
        rf.fn = decl;
        rf.file = file;
        rf.pkgDir = pkgDir;
        rf.imports = imports;
        rf.aliases = aliases;
        rf.consts = consts;
        for (TSNode field : goNamedChildren(goField(decl, "receiver"))) {
          std::string_view k = goKind(field);
          if (k != "parameter_declaration" && k != "variadic_parameter_declaration") continue;
          rf.recvVar = std::string(goText(goField(field, "name"), src));
          rf.recvType = typeExprToString(goField(field, "type"), src);
          break;
        }
        rpRouterParam(rf, src);
        rf.hasRoot = rpBodyRootsRouter(body, *rf.aliases, src);
        out[funcKeyFor(decl, pkgDir, src)] = std::move(rf);
      }
    }
  }
  return out;
}

// The edges of one function under one seed: the seed is its router
// parameter's prefix, or for a mount the prefix of the routers it creates.
std::vector<rpEdge> rpAnalyzeRouterFunc(std::string_view seed, bool mount, const rpFuncIndex& funcs,
                                        std::string_view modulePath, const StringMap& fieldTypes,
                                        const rpRouterFunc& rf) {
  const std::string_view src = rf.file->src;
  StringMap prefixes;
  if (rf.hasParam) prefixes[rf.paramName] = mount ? std::string() : std::string(seed);
  const std::string fresh = mount ? std::string(seed) : std::string();
  StringMap built;  // variable -> the key of the function whose new router it holds
  TSNode body = goField(rf.fn, "body");

  resolveCtx ctx;
  ctx.pkgDir = rf.pkgDir;
  ctx.modulePath = std::string(modulePath);
  ctx.imports = rf.imports.get();
  ctx.recvVar = rf.recvVar;
  ctx.recvType = rf.recvType;
  ctx.fieldTypes = &fieldTypes;
  ctx.src = src;
  const StringMap localTypes = collectLocalTypesFrom(body, nullptr, nullptr, ctx);
  ctx.localTypes = &localTypes;

  // The function a call resolves to, when it builds a router of its own.
  auto builder = [&](TSNode call) -> std::string {
    if (goKind(call) != "call_expression") return {};
    const TSNode fn = goField(call, "function");
    std::optional<StringList> parts = flattenSelector(fn, src);
    std::string key = parts ? resolveChain(*parts, ctx) : std::string();
    // A method of a value written in place: `usersResource{}.Routes()`.
    if (TSNode value = goField(fn, "operand"); key.empty() && goKind(fn) == "selector_expression") {
      if (goKind(value) == "unary_expression") value = goField(value, "operand");
      const TSNode type = goField(value, "type");
      if (goKind(value) == "composite_literal" && goKind(type) == "type_identifier") {
        key = rf.pkgDir + "." + std::string(goText(type, src)) + "." + std::string(goText(goField(fn, "field"), src));
      }
    }
    auto callee = key.empty() ? funcs.end() : funcs.find(key);
    return callee != funcs.end() && callee->second.hasRoot ? key : std::string();
  };

  // chi's Route hands its callback a router under the route's path; the
  // callback's parameter holds it only inside the callback, so the walk
  // gives the name its old value back once it has passed the callback.
  struct scoped {
    uint32_t end;
    std::string name;
    std::optional<std::string> old;
  };
  std::vector<scoped> scopes;
  std::vector<rpEdge> edges;
  tsutil::Preorder(body, [&](TSNode n) {
    while (!scopes.empty() && ts_node_start_byte(n) >= scopes.back().end) {
      if (scopes.back().old) {
        prefixes[scopes.back().name] = std::move(*scopes.back().old);
      } else {
        prefixes.erase(scopes.back().name);
      }
      scopes.pop_back();
    }
    if (goKind(n) == "call_expression") {
      TSNode recv{};
      std::string path;
      TSNode mounted{};
      if (goRouteCallback(n, src, recv, path, mounted)) {
        std::string name(goFuncLitParam(mounted, src));
        std::string value = goRouterPrefix(recv, prefixes, src, *rf.consts).prefix + path;
        auto it = prefixes.find(name);
        scopes.push_back({ts_node_end_byte(mounted), name,
                          it == prefixes.end() ? std::nullopt : std::optional<std::string>(it->second)});
        prefixes[std::move(name)] = std::move(value);
      } else if (goMountCall(n, src, recv, path, mounted)) {
        std::string key = builder(mounted);
        if (key.empty() && goKind(mounted) == "identifier") {
          if (auto b = built.find(goText(mounted, src)); b != built.end()) key = b->second;
        }
        if (!key.empty()) {
          edges.push_back({std::move(key), goRouterPrefix(recv, prefixes, src, *rf.consts).prefix + path, true});
        }
      }
      std::optional<StringList> parts = flattenSelector(goField(n, "function"), src);
      std::string key = parts ? resolveChain(*parts, ctx) : std::string();
      auto callee = key.empty() ? funcs.end() : funcs.find(key);
      if (callee != funcs.end() && callee->second.hasParam) {
        std::vector<TSNode> args = rpArgs(n);
        std::string prefix;
        if (callee->second.paramIndex < args.size() &&
            rpArgPrefix(args[callee->second.paramIndex], prefixes, src, *rf.consts, prefix)) {
          edges.push_back({std::move(key), std::move(prefix)});
        }
      }
    } else if (rpIsAssign(n)) {
      if (std::string v = goNewRouterVar(n, *rf.aliases, src); !v.empty()) prefixes[v] = fresh;
      applySubrouterAssign(n, prefixes, src, *rf.consts);
      std::string left;
      TSNode right{};
      if (rpSingleAssign(n, src, left, right)) {
        if (std::string key = builder(right); !key.empty()) built[left] = std::move(key);
      }
    }
    return tsutil::Visit::kDescend;
  });
  return edges;
}

}  // namespace

StringMap goRouterAliases(const goFile& file) {
  StringMap out;
  const std::string_view src = file.src;
  for (TSNode spec : goImportSpecs(file.root())) {
    std::string_view path = goText(goField(spec, "path"), src);
    if (path.size() >= 2) path = path.substr(1, path.size() - 2);
    std::string kind;
    if (path.find("gorilla/mux") != std::string_view::npos) {
      kind = "mux";
    } else if (path.find("go-chi/chi") != std::string_view::npos) {
      kind = "chi";
    } else if (path.find("gin-gonic/gin") != std::string_view::npos) {
      kind = "gin";
    } else {
      continue;
    }
    std::string name = rpImportAlias(spec, path, src);
    if (name.empty() || name == "_" || name == ".") continue;
    out[name] = kind;
  }
  return out;
}

std::string goNewRouterVar(TSNode assign, const StringMap& aliases, std::string_view src) {
  std::string left;
  TSNode right{};
  if (!rpSingleAssign(assign, src, left, right) || goKind(right) != "call_expression") return {};
  TSNode fn = goField(right, "function");
  if (goKind(fn) != "selector_expression") return {};
  TSNode operand = goField(fn, "operand");
  std::string_view method = goText(goField(fn, "field"), src);
  if (goKind(operand) != "identifier") return {};
  auto alias = aliases.find(goText(operand, src));
  if (alias == aliases.end()) return {};
  if (alias->second == "gin") return method == "Default" || method == "New" ? left : std::string();
  return method == "NewRouter" || method == "NewMux" ? left : std::string();
}

std::string funcKeyFor(TSNode funcDecl, std::string_view pkgDir, std::string_view src) {
  std::string key(pkgDir);
  key += '.';
  for (TSNode field : goNamedChildren(goField(funcDecl, "receiver"))) {
    std::string_view k = goKind(field);
    if (k != "parameter_declaration" && k != "variadic_parameter_declaration") continue;
    std::string recvType = typeExprToString(goField(field, "type"), src);
    if (!recvType.empty()) {
      key += recvType;
      key += '.';
    }
    break;
  }
  key += goText(goField(funcDecl, "name"), src);
  return key;
}

goRoutePrefixIndex buildRoutePrefixIndex(const goPkgTable& pkgs, std::string_view modulePath,
                                         const StringMap& pkgNames, const StringMap& fieldTypes) {
  const rpFuncIndex funcs = rpBuildRouterFuncIndex(pkgs, modulePath, pkgNames);

  // A unit names its caller unit, so its call chain is the walk up those
  // links; units live as long as the search does.
  struct unit {
    std::string key;
    std::string seed;
    bool mount;
    size_t parent;
  };
  constexpr size_t kNoParent = static_cast<size_t>(-1);
  std::vector<unit> units;
  std::set<std::tuple<std::string, std::string, bool>, std::less<>> visited;
  std::deque<size_t> queue;
  std::map<std::string, StringSet, std::less<>> seen;
  std::map<std::string, StringSet, std::less<>> seenMounts;

  for (const auto& [key, rf] : funcs) {  // ascending keys
    if (!rf.hasRoot) continue;
    visited.emplace(key, std::string(), false);
    units.push_back({key, std::string(), false, kNoParent});
    queue.push_back(units.size() - 1);
  }
  auto onChain = [&](size_t at, std::string_view key) {
    for (size_t i = at; i != kNoParent; i = units[i].parent) {
      if (units[i].key == key) return true;
    }
    return false;
  };

  while (!queue.empty()) {
    const size_t at = queue.front();
    queue.pop_front();
    auto fn = funcs.find(units[at].key);
    if (fn == funcs.end()) continue;
    std::vector<rpEdge> edges =
        rpAnalyzeRouterFunc(units[at].seed, units[at].mount, funcs, modulePath, fieldTypes, fn->second);
    std::stable_sort(edges.begin(), edges.end(), [](const rpEdge& a, const rpEdge& b) {
      if (a.callee != b.callee) return a.callee < b.callee;
      return a.mount != b.mount ? b.mount : a.prefix < b.prefix;
    });
    for (rpEdge& e : edges) {
      // A call back into the chain that led here is a cycle: following it
      // could only grow the prefix without end.
      if (onChain(at, e.callee)) continue;
      (e.mount ? seenMounts : seen)[e.callee].insert(e.prefix);
      if (!visited.emplace(e.callee, e.prefix, e.mount).second) continue;
      units.push_back({std::move(e.callee), std::move(e.prefix), e.mount, at});
      queue.push_back(units.size() - 1);
    }
  }

  goRoutePrefixIndex out;
  for (auto& [key, prefixes] : seen) {
    auto fn = funcs.find(key);
    if (fn == funcs.end() || !fn->second.hasParam) continue;
    out[key] = goRoutePrefix{fn->second.paramName, StringList(prefixes.begin(), prefixes.end()), {}};
  }
  for (auto& [key, prefixes] : seenMounts) out[key].mounts.assign(prefixes.begin(), prefixes.end());
  return out;
}

}  // namespace tarvo::goextractor
