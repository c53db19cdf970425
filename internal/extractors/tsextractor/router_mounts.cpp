/*
 * Works out the full paths of server routes whose router is mounted from another file.
 * collectRouterFile reduces one source text to a record of its routers, applications, waiting
 * routes, mounts, imports and exports. composeRouterMounts needs the records of the whole set at
 * once: it ties mounts to routers across files, carries prefixes down from the applications and
 * emits a route fact for each path reached. The two functions that edit a fact list,
 * bindRouteHandlers and dropClientReadsOfServedRoutes, work on finished facts, the latter with the
 * composed routes beside them.
 */
#include "internal/extractors/tsextractor/router_mounts.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/express_mounts.h"
#include "internal/extractors/tsextractor/express_routes.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/text_match.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor::routes {
namespace {

struct RouterMountPatterns {
  RE2 exportDefault{patterns::exportDefaultPattern, textOptions()};
  RE2 moduleExports{patterns::moduleExportsPattern, textOptions()};
  RE2 exportVar{patterns::exportVarPattern, textOptions()};
  RE2 exportFunction{patterns::exportFunctionPattern, textOptions()};
  RE2 exportList{patterns::exportListPattern, textOptions()};
  RE2 exportsMember{patterns::exportsMemberPattern, textOptions()};
  RE2 importDefault{patterns::importDefaultPattern, textOptions()};
  RE2 importList{patterns::importListPattern, textOptions()};
  RE2 requireDefault{patterns::requireDefaultPattern, textOptions()};
  RE2 requireList{patterns::requireListPattern, textOptions()};
  RE2 functionHead{patterns::functionHeadPattern, textOptions()};
  RE2 returnIdentifier{patterns::returnIdentifierPattern, textOptions()};
  RE2 returnObject{R"re(\breturn\s*\{)re", textOptions()};
  RE2 destructuredCall{
      R"re((?:const|let|var)\s*\{([^}]*)\}\s*=\s*(?:await\s+)?([A-Za-z_$][\w$]*)\s*\()re", textOptions()};
};

// The patterns are compiled at the first call and shared from then on; C++ runs the initialiser of
// a local static once, even when several threads arrive together.
const RouterMountPatterns& routerMountPatterns() {
  static const RouterMountPatterns c;
  return c;
}

// Accepts ASCII names only. Callers use it to drop list entries that are not plain names, such as
// a spread, a default value or a call.
bool isIdentifier(std::string_view s) {
  if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!ok) return false;
  }
  return true;
}

// The entries of an object literal or a destructuring pattern (the text
// between its braces) that pair a key with a name: `app`, `key: name`.
std::vector<std::pair<std::string, std::string>> objectEntries(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view entry : splitArguments(body)) {
    // A shorthand entry is its own key and value: "app" gives (app, app), while "api: app" gives
    // (api, app).
    std::string_view key = entry;
    std::string_view value = entry;
    if (size_t colon = entry.find(':'); colon != std::string_view::npos) {
      key = base::trim_space(entry.substr(0, colon));
      value = base::trim_space(entry.substr(colon + 1));
    }
    if (isIdentifier(key) && isIdentifier(value)) out.emplace_back(key, value);
  }
  return out;
}

// The repository file a module specifier of the file names, or nothing for a
// package or a path that leads to no known file.
std::optional<std::string> resolveRouterModule(std::string_view spec, std::string_view dir, const AliasTable* aliases,
                                               const NameSet& known) {
  ResolvedImport resolved = resolveImportPath(spec, dir, aliases);
  if (resolved.external) return std::nullopt;
  // An import that spells out the real file name is taken as it stands, before any extension is
  // guessed.
  if (known.contains(resolved.path)) return resolved.path;
  // TypeScript sources may import a module by the name it will have once compiled, so './users.js'
  // can stand for users.ts. The path without its extension is tried first, then the path as
  // written.
  if (std::optional<std::string> stripped = stripEmittedExt(resolved.path)) {
    if (std::optional<ModuleFile> m = resolveModuleFile(*stripped, known)) return m->file;
  }
  if (std::optional<ModuleFile> m = resolveModuleFile(resolved.path, known)) return m->file;
  return std::nullopt;
}

