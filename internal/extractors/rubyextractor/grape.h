// The records and steps of the Grape routes pass (grape.cpp);
// extractGrapeRoutes itself is declared with the other passes in hooks.h.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {

// One endpoint: the upper-case verb, the namespace prefix at the call
// followed by its own segment, and the call's 1-based line.
struct grapeRoute {
  std::string method;
  std::string path;
  int line = 0;
};

// One mount call: the mounted class as written, the namespace prefix at the
// call followed by the mount's own segment, and the call's line.
struct grapeMount {
  std::string constant;
  std::string path;
  int line = 0;
};

// One API class of one file.
struct grapeClass {
  std::string name;  // enclosing modules and classes and its own name, joined by "::"
  std::string file;
  int line = 0;
  std::string prefix;  // from prefix and block-less version calls anywhere in the body
  std::vector<grapeMount> mounts;
  std::vector<grapeRoute> routes;
  bool visited = false;  // while the class lies on the mount chain being expanded
};

// The walk of one file: the classes found so far. Class bodies are walked
// with an explicit stack of calls and the prefixes in force at them.
struct grapeWalker {
  std::string_view src;
  std::string path;
  std::vector<grapeClass> classes;

  // Visits the node's children for classes and modules, in order and depth
  // first; a class is kept once its body shows a route, a mount or a prefix,
  // before the classes nested in it.
  void walkTop(TSNode node, std::string_view enclosing);
  // Handles the call children of the node under prefix, with the blocks of
  // namespace-like calls walked in place.
  void walkBody(TSNode node, std::string_view prefix, grapeClass& cls);

 private:
  struct bodyFrame {
    TSNode call;
    size_t prefix;
  };
  std::vector<std::string> prefixes;
  std::vector<bodyFrame> stack;

  void handleGrapeCall(TSNode call, size_t prefixIdx, grapeClass& cls);
  void pushCalls(TSNode node, size_t prefixIdx);
  void walkBlock(TSNode call, size_t prefixIdx, std::string_view extra);
};

// The sorted files that declare classes deriving, at any depth, from
// Grape::API or Grape::API::Instance.
std::vector<std::string> grapeAPIFiles(const FactVec& facts);
// The API classes of one file; none when it cannot be parsed.
std::vector<grapeClass> parseGrapeFile(std::string_view src, std::string_view path);
// users, /users and /users/ give /users; blank and "/" give "".
std::string grapeSegment(std::string_view seg);

}  // namespace tarvo::rubyextractor
