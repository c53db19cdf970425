// Loop scopes and loop classification for the body walker: which names a
// loop binds to the element it iterates (so that a value derived from an
// element can be traced back to it), which loops run a number of times fixed
// by constants, which never end by their condition, and which method calls
// take an iteration callback.
//
// Every function here is stateless and reads only the syntax tree and the
// source bytes the tree was parsed from.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

// The names one loop (or one function's parameter list) binds.
struct tsLoopScope {
  NameSet elems;    // bound to the element iterated
  NameSet indexes;  // bound to the element's position or key
  // Only amortizing scopes take part in element-root searches.
  bool amortizes = false;

  // The empty name and "_" are ignored.
  void addElem(std::string_view name);
  void addIndex(std::string_view name);
};

// Parameter name to its position; "this" is -1.
using tsParamIndex = std::map<std::string, int, std::less<>>;

struct tsParamScopeResult {
  tsLoopScope scope;
  tsParamIndex index;
};

// The names a binding pattern introduces, in source order.
void tsBindPattern(const tsutil::KindTable& kinds, TSNode pattern, std::string_view source,
                   const std::function<void(std::string_view)>& bind);

tsLoopScope tsForScope(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source);
tsLoopScope tsForInScope(const tsutil::KindTable& kinds, TSNode for_in_statement, std::string_view source,
                         bool amortizes);
tsLoopScope tsCallbackScope(const tsutil::KindTable& kinds, TSNode callback, std::string_view source,
                            bool amortizes, int element_at);
// A null function gives the scope of "this" alone.
tsParamScopeResult tsParamScope(const tsutil::KindTable& kinds, TSNode function, std::string_view source);
// The node itself or its nearest ancestor with a parameter list; null when none.
TSNode tsEnclosingFunction(const tsutil::KindTable& kinds, TSNode node);

// The name bound in one of the amortizing scopes from which the
// expression's value derives, or "". The text lies in the source.
std::string_view tsElementRoot(const tsutil::KindTable& kinds, TSNode expr, std::string_view source,
                               std::span<const tsLoopScope> scopes);
// The element root of the collection whose length or size bounds the loop.
std::string_view tsForBoundRoot(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source,
                                std::span<const tsLoopScope> scopes);

// The callback argument of an iteration method call (items.map(x => ...)),
// or a null node.
TSNode tsIteratorCallback(const tsutil::KindTable& kinds, TSNode call, std::string_view source);
// 1 for reduce and reduceRight (the accumulator comes first), else 0.
int tsCallbackElementAt(const tsutil::KindTable& kinds, TSNode call, std::string_view source);

// Names of const locals initialised with an array or object literal that the
// body never visibly mutates; nothing when the body declares none.
std::optional<NameSet> tsConstLiteralLocals(const tsutil::KindTable& kinds, TSNode body, std::string_view source);

// Loop classification. `locals` is the result of tsConstLiteralLocals (may be null).
bool tsLoopConstant(const tsutil::KindTable& kinds, TSNode loop, std::string_view source, const NameSet* locals);
bool tsLoopInfinite(const tsutil::KindTable& kinds, TSNode loop, std::string_view source);
bool tsLoopBounded(const tsutil::KindTable& kinds, TSNode loop, std::string_view source, const NameSet* locals);
bool tsIsTrueCondition(const tsutil::KindTable& kinds, TSNode condition, std::string_view source);
bool tsIteratorReceiverBounded(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                               const NameSet* locals);
bool tsForConstBounded(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source);
bool tsForStartsAtConstant(const tsutil::KindTable& kinds, TSNode for_statement, std::string_view source);
bool tsConstantExpr(const tsutil::KindTable& kinds, TSNode expr, std::string_view source);
bool tsConstantIterable(const tsutil::KindTable& kinds, TSNode expr, std::string_view source,
                        const NameSet* locals);

// At least one ASCII capital, otherwise only capitals, digits and "_".
bool tsConstantStyle(std::string_view text);

}  // namespace tarvo::tsextractor
