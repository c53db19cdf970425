// The tests and tables of the call walk, for the walker and its tests.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/walker.h"

namespace tarvo::cppextractor {

// Scopes whose calls are never recorded, and the names that stand for
// template parameters rather than classes.
const std::unordered_set<std::string_view>& cppStdNamespaces();
const std::unordered_set<std::string_view>& cppTemplateParamNames();

// The callee of a call: its name, shape (0 none, 1 plain, 2 qualified,
// 3 member) and qualifier (the last written scope, or the receiver text).
struct calleeShape {
  std::string name;
  int shape = 0;
  std::string qualifier;
  bool global = false;  // `::name`: shape 1 in the global namespace
};
calleeShape calleeInfo(const nodeReader& r, TSNode callee);

// 0 scaling, 1 constant-bounded, 2 syntactically unbounded.
int cppSyntacticLoopClass(const nodeReader& r, TSNode loop);
bool cppForStartsAtConstant(const nodeReader& r, TSNode forNode);
bool cppConstantForCondition(const nodeReader& r, TSNode cond);
bool cppIsTrueCondition(TSNode cond, std::string_view src);
bool cppBooleanOp(const nodeReader& r, TSNode n);
bool cppByteContains(TSNode outer, TSNode inner);
// The lambda passed directly to a standard algorithm call; absent else.
TSNode cppStlLambda(const nodeReader& r, TSNode call);
receiverTypeMap collectExplicitReceiverTypes(const nodeReader& r, TSNode fd, TSNode body);

}  // namespace tarvo::cppextractor
