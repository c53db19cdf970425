// Shapes the Dart grammar misreads, read back by parsing the file again
// without the tokens that mislead it. Every node keeps its position in the
// real source, so texts and lines are those of the file.
//
// An annotation before a record type: the grammar lets an annotation take
// any parenthesis after it as its arguments, so `@override` followed on the
// next line by a method returning a record `(double? l, double? t) g()`
// becomes an annotation with arguments that are no expressions, and the
// error swallows every declaration of the file. Dart reads a parenthesis
// after white space as no argument list; such annotations are left out.
//
// Type arguments of a call in an expression: `return f<T>(context: c)` and
// `repo.load<String>('k')` come out as the comparisons `(f < T) > (...)`,
// so no call is seen. Dart reads `<` types `>` followed by `(` as a generic
// call; the type arguments are left out, which leaves the call the grammar
// reads everywhere.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "internal/extractors/dartextractor/walker.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::dartextractor {

namespace {

bool is(TSNode n, std::string_view type) { return std::string_view(ts_node_type(n)) == type; }

TSRange rangeOf(TSNode from, TSNode to) {
  return {ts_node_start_point(from), ts_node_end_point(to), ts_node_start_byte(from), ts_node_end_byte(to)};
}

std::vector<TSRange> annotationsBeforeRecords(TSNode root, std::string_view src,
                                              std::unordered_map<uint32_t, Names>& carried) {
  std::vector<TSRange> out;
  if (!ts_node_has_error(root)) return out;
  std::vector<TSNode> leaves;
  tsutil::Preorder(root, [&](TSNode n) {
    if (ts_node_child_count(n) == 0) leaves.push_back(n);
    return tsutil::Visit::kDescend;
  });
  for (size_t i = 0; i + 2 < leaves.size(); ++i) {
    if (!is(leaves[i], "@") || !dartK().identifierLike.Has(leaves[i + 1])) continue;
    // "@", a name with its dotted parts, then "(" after white space.
    size_t j = i + 1;
    while (j + 2 < leaves.size() && is(leaves[j + 1], ".") && dartK().identifierLike.Has(leaves[j + 2])) j += 2;
    if (j + 1 >= leaves.size() || !is(leaves[j + 1], "(")) continue;
    const TSNode name = leaves[j];
    const TSNode paren = leaves[j + 1];
    if (ts_node_start_byte(paren) == ts_node_end_byte(name)) continue;
    out.push_back(rangeOf(leaves[i], name));
    carried[ts_node_start_byte(paren)].push_back(std::string(nodeText(name, src)));
    i = j;
  }
  return out;
}

TSNode lastLeaf(TSNode n) {
  while (ts_node_child_count(n) > 0) n = ts_node_child(n, ts_node_child_count(n) - 1);
  return n;
}

bool isOperator(TSNode n, std::string_view op, std::string_view src) {
  return dartK().relational_operator.Has(n) && nodeText(n, src) == op;
}

// A type written where the grammar took an operand: a name, a prefixed
// name, and type arguments of its own (`Map<K, V>` comes out as a name and
// a selector holding them).
bool typeOperand(std::span<const TSNode> nodes) {
  const dartKindSets& K = dartK();
  if (nodes.empty() || !K.identifier.Has(nodes[0])) return false;
  for (size_t i = 1; i < nodes.size(); ++i) {
    const NodeList inner = namedChildren(nodes[i]);
    if (!K.selector.Has(nodes[i]) || inner.size() != 1) return false;
    if (!K.type_arguments.Has(inner[0]) && !K.unconditional_assignable_selector.Has(inner[0])) return false;
  }
  return true;
}

// `callee < Type > (arguments)`: the range from "<" to ">".
std::optional<TSRange> typeArgumentsOfCall(TSNode comparison, std::string_view src) {
  const dartKindSets& K = dartK();
  const NodeList outer = namedChildren(comparison);
  if (outer.size() < 3 || !K.relational_expression.Has(outer[0]) || !isOperator(outer[1], ">", src) ||
      !(K.parenthesized_expression.Has(outer[2]) || K.record_literal.Has(outer[2]))) {
    return std::nullopt;
  }
  const NodeList left = namedChildren(outer[0]);
  size_t lt = 1;
  while (lt < left.size() && !K.relational_operator.Has(left[lt])) ++lt;
  if (lt >= left.size() || !isOperator(left[lt], "<", src)) return std::nullopt;
  if (!K.identifier.Has(lastLeaf(left[lt - 1]))) return std::nullopt;
  if (!typeOperand(std::span<const TSNode>(left).subspan(lt + 1))) return std::nullopt;
  return rangeOf(left[lt], outer[1]);
}

std::vector<TSRange> typeArgumentsReadAsComparisons(TSNode root, std::string_view src) {
  std::vector<TSRange> out;
  tsutil::Preorder(root, [&](TSNode n) {
    if (dartK().relational_expression.Has(n)) {
      if (const std::optional<TSRange> r = typeArgumentsOfCall(n, src)) out.push_back(*r);
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

size_t skipSpace(std::string_view src, size_t at) {
  while (at < src.size() && (src[at] == ' ' || src[at] == '\t' || src[at] == '\r' || src[at] == '\n')) ++at;
  return at;
}

// The end of a shorthand's value after its "." (`.center`, `.all(8)`,
// `.symmetric(horizontal: 4).copyWith()`): names, dotted names and the
// argument lists after them, brackets balanced and quotes skipped.
size_t shorthandEnd(std::string_view src, size_t at) {
  for (;;) {
    while (at < src.size() && isNameByte(src[at])) ++at;
    if (at < src.size() && (src[at] == '(' || src[at] == '<')) {
      int depth = 0;
      for (; at < src.size(); ++at) {
        const char c = src[at];
        if (c == '\'' || c == '"') {
          const size_t close = src.find(c, at + 1);
          if (close == std::string_view::npos) return src.size();
          at = close;
        } else if (c == '(' || c == '<' || c == '[' || c == '{') {
          ++depth;
        } else if ((c == ')' || c == '>' || c == ']' || c == '}') && --depth == 0) {
          ++at;
          break;
        }
      }
    }
    if (at + 1 < src.size() && src[at] == '.' && isNameByte(src[at + 1])) {
      ++at;
      continue;
    }
    return at;
  }
}

// Dot shorthands (`textAlign: .center`, Dart 3.10), which the grammar does
// not know: a named argument whose value is one is left out whole with the
// comma after it, so nothing is made of its value; elsewhere the "." alone,
// leaving the name. And `external` before a field (FFI bindings: `external
// int x;`, `external ffi.Pointer<Utf8> p;`, which it reads as a function's
// signature that takes what follows), which the grammar knows before
// functions only.
void shorthandsAndExternalFields(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    for (const TSNode c : tsutil::Children(n)) {
      if (ts_node_child_count(c) != 0) continue;
      const uint32_t at = ts_node_start_byte(c);
      // A "." that begins an expression: no name, call or index before it.
      size_t before = at;
      while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t' || src[before - 1] == '\n')) --before;
      const bool begins = before > 0 && std::string_view("(,:=[{?").find(src[before - 1]) != std::string_view::npos;
      if (is(c, ".") && begins && at + 1 < src.size() && isNameByte(src[at + 1])) {
        size_t colon = at;
        while (colon > 0 && (src[colon - 1] == ' ' || src[colon - 1] == '\t')) --colon;
        size_t label = colon > 0 && src[colon - 1] == ':' ? colon - 1 : colon;
        size_t labelEnd = label;
        while (label > 0 && (src[label - 1] == ' ' || src[label - 1] == '\t')) --label;
        labelEnd = label;
        while (label > 0 && isNameByte(src[label - 1])) --label;
        if (colon > 0 && src[colon - 1] == ':' && label < labelEnd) {
          size_t end = skipSpace(src, shorthandEnd(src, at + 1));
          if (end < src.size() && src[end] == ',') end = skipSpace(src, end + 1);
          bytes.emplace_back(static_cast<uint32_t>(label), static_cast<uint32_t>(end));
        } else {
          bytes.emplace_back(at, at + 1);
        }
      } else if (is(c, "?") && before > 0 && std::string_view("[{,:").find(src[before - 1]) != std::string_view::npos) {
        // A null-aware element (`[Text('x'), ?maybe()]`, `{?key: v}`, Dart
        // 3.8): without its "?" the element reads, and so do its calls.
        bytes.emplace_back(at, at + 1);
      } else if (is(c, "external")) {
        const size_t semicolon = src.find(';', at);
        const size_t paren = src.find_first_of("({=", at);
        if (semicolon != std::string_view::npos && (paren == std::string_view::npos || paren > semicolon)) {
          bytes.emplace_back(at, static_cast<uint32_t>(skipSpace(src, ts_node_end_byte(c))));
        }
      }
    }
    return tsutil::Visit::kDescend;
  });
}

}  // namespace

readBackTree parseReadBack(std::string_view src, std::unordered_map<uint32_t, Names>& carried) {
  readBackTree out;
  out.tree_ = tsutil::ParseContained(dartLanguage(), src, 4, [&](TSNode root, std::vector<TSRange>& ranges) {
    const std::vector<TSRange> annotations = annotationsBeforeRecords(root, src, carried);
    const std::vector<TSRange> typeArguments = typeArgumentsReadAsComparisons(root, src);
    ranges.insert(ranges.end(), annotations.begin(), annotations.end());
    ranges.insert(ranges.end(), typeArguments.begin(), typeArguments.end());
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    shorthandsAndExternalFields(root, src, bytes);
    for (const TSRange& r : tsutil::RangesOfBytes(src, std::move(bytes))) ranges.push_back(r);
  });
  return out;
}

}  // namespace tarvo::dartextractor