// The segments of a route path as JoinRoutePath sees them.
std::vector<std::string_view> routeSegments(std::string_view p) {
  // Empty segments vanish, so "/api//v1/" gives "api" and "v1". The results are views into p,
  // whose text must outlive them.
  std::vector<std::string_view> out;
  p = base::trim_space(p);
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    if (slash > start) out.push_back(p.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Whether the segments of prefix occur, in a row, among those of path.
bool prefixOccursIn(const std::vector<std::string_view>& prefix, std::string_view path) {
  std::vector<std::string_view> segs = routeSegments(path);
  // Whole segments are compared, so "/api" does not occur in "/apis/x". An empty prefix would be
  // found in any path that has a segment, which is why the caller tests for it first.
  return std::search(segs.begin(), segs.end(), prefix.begin(), prefix.end()) != segs.end();
}

}  // namespace

// Returns nothing when no extension was removed, so the caller can tell that case from a shortened
// path. The order of the list does not matter, since none of the four is a suffix of another.
std::optional<std::string> stripEmittedExt(std::string_view path) {
  for (std::string_view ext : {".js", ".jsx", ".mjs", ".cjs"}) {
    if (path.ends_with(ext)) return std::string(path.substr(0, path.size() - ext.size()));
  }
  return std::nullopt;
}

// Maps the name left of "as" to the name right of it: "a, b as c" gives a to a and b to c. In an
// import list the key is therefore the exported name and the value the local one; in an export
// list it is the other way round.
NameMap parseSpecifierList(std::string_view list) {
  NameMap out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view entry = base::trim_space(list.substr(start, comma - start));
    start = comma + 1;
    // A trailing comma leaves an empty entry, and a type-only entry names nothing that exists at
    // run time.
    if (entry.empty() || entry.starts_with("type ")) continue;
    std::string_view before = entry;
    std::string_view after = entry;
    if (size_t as = entry.find(" as "); as != std::string_view::npos) {
      before = base::trim_space(entry.substr(0, as));
      after = base::trim_space(entry.substr(as + 4));
    }
    if (!isIdentifier(before) || !isIdentifier(after)) continue;
    out[std::string(before)] = std::string(after);
  }
  return out;
}

// Fills a map from exported name to local name, so "export { r as users }" stores r under "users".
// Later forms overwrite earlier ones that share a name.
void collectRouterExports(std::string_view src, NameMap& exports) {
  const RouterMountPatterns& re = routerMountPatterns();
  // A cheap text search spares the regular expressions. It covers CommonJS as well, because
  // "exports" contains "export".
  const bool es = containsAny(src, {"export"});
  auto toDefault = [&](const ReMatch& m) { exports["default"] = std::string(m.group(1)); };
  auto toItself = [&](const ReMatch& m) { exports[std::string(m.group(1))] = std::string(m.group(1)); };
  if (es) forEachMatch(re.exportDefault, src, toDefault);
  if (containsAny(src, {"module"})) forEachMatch(re.moduleExports, src, toDefault);
  if (!es) return;  // the remaining forms all spell "export"
  forEachMatch(re.exportVar, src, toItself);
  forEachMatch(re.exportFunction, src, toItself);
  forEachMatch(re.exportList, src, [&](const ReMatch& m) {
    for (const auto& [local, exported] : parseSpecifierList(m.group(1))) exports[exported] = local;
  });
  forEachMatch(re.exportsMember, src,
               [&](const ReMatch& m) { exports[std::string(m.group(1))] = std::string(m.group(2)); });
}

// Maps each local name to the file and export it stands for. Modules that resolve to no known file
// are left out, so a name found here leads to a repository file.
std::map<std::string, importRef, std::less<>> collectRouterImports(std::string_view src, std::string_view file,
                                                                   const AliasTable* aliases, const NameSet& ts_files) {
  const RouterMountPatterns& re = routerMountPatterns();
  const std::string dir = base::path::dir(file);
  std::map<std::string, importRef, std::less<>> out;
  auto resolve = [&](std::string_view spec) { return resolveRouterModule(spec, dir, aliases, ts_files); };
  auto addList = [&](std::string_view list, const std::string& target) {
    // The parsed list runs from imported to local name and is turned round here: "{ r as users }"
    // stores export r under "users".
    for (const auto& [imported, local] : parseSpecifierList(list)) out[local] = importRef{target, imported};
  };
  const bool es = containsAny(src, {"import"});
  const bool cjs = containsAny(src, {"require"});
  if (es)
    forEachMatch(re.importDefault, src, [&](const ReMatch& m) {
      std::optional<std::string> target = resolve(m.group(3));
      if (!target) return;
      out[std::string(m.group(1))] = importRef{*target, "default"};
      // Without a brace list the group is empty, and an empty list adds nothing.
      addList(m.group(2), *target);
    });
  if (es)
    forEachMatch(re.importList, src, [&](const ReMatch& m) {
      if (std::optional<std::string> target = resolve(m.group(2))) addList(m.group(1), *target);
    });
  if (cjs)
    forEachMatch(re.requireDefault, src, [&](const ReMatch& m) {
      if (std::optional<std::string> target = resolve(m.group(2))) {
        // Uses the same "default" key under which collectRouterExports files module.exports, so
        // the two sides meet.
        out[std::string(m.group(1))] = importRef{*target, "default"};
      }
    });
  if (cjs)
    forEachMatch(re.requireList, src, [&](const ReMatch& m) {
      if (std::optional<std::string> target = resolve(m.group(2))) addList(m.group(1), *target);
    });
  return out;
}

