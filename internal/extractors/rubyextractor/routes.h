// The records of the Rails routes pass: the route file index and engine map
// (route_files.cpp), the state of one route file's DSL walk and its result
// (routes_dsl.cpp, resources.cpp, jsonapi.cpp), and the assembly that parses
// every route file once under its prefix (routes.cpp). isRouteFile and
// extractAllRoutes are declared with the other passes in hooks.h.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/fact.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

// The jsonapi-resources resolver of one extraction (jsonapi.h). The routes
// pass creates it, feeds it the declarations of every route file and hands
// it to every route file parse.
struct jsonapiResolver;

// The application's jsonapi-resources route format: "dasherized" (the
// default), "underscored" or "unknown"; issue is empty, or for "unknown"
// "route_formatter_unknown" or "route_formatter_overrides_format".
struct routeFormat {
  std::string format = "dasherized";
  std::string issue;
};

using PathMap = std::map<std::string, std::string, std::less<>>;

// One `mount` of a route file: the mounted constant as written and the full
// path prefix of the mount point, without a trailing "/".
struct routeMount {
  std::string constant;
  std::string prefix;
};

// The route files of a repository, sorted by role.
struct routeFileIndex {
  std::string mainFile;   // "config/routes.rb", or empty
  PathMap engineRoutes;   // engine root (engines/blog) to its config/routes.rb
  std::map<std::string, StringList, std::less<>> drawFiles;  // draw name to fragments, input order
  StringList allFiles;    // every route file, input order
};

// What one parse of one route file yields.
struct routeFileResult {
  FactVec facts;               // emission order
  PathMap draws;               // draw name to the prefix at its draw call
  std::vector<routeMount> mounts;  // source order
  CauseCounts unresolved;      // macro name or format issue to count
};

// One entry of the DSL walk's scope stack (innermost last).
struct routeScope {
  std::string pathPrefix;
  std::string module;
  std::string memberParam;   // singular + "_" + param ("_id") of a plural resource
  bool shallow = false;
  std::string controller;
  std::string action;  // a scope's action option: the action of every route in it
  bool controllerAbsolute = false;
  bool controllerUnknown = false;
  bool singularOwner = false;
  std::string ownParam;
  bool dropParentMember = false;
  bool resourceMethodScope = false;
  // Only marks its block (`shallow do … end`): for the resource it nests in,
  // the entry below it is the innermost.
  bool transparent = false;
};

using RouteScopeStack = std::vector<routeScope>;

// The state of one route file's parse; one per parseRouteFile call.
struct routeWalker {
  std::string_view src;
  std::string file;
  std::string dir;  // the file's path up to its last "/": target of "declares"
  FactVec facts;
  PathMap draws;
  std::vector<routeMount> mounts;
  std::map<std::string, TSNode, std::less<>> concerns;  // name to the body of its block
  int replayDepth = 0;
  CauseCounts unresolved;
  routeFormat format;
  jsonapiResolver* resolver = nullptr;                 // may be null
  const railsnames::Acronyms* acronyms = nullptr;      // may be null
};

// --- route_files.cpp ---
// Whether a path segment marks test or scaffolding material.
bool isNonLiveRoutePath(std::string_view path);
// The route files among the extractor's whole file list.
routeFileIndex indexRouteFiles(const std::vector<std::string>& files);
// Engine class constants (without a leading "::") to their engine roots; the
// engine.rb files are read from the root.
PathMap engineConstants(std::string_view root, const PathMap& engineRoutes, const std::vector<std::string>& files);
// The qualified names of the classes of one source that inherit from
// Rails::Engine, in tree order.
StringList engineClassNames(std::string_view src);
// White space trimmed, then one leading "::" removed.
std::string normalizeConstant(std::string_view text);

// --- routes.cpp ---
// Appends a route fact named path to the walker's facts: kind "route", the
// walker's file, the line and props, a "declares" relation to the walker's
// directory, then "handled_by" the controller action of a non-empty
// "handler" prop when it names one (railsnames::ControllerAction).
void emit(routeWalker& w, std::string_view path, int line, const facts::Props& props);
// Appends the fact of a `draw :name` call: named prefix + "/" + name, method
// "DRAW", "delegate" the name, no relations.
void emitDraw(routeWalker& w, std::string_view prefix, std::string_view name, int line);
// Appends the fact of a `mount`: named mountPrefix + "/", method "MOUNT",
// "mounts" the constant as written, "declares" then "handled_by" the
// normalized constant. mountPrefix is the prefix without a trailing "/".
void emitMount(routeWalker& w, std::string_view mountPrefix, std::string_view constant, int line);

// --- routes_dsl.cpp ---
// Parses one route file's source and walks its routing DSL under prefix.
// An empty result when the grammar cannot be set.
routeFileResult parseRouteFile(std::string_view src, std::string_view file, std::string_view prefix,
                               const routeFormat& format, jsonapiResolver* resolver,
                               const railsnames::Acronyms* acronyms = nullptr);

}  // namespace tarvo::rubyextractor
