// The calls into the route forms, route constants, router prefixes, I/O
// primitives, HTTP and gRPC clients and the loop classification, each at its
// fixed place in the walk or the pipeline. Until those recognisers exist
// each answers with the least it can: no route, constant, router or client
// facts, every library call unknown, every loop test no, an empty parameter
// scope.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// --- route forms (the walker hooks are members of pyWalker)
pyDecoratorVerbs decoratorVerbs(std::string_view verb, std::string_view text);

// --- route constants
std::vector<pyConst> collectConsts(TSNode root, std::string_view src, std::string_view modPath,
                                   const StringMap& imports);
// Renders path templates from the constants of every file.
struct pyConstResolver {
  // (text, ok): ok is false while any reference stays unresolved.
  std::pair<std::string, bool> render(const pyPathTemplate& parts, std::string_view dir) const;
};
pyConstResolver newConstResolver(const std::vector<pyRouterTopology>& topos, const StringSet& modules,
                                 const StringSet& pkgDirs, const reexportIndex& reexports);
void resolveRoutePaths(FactVec& facts, const std::vector<pyRouterTopology>& topos, const pyConstResolver& resolver);

// --- router topology and prefixes
pyRouterTopology collectRouterTopology(TSNode root, std::string_view src, std::string_view relFile,
                                       std::string_view modPath, const StringMap& imports);
void resolveRouterPrefixes(std::vector<pyRouterTopology>& topos, const pyConstResolver& resolver);
FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>& topos, const StringSet& modules,
                              const StringSet& pkgDirs);

// --- I/O primitives
enum class pyCallKind { pyCallUnknown, pyCallIO, pyCallPure };
pyCallKind pyLibraryCall(std::string_view name);
// The classified library calls of one fact.
struct pyLibraryCalls {
  StringSet ioCalls;
  StringSet pureCalls;
  void note(std::string_view name, bool countPure);
  // Writes "io_direct", "io_calls" and "pure_calls" from what was noted.
  void mark(facts::Fact& fact) const;
};

// --- gRPC clients
FactVec extractPyGRPCClientFacts(std::string_view src, std::string_view relFile);

// --- loop classification
// The parameter scope and the parameter positions.
std::pair<pyLoopScope, IntMap> pyParamScope(TSNode parameters, std::string_view src);
StringSet pyConstLiteralLocals(TSNode body, std::string_view src);
// constLocals may be null.
bool pyConstantIterable(TSNode node, std::string_view src, const StringSet* constLocals);
std::string pyElementRoot(TSNode node, std::string_view src, const std::vector<pyLoopScope>& scopes);
void pyBindTargetNames(TSNode target, std::string_view src, pyLoopScope& scope);
// (round bindings, is a batch loop)
std::pair<StringList, bool> pyBatchLoop(TSNode loop, std::string_view src);
std::vector<pySpan> pyTerminalBlocks(TSNode body);
bool pyRoundLoop(TSNode loop);

}  // namespace tarvo::pythonextractor
