// The Rails routes DSL walk of one route file (routes_dsl.cpp) and the
// RESTful resource calls it hands on (resources.cpp).
//
// The walk keeps one explicit stack of bodies still to visit and one scope
// stack that every frame shares: a frame remembers how many scope entries it
// sees, and the stack is cut back to that length whenever the frame is
// visited again, so a call's entries are seen only inside its own block and
// thousands of nested blocks cost neither native stack nor copies of the
// scope.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// One row of an action table: the controller action, its HTTP verb and the
// path after the resource's base path ("/:id" stands for the member
// parameter; empty is the base path itself).
struct restAction {
  std::string name;
  std::string method;
  std::string suffix;
};

// The "only" and "except" options of a resource call. A present option with
// no names still counts: only: [] keeps no action.
struct actionFilter {
  StringSet only;
  bool hasOnly = false;
  StringSet except;
  bool hasExcept = false;

  // The rows that the options keep, in table order; "only" wins when both
  // are given.
  std::vector<restAction> apply(const std::vector<restAction>& actions) const;
};

// The plain plural (8 rows) and singular (7 rows) tables, filtered.
std::vector<restAction> restfulActions(const actionFilter& filter);
std::vector<restAction> restfulActionsSingular(const actionFilter& filter);

// One body still to visit, or a concern replay still to run.
struct routeDslFrame {
  std::vector<TSNode> children;  // the statements left to visit, in order
  size_t next = 0;
  size_t base = 0;        // the scope entries this frame sees
  bool replay = false;    // a replay of `names` rather than a body
  bool started = false;   // the replay has raised the depth
  StringList names;
};

// The walk of one route file.
struct routeDslWalk {
  routeWalker& w;
  // The scope of the call being handled; handlers append the entries their
  // block sees and then schedule the block.
  RouteScopeStack scope;

  explicit routeDslWalk(routeWalker& walker) : w(walker) {}

  // Visits the statements below root with the given initial scope.
  void run(TSNode root, RouteScopeStack initial);
  // Schedules the statements of body (may be absent) with the current scope,
  // to be visited once the handled call returns. Tasks scheduled by one call
  // run in the order they were scheduled.
  void walkBody(TSNode body);
  // Schedules the replay of the named concerns with the current scope,
  // after anything the same call scheduled before.
  void replayConcerns(StringList names);

 private:
  void handleCall(TSNode call);
  void visit(routeDslFrame& frame, TSNode child);
  std::vector<routeDslFrame> frames_;
  std::vector<routeDslFrame> pending_;  // scheduled by the call being handled
};

// The field "body" of the call's field "block", or an absent node.
TSNode blockBody(TSNode call);
// The prefix the scope puts in front of a route's path.
std::string buildPrefix(const RouteScopeStack& scope);
// buildPrefix with the innermost entry's member parameter left out.
std::string collectionPrefix(const RouteScopeStack& scope);
// The non-empty module pieces of the scope joined with "/".
std::string buildModule(const RouteScopeStack& scope);
// The mounted constant as written and the mount path of a mount call's
// arguments; both empty when no constant is found.
std::pair<std::string, std::string> parseMount(TSNode args, std::string_view src);
// The bare and the full form of a path with optional "(...)" parts (only
// the full form when they are equal), each with repeated slashes squeezed.
StringList expandOptionalSegments(std::string_view path);

// The calls named "resources", "resource", "jsonapi_resources" and
// "jsonapi_resource", with the walk's current scope.
void handleResourceCall(routeDslWalk& walk, TSNode call, std::string_view method);

}  // namespace tarvo::rubyextractor