// Maps a function's name to the router it returns. This goes by position alone: a return belongs
// to the nearest function head before it, and braces are not followed.
NameMap collectRouterFactories(std::string_view src, const NameSet& routers) {
  NameMap out;
  if (routers.empty()) return out;
  const RouterMountPatterns& re = routerMountPatterns();
  struct head {
    size_t pos;
    std::string name;
  };
  std::vector<head> heads;
  forEachMatch(re.functionHead, src, [&](const ReMatch& m) {
    std::string_view name = m.group(1).empty() ? m.group(2) : m.group(1);
    if (!name.empty()) heads.push_back(head{m.start(0), std::string(name)});
  });
  if (heads.empty()) return out;
  forEachMatch(re.returnIdentifier, src, [&](const ReMatch& m) {
    std::string_view ident = m.group(1);
    if (!routers.contains(ident)) return;
    const size_t at = m.start(0);
    // The binary search needs heads in text order. With heads at 10 and 50, a return at 30 belongs
    // to the first and one at 70 to the second; a return before 10 has no function and is skipped.
    auto after =
        std::upper_bound(heads.begin(), heads.end(), at, [](size_t pos, const head& h) { return pos < h.pos; });
    if (after == heads.begin()) return;
    out[std::prev(after)->name] = std::string(ident);
  });
  return out;
}

