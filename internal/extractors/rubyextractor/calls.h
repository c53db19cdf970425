// Node kinds and fields that the call walk and the body metrics compare
// against, resolved once for the Ruby grammar. The call walk looks at every
// node of every scope, so a kind test here is one table read and a field
// read never looks a field name up by text.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/fields.h"

namespace tarvo::rubyextractor {

enum class rubyCallKind : uint8_t {
  kOther,
  kCall,
  kStatementLoop,  // for, while, until and their modifier forms
  kSuper,
  kArray,
  kSymbolArray,
  kArgumentList,
  kBlockArgument,
  kString,
  kDelimitedSymbol,
  kIdentifier,
  kConstant,
  kScopeResolution,
  kInstanceVariable,
  kClassVariable,
  kGlobalVariable,
  kAssignment,
  kOperatorAssignment,
  kDeclaration,  // class, module, method, singleton_method, singleton_class
  kSelf,
  kSimpleSymbol,
  kBareSymbol,
  kPair,
  kStringContent,
  kInterpolation,
  kHashKeySymbol,
  kElementReference,
  kParenthesized,
  kHash,
  kInteger,
  kStringArray,
};

struct rubyCallKinds {
  // Indexed by symbol id; only named symbols carry a kind other than kOther.
  std::vector<rubyCallKind> code;
  // if, when, elsif, rescue, unless, conditional and the two modifiers.
  std::vector<bool> decision;

  TSFieldId fReceiver = 0, fMethod = 0, fArguments = 0, fBlock = 0, fLeft = 0, fRight = 0;
  TSFieldId fValue = 0, fParameters = 0, fPattern = 0, fObject = 0;

  // Built on first use, shared read-only by every task.
  static const rubyCallKinds& Get();

  rubyCallKind Of(TSNode node) const {
    if (ts_node_is_null(node)) return rubyCallKind::kOther;
    const TSSymbol id = ts_node_symbol(node);
    return id < code.size() ? code[id] : rubyCallKind::kOther;
  }
  bool Is(TSNode node, rubyCallKind kind) const { return !ts_node_is_null(node) && Of(node) == kind; }
  bool IsDecision(TSNode node) const {
    const TSSymbol id = ts_node_symbol(node);
    return id < decision.size() && decision[id];
  }
  // A variable: identifier, class, global or instance variable.
  bool IsVariable(TSNode node) const {
    switch (Of(node)) {
      case rubyCallKind::kIdentifier:
      case rubyCallKind::kClassVariable:
      case rubyCallKind::kGlobalVariable:
      case rubyCallKind::kInstanceVariable:
        return !ts_node_is_null(node);
      default:
        return false;
    }
  }
  TSNode Field(TSNode node, TSFieldId field) const {
    return tsutil::FieldChild(node, field);
  }

 private:
  rubyCallKinds();
};

// A fixed set of words (the texts are static), built once.
class rubyWordSet {
 public:
  rubyWordSet(std::initializer_list<std::string_view> words) : set_(words.begin(), words.end()) {}
  bool Has(std::string_view word) const { return set_.count(word) != 0; }
  size_t size() const { return set_.size(); }

 private:
  std::unordered_set<std::string_view> set_;
};

// Calls f on each named child in order; when f returns a bool, false
// stops. A cursor steps from child to child in constant time, where
// indexing named children one by one costs their count each time.
template <class F>
void callsForEachNamedChild(TSNode node, F&& f) {
  if (ts_node_is_null(node) || ts_node_child_count(node) == 0) return;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (!ts_node_is_named(child)) continue;
      if constexpr (std::is_same_v<decltype(f(child)), bool>) {
        if (!f(child)) break;
      } else {
        f(child);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// The text without one leading prefix (":" of a symbol, "::" of a rooted
// constant).
inline std::string_view callsStripPrefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// The body-metrics steps that the call walk runs (metrics.cpp). Each keeps
// the loop state balanced whether or not a method's record exists.

// Method names whose block is a loop body, and those of them that take the
// collection in slices.
bool metricsIsIterator(std::string_view method);
// Eager-loading calls whose symbol arguments are preloads.
bool metricsIsPreload(std::string_view method);
// A statement loop: counts it and enters it; the caller walks every child
// and then calls metricsLeaveLoop.
void metricsEnterStatementLoop(rubyWalker& w, TSNode loop);
// An iterator block of the call (its method is an iterator and it has a
// block): records the block binding and counts the loop. Returns whether
// the block is walked as a loop body (the receiver is not constant-bound).
bool metricsCountIteratorBlock(rubyWalker& w, TSNode call);
// Enters the loop of an iterator block, after the call's receiver and
// arguments have been walked.
void metricsEnterIteratorLoop(rubyWalker& w, TSNode call);
void metricsLeaveLoop(rubyWalker& w);
// The local-type, unpersisted-local and local-chain steps of an assignment
// whose left side is an identifier or an instance variable.
void metricsAssignment(rubyWalker& w, TSNode left, TSNode right);

// At least one ASCII capital, otherwise only capitals, digits and "_".
bool callsConstantStyle(std::string_view text);

}  // namespace tarvo::rubyextractor
