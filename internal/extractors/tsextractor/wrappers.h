// Script files that wrap their code in an immediately invoked function
// declare their real symbols inside the wrapper's body. These readers find
// the wrapper, the names it hands out (returned, or assigned to
// module.exports, exports or the global object) and tidy the symbols of its
// body: exposed ones become exported, private plain variables are dropped.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// The names that stand for the global object inside a wrapper.
inline constexpr std::string_view wrapperGlobalObjects[] = {"window", "globalThis", "global", "self", "this"};

// Steps through unary operators (`!function(){}()`) and parentheses; a null
// node for a null node or an empty parenthesis.
TSNode unwrapExpression(const tsutil::KindTable& kinds, TSNode node);

// The call and the function it invokes when the statement is a wrapper:
// called directly, or through its own call or apply (`}.call(this)`), whose
// first argument is the function's this. `first_argument` is the index of
// the argument its first parameter takes (none for apply: an array does).
struct WrapperCall {
  TSNode call{};
  TSNode function{};
  size_t first_argument = 0;
  bool ok() const { return !ts_node_is_null(call); }
};
WrapperCall wrapperCall(const tsutil::KindTable& kinds, TSNode statement, std::string_view source);

// The wrapper function's block body; a null node when the statement is no
// wrapper or the function has an expression body.
TSNode wrapperBody(const tsutil::KindTable& kinds, TSNode statement, std::string_view source);

// The local names the wrapper exposes through the body's own statements.
NameSet wrapperExposes(const tsutil::KindTable& kinds, TSNode statement, TSNode body, std::string_view source);
// The names that denote the global object inside the wrapper: the fixed ones
// and the parameters bound to one of them (`(function (root) {})(window)`).
NameSet wrapperGlobals(const tsutil::KindTable& kinds, TSNode statement, std::string_view source);
// Whether an assignment to left writes outside the wrapper.
bool assignsToOutside(const tsutil::KindTable& kinds, TSNode left, const NameSet& globals, std::string_view source);
// The local names an exposed expression hands out.
std::vector<std::string> exposedNames(const tsutil::KindTable& kinds, TSNode expression, std::string_view source);

// Marks the symbols of the exposed names (and their members) exported, in
// place; only symbols that carry an "exported" prop are touched.
void markExposed(std::vector<facts::Fact>& facts, std::string_view dir, const NameSet& exposed);
// The facts without the private plain variables (those that are not
// exported and own no other fact), order kept.
std::vector<facts::Fact> withoutPlainVariables(std::vector<facts::Fact> facts);

}  // namespace tarvo::tsextractor