std::optional<routerFile> collectRouterFile(std::string_view src, std::string_view file, const AliasTable* aliases,
                                            const NameSet& ts_files) {
  const ServerBindings bindings = serverBindings(src);
  std::optional<fileMounts> mounts;
  if (bindings.empty()) {
    // Another file reads a record only through a router, factory or
    // application of the record's own, and the record's own routes and
    // mounts are its route calls and mount calls: a file with none of
    // them gives nothing, whatever it imports and exports.
    mounts = collectMounts(src);
    if (mounts->plain.empty() && mounts->factory.empty() && mounts->exported_routers.empty() &&
        collectRouteCalls(src).empty()) {
      return std::nullopt;
    }
  }
  // Without bindings of its own, a file can reach a router or an application only through an
  // import, so having neither ends the work here.
  std::map<std::string, importRef, std::less<>> imports = collectRouterImports(src, file, aliases, ts_files);
  if (bindings.empty() && imports.empty()) return std::nullopt;

  routerFile rf;
  rf.rel_file = std::string(file);
  rf.imports = std::move(imports);
  // An unmounted router has no path until another file supplies one, so its routes must wait.
  // Bindings that fit neither test enter neither set.
  for (const auto& [name, b] : bindings) {
    if (!b.is_router && b.mounted) rf.roots.insert(name);
    if (b.is_router && !b.mounted) rf.routers.insert(name);
  }

  const LineIndex lines(src);
  if (!rf.routers.empty()) {
    for (routeCall& c : collectRouteCalls(src)) {
      if (!rf.routers.contains(c.receiver)) continue;
      // The router's own root stays "/" until a mount gives it its path.
      std::optional<std::string> path = servedRoutePath("", c.path);
      if (!path) {
        // A path refused even below a made-up prefix is no route path at all. One refused only
        // without a prefix is the router's root.
        if (!servedRoutePath("/x", c.path)) continue;
        path = "/";
      } else {
        // Kept as written apart from outer spaces, because the final form depends on the prefix it
        // is joined to later.
        path = std::string(base::trim_space(c.path));
      }
      // The lookup of the framework cannot miss: at this point rf.routers holds only names taken
      // from bindings. Routers made in an export statement join further down, and moving that step
      // up would break this.
      rf.pending[c.receiver].push_back(pendingRoute{std::move(c.verb), std::move(*path), lines.lineAt(c.pos),
                                                    bindings.find(c.receiver)->second.framework, std::move(c.handler)});
    }
  }

  // The early test above has already collected the mounts when the file has no bindings.
  if (!mounts) mounts = collectMounts(src);
  for (std::vector<mountCall>* list : {&mounts->plain, &mounts->factory}) {
    for (mountCall& m : *list) {
      rf.mounts.push_back(
          routerMountEdge{std::string(file), std::move(m.parent), std::move(m.prefix), std::move(m.child), m.child_call});
    }
  }

  collectRouterExports(src, rf.exports);
  // A router made in an export statement is the file's export, whatever
  // name the export patterns read after "export default".
  for (std::string& name : mounts->exported_routers) {
    // This must follow collectRouterExports: for "export default Router()" that pattern reads
    // "Router" as the exported name, which is replaced here. The name is copied before the next
    // line moves it away.
    rf.exports["default"] = name;
    rf.routers.insert(std::move(name));
  }
  // Runs after the router set is complete, since a return counts only when it names a known
  // router.
  rf.factories = collectRouterFactories(src, rf.routers);

  // An application handed to another file in a returned object, and the
  // names this file takes from such an object, with their route calls
  // (which emit once the name proves an application).
  const RouterMountPatterns& re = routerMountPatterns();
  if (!rf.roots.empty() && containsAny(src, {"return"}))
    forEachMatch(re.returnObject, src, [&](const ReMatch& m) {
      // The pattern ends with the opening brace, so the last matched character is where the
      // balanced search starts.
      const size_t open = m.end(0) - 1;
      const size_t close = balancedEnd(src, open, '{', '}');
      if (close == std::string_view::npos) return;
      for (const auto& [key, value] : objectEntries(src.substr(open + 1, close - open - 1))) {
        // The key is recorded, not the variable, because the importing file sees the property:
        // "return { api: app }" makes "api" known.
        if (rf.roots.contains(value)) rf.returned_apps.insert(key);
      }
    });
  if (!rf.imports.empty()) {
    // For "const { app: a } = createApp()" with createApp imported, this notes that a is the
    // property "app" of what that function returns. A name the file binds itself keeps its own
    // meaning.
    forEachMatch(re.destructuredCall, src, [&](const ReMatch& m) {
      auto fn = rf.imports.find(m.group(2));
      if (fn == rf.imports.end()) return;
      for (const auto& [key, local] : objectEntries(m.group(1))) {
        if (!bindings.contains(local)) rf.returned_imports[local] = returnedImport{fn->second, key};
      }
    });
    // A second scan for receivers that come from elsewhere. Such a call may belong to something
    // other than a server, so it waits as a pending route. The framework is set to "express"
    // because the binding that would tell it is in another file.
    for (routeCall& c : collectRouteCalls(src)) {
      if (bindings.contains(c.receiver) ||
          (!rf.imports.contains(c.receiver) && !rf.returned_imports.contains(c.receiver))) {
        continue;
      }
      std::optional<std::string> path = servedRoutePath("", c.path);
      if (!path) continue;
      rf.pending[c.receiver].push_back(
          pendingRoute{std::move(c.verb), std::move(*path), lines.lineAt(c.pos), "express", std::move(c.handler)});
    }
  }
  // Routers and imports are not in this test, since alone they offer nothing to another file.
  if (rf.pending.empty() && rf.mounts.empty() && rf.exports.empty() && rf.factories.empty() &&
      rf.returned_apps.empty()) {
    return std::nullopt;
  }
  return rf;
}

