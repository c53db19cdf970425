// The least behaviour of the recogniser hooks (see hooks.h).
#include "internal/extractors/pythonextractor/hooks.h"

namespace tarvo::pythonextractor {

void pyWalker::prepareHTTPClients(TSNode) {}
void pyWalker::emitHTTPClientRoute(TSNode) {}
void pyWalker::walkGuardedRoutes(TSNode) {}
void pyWalker::emitCallRoute(TSNode) {}
void pyWalker::emitRouteAt(const pyPathTemplate&, const StringList&, std::string_view, bool, std::string_view, int,
                           std::vector<int>&) {}
// Answers false and leaves the vector it is given as it was.
bool pyWalker::emitComputedDecoratorRoute(TSNode, std::vector<int>&) { return false; }

pyDecoratorVerbs decoratorVerbs(std::string_view, std::string_view) { return {}; }

std::vector<pyConst> collectConsts(TSNode, std::string_view, std::string_view, const StringMap&) { return {}; }

// Joins the literal parts in order, so parts "/a" and "/b" give ("/a/b", true). An empty template
// gives ("", true): empty text alone does not mean failure, so callers have to test the flag.
std::pair<std::string, bool> pyConstResolver::render(const pyPathTemplate& parts, std::string_view) const {
  std::string out;
  for (const pyPathPart& p : parts) {
    // One reference fails the whole template, and the text joined so far is dropped rather than
    // handed back as half a path.
    if (!p.ref.empty()) return {"", false};
    out += p.lit;
  }
  return {out, true};
}

pyConstResolver newConstResolver(const std::vector<pyRouterTopology>&, const StringSet&, const StringSet&,
                                 const reexportIndex&) {
  return {};
}

void resolveRoutePaths(FactVec&, const std::vector<pyRouterTopology>&, const pyConstResolver&) {}

pyRouterTopology collectRouterTopology(TSNode, std::string_view, std::string_view relFile, std::string_view,
                                       const StringMap&) {
  pyRouterTopology t;
  // Takes an owning copy, because the topology is returned and the view belongs to the caller.
  t.relFile = std::string(relFile);
  return t;
}

void resolveRouterPrefixes(std::vector<pyRouterTopology>&, const pyConstResolver&) {}

// The facts come in by value and go back unchanged and in the same order. Work with the returned
// vector: one that was moved in no longer holds them.
FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>&, const StringSet&,
                              const StringSet&) {
  return facts;
}

// With this answer note() reaches only its unknown case, so both sets stay empty and mark() writes
// no property.
pyCallKind pyLibraryCall(std::string_view) { return pyCallKind::pyCallUnknown; }

void pyLibraryCalls::note(std::string_view name, bool countPure) {
  switch (pyLibraryCall(name)) {
    case pyCallKind::pyCallIO:
      ioCalls.emplace(name);
      break;
    case pyCallKind::pyCallPure:
      // A pure call is kept only when the caller asks for it; I/O calls are kept whatever
      // countPure says.
      if (countPure) pureCalls.emplace(name);
      break;
    case pyCallKind::pyCallUnknown:
      break;
  }
}

// A property is written only for a set that holds something, so a missing "io_calls" means that no
// I/O call was noted, and readers need not expect an empty list.
void pyLibraryCalls::mark(facts::Fact& fact) const {
  if (!ioCalls.empty()) {
    fact.SetProp("io_direct", true);
    fact.SetProp("io_calls", base::StringList(ioCalls.begin(), ioCalls.end()));
  }
  if (!pureCalls.empty()) fact.SetProp("pure_calls", base::StringList(pureCalls.begin(), pureCalls.end()));
}

FactVec extractPyGRPCClientFacts(std::string_view, std::string_view) { return {}; }

std::pair<pyLoopScope, IntMap> pyParamScope(TSNode, std::string_view) { return {}; }
StringSet pyConstLiteralLocals(TSNode, std::string_view) { return {}; }
// constLocals is not looked at, so null is fine here.
bool pyConstantIterable(TSNode, std::string_view, const StringSet*) { return false; }
std::string pyElementRoot(TSNode, std::string_view, const std::vector<pyLoopScope>&) { return {}; }
void pyBindTargetNames(TSNode, std::string_view, pyLoopScope&) {}
// The empty braces value-initialise the pair: no round bindings, and false for the batch loop
// flag.
std::pair<StringList, bool> pyBatchLoop(TSNode, std::string_view) { return {}; }
std::vector<pySpan> pyTerminalBlocks(TSNode) { return {}; }
bool pyRoundLoop(TSNode) { return false; }

}  // namespace tarvo::pythonextractor
