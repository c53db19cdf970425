// The walker of Laravel route files, shared by the route walk (routes.cpp),
// the mount pre-pass (mounts.cpp) and the resource expansion
// (resources.cpp). One walker serves one call; the walk keeps an explicit
// stack of nodes, each with the scope stack it is read under.
#pragma once

#include <tree_sitter/api.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"

namespace tarvo::phpextractor {

// One link of a route chain, the Route:: call first.
struct chainCall {
  std::string_view method;
  TSNode args{};
  TSNode node{};
};
using routeChain = std::vector<chainCall>;

struct laravelRouteWalker {
  std::string_view src;
  std::string file;
  std::string dir;  // empty in the mount pre-pass
  HashMap uses;     // alias to the imported name
  FactVec facts;
  bool mountsOnly = false;
  std::vector<routeMount> mounts;
  // Route calls left out because their path is not a literal: a route
  // cut down to its group's prefix would be one the application lacks.
  int unreadablePaths = 0;

  laravelRouteWalker(std::string_view source, std::string_view rel, TSNode root, bool onlyMounts);

  std::string_view text(TSNode node) const { return phpText(node, src); }
  std::string resolveClass(std::string_view name) const;

  // Walks the tree under node, reading it under the stack.
  void walk(TSNode node, const phpScopeStack& stack);
  void emitRoute(TSNode node, const phpScopeStack& stack, std::string_view method, std::string_view path,
                 std::string_view handler, std::string_view name, std::string_view action);
  std::string handler(TSNode node, const phpScopeStack& stack) const;
  std::string stringHandler(std::string_view text, const phpScopeStack& stack) const;
  std::string classArg(TSNode node) const;

  // --- mounts (mounts.cpp)
  void addMount(std::string target, const phpScopeStack& stack);
  void handleWithRouting(TSNode call, const phpScopeStack& stack);
  StringList routeFilePaths(TSNode node) const;
  std::string routeFilePath(TSNode node) const;

  // --- resources (resources.cpp)
  void emitResource(TSNode node, const phpScopeStack& stack, const routeChain& chain, TSNode options,
                    std::string_view name, std::string_view controller, bool api);
  void emitResources(TSNode node, const phpScopeStack& stack, const routeChain& chain, TSNode arguments, bool api);

 private:
  struct pending {
    TSNode node;
    const phpScopeStack* stack;
  };
  std::vector<pending> work_;
  std::deque<phpScopeStack> groupStacks_;  // stable addresses for the work items

  void handleChain(const routeChain& links, const phpScopeStack& stack);
  void pushChildren(TSNode node, const phpScopeStack* stack);
};

// The chain of calls that begins at the Route facade; false when node is
// not one.
bool linearizeRouteChain(TSNode node, std::string_view src, routeChain& links);
// The segments of every prefix, outermost first, then the path's.
std::string buildLaravelPath(const phpScopeStack& stack, std::string_view path);

// Tree queries of route arguments.
std::string classConstClass(TSNode node, std::string_view src);
TSNode arrayValue(TSNode array, std::string_view key, std::string_view src);
TSNode groupClosureBody(TSNode arguments);
StringList arrayStringElements(TSNode node, std::string_view src);
HashMap arrayKeyValues(TSNode node, std::string_view src);

}  // namespace tarvo::phpextractor
