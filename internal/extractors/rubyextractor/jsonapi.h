// jsonapi-resources support of the Rails routes: the application's route
// format, the jsonapi action tables, the resolver that finds resource
// classes, declared resource types and model associations, and the
// relationship routes of a resource class.
//
// The routes assembly settles the format and builds one resolver per
// extraction (jsonapiRouteFormat, newJsonapiResolver), feeds it the
// declarations of every route file (collectJsonapiDeclarations) and hands
// both to each route file walk. The resource-call handler of the walk, for
// `jsonapi_resources` and `jsonapi_resource`, takes its rows from
// jsonapiRestfulActions / jsonapiRestfulActionsSingular, drops the create,
// update and destroy rows when resourceClass(...)->immutable, and after its
// own routes calls emitJsonapiRelationships with the class it found.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/routes_dsl.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

struct jsonapiRelationship {
  std::string name;
  bool toMany = false;
  std::string className;  // the class_name option; may be empty
};

struct jsonapiResourceClass {
  std::vector<jsonapiRelationship> relationships;  // in declaration order
  std::string modelName;
  bool immutable = false;
};

// One per extraction; its caches fill as resource and model files are first
// needed, so it is not shared between threads.
struct jsonapiResolver {
  std::string repoPath;
  std::map<std::string, std::string, std::less<>> resourceFiles;  // resource key -> file
  std::map<std::string, std::string, std::less<>> modelFiles;     // model key -> file
  std::map<std::string, std::string, std::less<>> declaredTypes;  // [ns/]singular -> name as declared
  std::map<std::string, jsonapiResourceClass, std::less<>> relCache;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> modelCache;
};

// The format set by the first initializer under config/initializers that
// assigns route_format; dasherized when none does. Under "unknown" the
// jsonapi calls make no routes and count the issue.
routeFormat jsonapiRouteFormat(std::string_view repoRoot, const std::vector<std::string>& files);
// The format a custom RouteFormatter class of the source stands for.
routeFormat classifyFormatter(std::string_view source);

// The jsonapi plural (6 rows) and singular (5 rows) tables, filtered.
std::vector<restAction> jsonapiRestfulActions(const actionFilter& filter);
std::vector<restAction> jsonapiRestfulActionsSingular(const actionFilter& filter);

jsonapiResolver newJsonapiResolver(std::string_view repoRoot, const std::vector<std::string>& files);
// The key of a resource file below a resources directory: api/post for
// app/resources/api/post_resource.rb; nullopt when it has none.
std::optional<std::string> resourceKey(std::string_view path);
// Adds the types that one route file declares with jsonapi_resources.
void collectJsonapiDeclarations(std::string_view source, jsonapiResolver& resolver);

// The resource class of module/singular(name), parsed on first use; null
// when no resource file has that key. Stays valid while the resolver lives.
const jsonapiResourceClass* resourceClass(jsonapiResolver& resolver, std::string_view module,
                                          std::string_view name);
std::string controllerFor(const jsonapiResolver& resolver, std::string_view module, std::string_view name);
std::string handlerFor(jsonapiResolver& resolver, std::string_view module, std::string_view relationship,
                       bool toMany, std::string_view className, const jsonapiResourceClass& cls,
                       std::string_view singular);
// The class name the model gives the association, and whether the model
// file exists and names it.
std::pair<std::string, bool> associationClassName(jsonapiResolver& resolver, const jsonapiResourceClass& cls,
                                                  std::string_view singular, std::string_view relationship);

// Both read the repository file (root-relative) through the root check.
jsonapiResourceClass parseResourceClass(std::string_view root, std::string_view path);
std::map<std::string, std::string, std::less<>> parseModelAssociations(std::string_view root,
                                                                        std::string_view path);

// The relationship routes of a resource class, under base path `base`, for
// the call node `call` (its line), through the walker's emit.
void emitJsonapiRelationships(routeWalker& walker, TSNode call, std::string_view base, std::string_view module,
                              std::string_view name, bool singular, const jsonapiResourceClass& cls);

}  // namespace tarvo::rubyextractor