// Finds the router that a mount refers to, looking in the mounting file first and then following
// one import. When child_call is set the child names a factory, and the result is the router it
// returns; otherwise the child must be a router itself.
std::optional<routerRef> resolveMountChild(const std::map<std::string, const routerFile*, std::less<>>& files,
                                           const routerFile& mounting, const routerMountEdge& mount) {
  if (mount.child_call) {
    if (auto f = mounting.factories.find(mount.child); f != mounting.factories.end()) {
      return routerRef{mounting.rel_file, f->second};
    }
  } else if (mounting.routers.contains(mount.child)) {
    return routerRef{mounting.rel_file, mount.child};
  }
  auto imp = mounting.imports.find(mount.child);
  if (imp == mounting.imports.end()) return std::nullopt;
  auto other_it = files.find(imp->second.file);
  if (other_it == files.end()) return std::nullopt;
  const routerFile& other = *other_it->second;
  const std::string& name = imp->second.export_name;
  if (mount.child_call) {
    // The export name may be the factory's own name. If it is not, as with "export default
    // makeUsers", the export map first turns "default" into makeUsers.
    if (auto f = other.factories.find(name); f != other.factories.end()) return routerRef{other.rel_file, f->second};
    auto e = other.exports.find(name);
    if (e == other.exports.end()) return std::nullopt;
    if (auto f = other.factories.find(e->second); f != other.factories.end()) {
      return routerRef{other.rel_file, f->second};
    }
    return std::nullopt;
  }
  auto e = other.exports.find(name);
  // The exported name must belong to a known router, so a mount of any other exported value gives
  // no edge.
  if (e == other.exports.end() || !other.routers.contains(e->second)) return std::nullopt;
  return routerRef{other.rel_file, e->second};
}

// Links server routes to the symbols that handle them. The scopes map a file to its local names,
// and those to symbol names.
void bindRouteHandlers(FactList& facts, const std::map<std::string, NameMap, std::less<>>& scopes) {
  if (scopes.empty()) return;
  // The views point into the facts, which works because the loop below adds relations but neither
  // adds nor removes facts.
  std::set<std::string_view> symbols;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol") symbols.insert(f.name.view());
  }
  const facts::Str handled_by("handled_by");
  for (facts::Fact& f : facts) {
    if (f.kind != "route" || f.PropString("role") != "server") continue;
    const std::string_view handler = f.PropString("handler").view();
    // A dotted handler is not a plain local name, so the scope cannot answer for it.
    if (handler.empty() || handler.find('.') != std::string_view::npos) continue;
    auto scope = scopes.find(f.file.view());
    if (scope == scopes.end()) continue;
    auto target = scope->second.find(handler);
    // The target must have a symbol fact, or the relation would point at nothing.
    if (target == scope->second.end() || !symbols.contains(target->second)) continue;
    bool bound = false;
    // A route that already has a handler keeps it, whatever its target, and running this twice
    // adds nothing.
    for (const facts::Relation& r : f.Rels()) bound = bound || r.kind == handled_by;
    if (!bound) f.AddRelation("handled_by", target->second);
  }
}

// Tells whether an imported name stands for an application, either as a property of the object an
// imported function returns or as a direct export. The first way is final: if it fails, the second
// is not tried.
bool importedApplication(const std::map<std::string, const routerFile*, std::less<>>& files, const routerFile& rf,
                         std::string_view name) {
  if (auto r = rf.returned_imports.find(name); r != rf.returned_imports.end()) {
    auto other = files.find(r->second.function.file);
    return other != files.end() && other->second->returned_apps.contains(r->second.property);
  }
  auto imp = rf.imports.find(name);
  if (imp == rf.imports.end()) return false;
  auto other = files.find(imp->second.file);
  if (other == files.end()) return false;
  auto e = other->second->exports.find(imp->second.export_name);
  return e != other->second->exports.end() && other->second->roots.contains(e->second);
}

// A call such as app.get('/users', h) can be read as a client request as well as a served route.
// Where a composed route has the same file, line, method and path, the client reading is removed;
// facts from other sources stay.
void dropClientReadsOfServedRoutes(FactList& facts, const FactList& composed) {
  std::set<std::tuple<std::string_view, int, std::string_view, std::string_view>> served;
  for (const facts::Fact& f : composed) {
    served.emplace(f.file.view(), f.line, f.PropString("method").view(), f.name.view());
  }
  if (served.empty()) return;
  std::erase_if(facts, [&](const facts::Fact& f) {
    if (f.kind != "route" || f.PropString("source").view() != "ts-http-client") return false;
    return served.contains({f.file.view(), f.line, f.PropString("method").view(), f.name.view()});
  });
}

