// Routes of Express-style routers that are mounted in another file: per
// file a record of its applications, unmounted routers with their routes,
// mounts, exports, imports and router factories; after all files, the
// mounts resolved across files and the prefixes carried from every
// application down to the routers it reaches.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/text_scan.h"

namespace tarvo::tsextractor::routes {

// A route declared on an unmounted router, not yet joined to a prefix.
struct pendingRoute {
  std::string verb;  // upper case
  std::string path;  // as cleanServerPath accepted it, or "/" for the router's own root
  int line = 0;
  std::string framework;  // the router's ("express" for an unmounted router)
  std::string handler;    // the function the route call names, or ""
};

// One `parent.use('/prefix', child)` of a file.
struct routerMountEdge {
  std::string file;
  std::string parent;
  std::string prefix;       // the raw path argument, not cleaned
  std::string child;        // the mounted router, or the called factory
  bool child_call = false;  // written as `child()`
};

// What one file imports from another file of the repository.
struct importRef {
  std::string file;
  std::string export_name;  // the imported name, "default" for a default import
};

struct routerFile {
  std::string rel_file;
  NameSet roots;    // the file's applications
  NameSet routers;  // routers not mounted inside the file
  std::map<std::string, std::vector<pendingRoute>, std::less<>> pending;
  std::vector<routerMountEdge> mounts;  // plain mounts, then factory mounts, each in text order
  NameMap exports;                      // exported name ("default" too) to local name
  std::map<std::string, importRef, std::less<>> imports;
  NameMap factories;  // function name to the router it returns
};

// A router (or application) by its file and identifier.
struct routerRef {
  std::string file;
  std::string name;
  friend auto operator<=>(const routerRef&, const routerRef&) = default;
};

// The router record of a non-test file, or nothing when the file holds no
// pending route, mount, export or factory. aliases may be null.
std::optional<routerFile> collectRouterFile(std::string_view src, std::string_view file, const AliasTable* aliases,
                                            const NameSet& ts_files);

// The routes of every router that an application reaches through mounts,
// once per reachable prefix, marked "mount_composed". A mount whose prefix
// already occurs in the path reaching its parent is not followed again, so
// routers that mount each other in a cycle end with finite paths.
// Gives each route that names its handler (the "handler" prop) a
// "handled_by" relation to the symbol that name stands for in the route's
// file (scopes: file to name to symbol), when that symbol is among facts.
void bindRouteHandlers(FactList& facts, const std::map<std::string, NameMap, std::less<>>& scopes);

FactList composeRouterMounts(const std::vector<routerFile>& routers);

// The pieces of collectRouterFile, open to tests.
void collectRouterExports(std::string_view src, NameMap& exports);
std::map<std::string, importRef, std::less<>> collectRouterImports(std::string_view src, std::string_view file,
                                                                   const AliasTable* aliases, const NameSet& ts_files);
// The path less a final ".js", ".jsx", ".mjs" or ".cjs", or nothing.
std::optional<std::string> stripEmittedExt(std::string_view path);
// "a, b as c, type T" to {a: a, b: c}: name before "as" to name after it.
NameMap parseSpecifierList(std::string_view list);
NameMap collectRouterFactories(std::string_view src, const NameSet& routers);
std::optional<routerRef> resolveMountChild(const std::map<std::string, const routerFile*, std::less<>>& files,
                                           const routerFile& mounting, const routerMountEdge& mount);

}  // namespace tarvo::tsextractor::routes
