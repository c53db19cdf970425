// The framework recognisers the driver and the walker call by name at their
// fixed places in a run, and the literal and argument readers they share.
// Each recogniser takes the file's one tree and its bytes. Those of Laravel
// routes and mounts, Symfony routes and configuration files, WordPress
// hooks, HTTP clients and Eloquent models find nothing yet (hooks.cpp), so
// filling one in changes no caller.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/phpextractor/grammar.h"
#include "internal/extractors/phpextractor/php_ast.h"

namespace tarvo::phpextractor {

// ---------------------------------------------------------------------------
// Literal and argument readers (hooks.cpp, httpclient.cpp).

// The value of a plain string literal (no interpolation, no escape), else "".
std::string stringLiteral(TSNode node, std::string_view src);
// The value expression of one argument (a named argument's name skipped).
TSNode argValue(TSNode argument);
// The n-th positional argument's value (from 0), named ones not counted.
TSNode positionalArg(TSNode arguments, size_t n);
std::string positionalString(TSNode arguments, size_t n, std::string_view src);
std::string positionalText(TSNode arguments, size_t n, std::string_view src);

// ---------------------------------------------------------------------------
// Laravel route scopes and mounts.

// One route group level; "" where not given.
struct phpRouteScope {
  std::string prefix;
  std::string name;
  std::string controller;
  std::string namespace_;
};
using phpScopeStack = std::vector<phpRouteScope>;  // outermost first

// One route file mounted by another, with the stack at the mount point.
struct routeMount {
  std::string target;
  phpScopeStack stack;
};
// A route file to the stacks it is mounted under.
using phpMountStacks = std::map<std::string, std::vector<phpScopeStack>, std::less<>>;

// A cheap text test: could the bytes mount a route file?
bool mentionsRouteMount(std::string_view src);
std::vector<routeMount> extractLaravelMounts(TSNode root, std::string_view src, std::string_view rel);
phpMountStacks laravelMountStacks(const std::vector<std::string>& phpFiles,
                                  const std::map<std::string, std::vector<routeMount>, std::less<>>& mounts);
FactVec extractLaravelRoutes(TSNode root, std::string_view src, std::string_view rel,
                             const std::vector<phpScopeStack>& stacks);

// ---------------------------------------------------------------------------
// The other per-file recognisers.

FactVec extractPHPHTTPClientFacts(TSNode root, std::string_view src, std::string_view rel);
FactVec extractSymfonyRoutes(TSNode root, std::string_view src, std::string_view rel);
FactVec extractHooks(TSNode root, std::string_view src, std::string_view rel);

// Marks the walker's innermost class with the literal of a "table"
// property element.
void recordEloquentTable(phpWalker& w, TSNode element);
// Marks the owning method with a relationship call on $this.
void recordEloquentRelation(phpWalker& w, TSNode call, std::ptrdiff_t owner, std::string_view method);

// ---------------------------------------------------------------------------
// The repository-wide recognisers, after the per-file pass.

FactVec extractSymfonyConfigRoutes(std::string_view root);
void bindLaravelHandlers(FactVec& facts);
FactVec eloquentFacts(const FactVec& facts);

}  // namespace tarvo::phpextractor
