// The pieces of the constant and require resolution: the constant index,
// the edge map and the path and name functions the pass is built from.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/fact.h"

namespace tarvo::rubyextractor {

// Where the repository's classes, modules and constants are declared.
struct constIndex {
  // Fully qualified name (no leading "::") to its directory; the shortest
  // directory wins when a name is declared in several.
  std::map<std::string, std::string, std::less<>> qualified;
  // Last name segment to every directory declaring it, shortest first.
  std::map<std::string, StringList, std::less<>> bare;

  // The directory of the constant as referred to from the directory from,
  // or empty: a qualified hit, else the only bare candidate, else the one
  // candidate sharing strictly the most leading segments with from.
  std::string resolve(std::string_view name, std::string_view from) const;
};

// Ordered directory pairs to the strongest coupling kind recorded for them.
struct edgeMap {
  std::map<std::pair<std::string, std::string>, std::string> edges;
  // Ignores empty ends and a directory coupled to itself.
  void record(std::string_view from, std::string_view to, std::string_view kind);
};

constIndex buildConstIndex(const FactVec& facts);
// Classifies one require of a dependency fact in directory dir: writes its
// source prop and records the edge of a relative require that resolves.
void classifyRequire(facts::Fact& fact, const facts::Relation& rel, std::string_view dir, const StringSet& modules,
                     edgeMap& edges);
std::string resolveRequireRelative(std::string_view target, std::string_view dir, const StringSet& modules);
std::string nearestModule(std::string_view dir, const StringSet& modules);
FactVec emitEdges(const edgeMap& edges, bool rails);

std::string constFromCall(std::string_view target);
std::string declaresTarget(const facts::Fact& fact);
std::string parentDir(std::string_view path);
std::string firstPathSeg(std::string_view path);
bool shorter(std::string_view a, std::string_view b);
void sortDedupDirs(StringList& dirs);
int commonPrefixSegments(std::string_view a, std::string_view b);

}  // namespace tarvo::rubyextractor