FactList composeRouterMounts(const std::vector<routerFile>& routers) {
  FactList out;
  std::map<std::string, const routerFile*, std::less<>> files;
  bool any_pending = false;
  for (const routerFile& rf : routers) {
    // The records are held by pointer, so the vector must stay unchanged during the call. The map
    // orders them by path, which makes the output independent of the input order.
    files[rf.rel_file] = &rf;
    any_pending = any_pending || !rf.pending.empty();
  }
  if (!any_pending) return out;

  struct edge {
    routerRef parent;
    routerRef child;
    std::string prefix;
    std::vector<std::string_view> segments;  // of prefix, for the cycle test
  };
  std::vector<edge> edges;
  // The paths at which a router is served. A router missing here was not reached from an
  // application, and one mounted twice has two entries.
  std::map<routerRef, std::set<std::string>> prefixes;
  for (const auto& [path, rf] : files) {
    for (const auto& [name, routes] : rf->pending) {
      // An imported application needs no mount to serve its routes, so it gets the empty prefix
      // straight away.
      if (!rf->routers.contains(name) && importedApplication(files, *rf, name)) {
        prefixes[routerRef{rf->rel_file, name}].insert("");
      }
    }
    for (const routerMountEdge& mount : rf->mounts) {
      std::optional<routerRef> child = resolveMountChild(files, *rf, mount);
      if (!child) continue;
      routerRef parent{rf->rel_file, mount.parent};
      // An application starts the spread with the empty prefix. A router as parent gets no prefix
      // yet, but its edge is kept for the passes below, and a parent that is neither is dropped.
      if (rf->roots.contains(mount.parent) || importedApplication(files, *rf, mount.parent)) {
        prefixes[parent].insert("");
      } else if (!rf->routers.contains(mount.parent)) {
        continue;
      }
      edges.push_back(edge{std::move(parent), std::move(*child), mount.prefix, {}});
    }
  }
  if (prefixes.empty()) return out;
  // Filled only once the vector has stopped growing. The segments are views into prefix, and a
  // short string keeps its text inside the object, so an edge moved by a reallocation would leave
  // them dangling.
  for (edge& e : edges) e.segments = routeSegments(e.prefix);

  // Passes until nothing new arrives, bounded by one more pass than there
  // are edges. A mount edge whose prefix the parent's path already holds has
  // been followed on the way there: following it again would only grow the
  // path around a cycle.
  for (size_t pass = 0; pass <= edges.size(); ++pass) {
    bool added = false;
    for (const edge& e : edges) {
      auto parent = prefixes.find(e.parent);
      if (parent == prefixes.end()) continue;
      // Copied because a router mounted on itself would insert into the very set being walked.
      const std::vector<std::string> from(parent->second.begin(), parent->second.end());
      for (const std::string& p : from) {
        // If a mounts b at "/x" and b mounts a at "/y", a also gets "/x/y"; that path already
        // holds "/x", so the edge is not followed again. An empty prefix skips the test, as it
        // adds no segment.
        if (!e.segments.empty() && prefixOccursIn(e.segments, p)) continue;
        // The insert stands left of the "or" on purpose: the other way round, it would be skipped
        // once added is true.
        added = prefixes[e.child].insert(facts::JoinRoutePath(p, e.prefix)).second || added;
      }
    }
    if (!added) break;
  }

  for (const auto& [path, rf] : files) {
    for (const auto& [name, routes] : rf->pending) {
      auto set = prefixes.find(routerRef{rf->rel_file, name});
      if (set == prefixes.end() || set->second.empty()) continue;
      // Two prefixes can join to the same full path, and this keeps the route from being emitted
      // twice.
      std::set<std::tuple<std::string, std::string, int>> seen;
      for (const std::string& prefix : set->second) {
        const std::string mount = facts::JoinRoutePath(prefix, "");
        for (const pendingRoute& r : routes) {
          std::string full = facts::JoinRoutePath(prefix, r.path);
          if (full == "/") continue;  // a root router's own root
          if (!seen.emplace(r.verb, full, r.line).second) continue;
          facts::Fact f = newRouteFact(full, rf->rel_file, r.line);
          f.SetProp("role", "server");
          f.SetProp("method", r.verb);
          f.SetProp("framework", r.framework);
          f.SetProp("language", "typescript");
          f.SetProp("mount_composed", true);
          if (!r.handler.empty()) f.SetProp("handler", r.handler);
          // A bare "/" means the router sits at the root, so no prefix is recorded.
          if (mount != "/") f.SetProp("mount_prefix", mount);
          out.push_back(std::move(f));
        }
      }
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor::routes
