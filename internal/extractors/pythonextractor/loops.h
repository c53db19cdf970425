// The syntactic tests the body walk asks about every loop: constant bounds
// (constbound.cpp), element roots and the parameter scope (hierarchy.cpp),
// batch loops (batchloop.cpp), blocks that end the loop (terminal.cpp) and
// polling, paging and retry loops (pollloop.cpp). All are pure functions of
// nodes and the file's source.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// The named children of the node in tree order, appended to out (a cursor:
// indexing named children one by one is quadratic on a wide node).
void pyNamedChildren(TSNode node, std::vector<TSNode>& out);
// The first named child, or an absent node.
TSNode pyFirstNamed(TSNode node);

// --- constant bounds (constbound.cpp)
const StringList& pyConstantWrappers();
const StringList& pyConstantViews();
const StringList& pyMutatorSuffixes();
// At least two characters of A-Z, 0-9 and "_", one of them a letter.
bool pyConstantStyle(std::string_view name);
// An ASCII capital first and some ASCII lower-case letter.
bool pyClassName(std::string_view name);
// constLocals may be null.
bool pyConstantIterable(TSNode node, std::string_view src, const StringSet* constLocals);
bool pyConstantRange(TSNode arguments, std::string_view src);
// The locals bound once to a literal collection and never changed.
StringSet pyConstLiteralLocals(TSNode body, std::string_view src);

// --- element roots and the parameter scope (hierarchy.cpp)
const StringList& pyElementWrappers();
const StringList& pyElementMethods();
std::string pyElementRoot(TSNode node, std::string_view src, const std::vector<pyLoopScope>& scopes);
void pyBindTargetNames(TSNode target, std::string_view src, pyLoopScope& scope);
// The parameter scope and the parameter positions.
std::pair<pyLoopScope, IntMap> pyParamScope(TSNode parameters, std::string_view src);

// --- batch loops (batchloop.cpp)
// (round bindings, is a batch loop)
std::pair<StringList, bool> pyBatchLoop(TSNode loop, std::string_view src);
bool pyChunkingName(std::string_view name);
void pyRoundBindings(TSNode body, std::string_view src, StringSet& names);
bool pyDrainsABinding(TSNode body, std::string_view src, const StringSet& names);
std::string pyRootName(TSNode node, std::string_view src);

// --- blocks that end the loop (terminal.cpp)
std::vector<pySpan> pyTerminalBlocks(TSNode body);
bool pyContinues(TSNode node);

// --- polling, paging and retry loops (pollloop.cpp)
bool pyRoundLoop(TSNode loop, std::string_view src);
bool pyForIsRetry(TSNode loop, TSNode body, std::string_view src);
bool pyWhileIsRound(TSNode condition, TSNode body, std::string_view src);
std::string pyCalleeName(TSNode call, std::string_view src);
bool pyMentionsAny(TSNode node, std::string_view src, const StringSet& names);
bool pyCallsNamed(TSNode node, std::string_view src, std::string_view name);

// The callee names that take one element out of a collection or stream.
const StringSet& pyTakeMethods();

// What the assignments of one while loop (its condition, then its body)
// bind: names given a call result or a value computed from bound names,
// the names among them whose value mentions another bound name, whether
// the condition binds a call result, and whether the loop takes elements
// out of a collection it did not fetch itself.
struct pyRoundFindings {
  StringSet bound;
  StringSet derived;
  bool conditionBindsCall = false;
  bool consumes = false;
};
// condition and body may be absent.
pyRoundFindings pyRoundFetches(TSNode condition, TSNode body, std::string_view src);
bool pyTakesElement(TSNode call, std::string_view src);
// Whether the body steps a counter the condition tests by something other than 1.
bool pyStepsCounter(TSNode condition, TSNode body, std::string_view src);
// True, or an integer literal other than 0.
bool pyIsTrue(TSNode condition, std::string_view src);
// Whether the body leaves the loop under a test of one of the names.
bool pyLeavesOn(TSNode body, std::string_view src, const StringSet& names);
// Whether the block directly holds a break, raise or return.
bool pyBlockLeaves(TSNode block);
// The calls named sleep the loop makes itself (not in nested loops,
// lambdas, classes or functions), in walk order.
std::vector<TSNode> pyOwnSleeps(TSNode body, std::string_view src);
// Whether a with statement directly in the body enters the name.
bool pyEntersName(TSNode body, std::string_view src, std::string_view name);

}  // namespace tarvo::pythonextractor
