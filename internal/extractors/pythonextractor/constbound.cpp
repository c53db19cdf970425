// Loops over fixed-size iterables: literals, constants, classes, constant
// ranges and locals bound once to a literal.
#include <tree_sitter/api.h>

#include <algorithm>

#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

// Calls that pyConstantIterable looks through: their result is no longer than their first
// argument, so that argument decides whether the size is fixed.
const StringList& pyConstantWrappers() {
  static const StringList list{"sorted", "list", "tuple", "set", "reversed", "enumerate", "iter"};
  return list;
}

// Dictionary methods that pyConstantIterable looks through to the receiver, accepted only when
// called without arguments.
const StringList& pyConstantViews() {
  static const StringList list{"items", "values", "keys"};
  return list;
}

// Each entry holds both the dot and the opening bracket, because pyConstLiteralLocals compares it
// with the text that starts at a dot. Without the bracket ".add" would also match ".address".
const StringList& pyMutatorSuffixes() {
  static const StringList list{".append(", ".extend(", ".insert(",  ".add(",        ".update(",
                               ".pop(",    ".remove(", ".discard(", ".setdefault(", ".clear("};
  return list;
}

namespace {

bool cbIn(const StringList& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool cbLiteral(std::string_view kind) {
  return kind == "set" || kind == "list" || kind == "tuple" || kind == "dictionary";
}

// The bytes an identifier is made of: ASCII letters, digits, "_" and every
// byte of a multi-byte character.
bool cbIdentByte(char c) {
  // A plain char may be signed, and then bytes from 0x80 up would be negative and fail the
  // comparison.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The kinds the literal-locals scan tests at every node of a body.
struct cbScanKindSets {
  tsutil::KindSet assignment, augmented, forBinder, identifier;
};
const cbScanKindSets& cbScanKinds() {
  static const cbScanKindSets k = [] {
    const tsutil::KindTable& t = pyKinds();
    cbScanKindSets s;
    s.assignment = t.Set({"assignment"});
    s.augmented = t.Set({"augmented_assignment"});
    s.forBinder = t.Set({"for_statement", "for_in_clause"});
    s.identifier = t.Set({"identifier"});
    return s;
  }();
  return k;
}

}  // namespace

// At least one capital is needed besides digits and underscores: "MAX_2" passes, "_1" has no
// capital, and "X" is too short.
bool pyConstantStyle(std::string_view name) {
  if (name.size() < 2) return false;
  bool upper = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return upper;
}

// The lower-case letter separates "Color" from "HTTP", which pyConstantStyle accepts instead.
bool pyClassName(std::string_view name) {
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Peels one layer per turn until a name or literal decides. For sorted(COLORS.items()) it goes
// from the sorted call to its first argument, from the items call to its receiver, and ends at
// COLORS, which is true. constLocals may be null, and then lower-case names are never constant.
bool pyConstantIterable(TSNode node, std::string_view src, const StringSet* constLocals) {
  TSNode n = node;
  while (!ts_node_is_null(n)) {
    const std::string_view kind = pyKind(n);
    if (cbLiteral(kind)) return true;
    if (kind == "identifier") {
      const std::string_view name = pyText(n, src);
      if (pyConstantStyle(name) || pyClassName(name)) return true;
      return constLocals != nullptr && constLocals->find(name) != constLocals->end();
    }
    if (kind == "attribute") {
      TSNode attr = pyField(n, "attribute");
      if (ts_node_is_null(attr)) return false;
      const std::string_view name = pyText(attr, src);
      // Only the last part of a dotted name counts, so settings.COLORS is constant whatever
      // settings is.
      return pyConstantStyle(name) || pyClassName(name);
    }
    if (kind == "parenthesized_expression") {
      n = pyFirstNamed(n);
      continue;
    }
    if (kind != "call") return false;
    TSNode function = pyField(n, "function");
    TSNode args = pyField(n, "arguments");
    if (ts_node_is_null(function) || ts_node_is_null(args)) return false;
    const std::string_view fk = pyKind(function);
    if (fk == "attribute") {
      if (!cbIn(pyConstantViews(), pyText(pyField(function, "attribute"), src)) ||
          ts_node_named_child_count(args) != 0) {
        return false;
      }
      n = pyField(function, "object");
      continue;
    }
    if (fk != "identifier") return false;
    const std::string_view callee = pyText(function, src);
    if (callee == "range") return pyConstantRange(args, src);
    if (!cbIn(pyConstantWrappers(), callee)) return false;
    n = tsutil::FirstArgument(args);  // absent without an argument: false
  }
  return false;
}

// Every argument must be an integer literal or a constant-style name: range(0, LIMIT, 2) passes,
// while range(n) and range(0, len(x)) fail. An empty argument list fails too.
bool pyConstantRange(TSNode arguments, std::string_view src) {
  const std::vector<TSNode> args = tsutil::Arguments(arguments);
  if (args.empty()) return false;
  for (TSNode a : args) {
    const std::string_view kind = pyKind(a);
    if (kind == "integer") continue;
    if (kind == "identifier" && pyConstantStyle(pyText(a, src))) continue;
    if (kind == "attribute" && pyConstantStyle(pyText(pyField(a, "attribute"), src))) continue;
    return false;
  }
  return true;
}

// Works in two passes: the tree walk finds names bound exactly once, to a literal, and the text
// scan then drops those that are indexed or changed in place. Both err towards dropping a name,
// since a kept one makes its loop count as fixed in size.
StringSet pyConstLiteralLocals(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return {};
  IntMap counts;
  StringSet candidates;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const cbScanKindSets& k = cbScanKinds();
    const TSSymbol sym = ts_node_symbol(n);
    const bool assignment = k.assignment.Has(sym);
    if (assignment || k.augmented.Has(sym)) {
      TSNode left = pyField(n, "left");
      if (k.identifier.Has(left)) {
        const std::string name(pyText(left, src));
        // Augmented assignments are counted but never make a candidate, so "x = [1]" followed by
        // "x += y" gives x a count of 2 and rules it out.
        ++counts[name];
        if (assignment && cbLiteral(pyKind(pyField(n, "right")))) candidates.insert(name);
      }
    } else if (k.forBinder.Has(sym)) {
      pyLoopScope bound;
      pyBindTargetNames(pyField(n, "left"), src, bound);
      // Adding 2 means a loop target can never end at exactly 1, even when the loop is its only
      // binding.
      for (const std::string& name : bound.vars) counts[name] += 2;
    }
    pyNamedChildren(n, stack);
  }
  StringSet out;
  size_t longest = 0;
  for (const std::string& c : candidates) {
    if (counts[c] != 1) continue;
    out.insert(c);
    // The longest candidate limits how far the text scan walks back, so a long run of identifier
    // bytes costs no more than that per "[" or dot.
    longest = std::max(longest, c.size());
  }
  if (out.empty()) return out;

  // One pass over the body text. A candidate followed by "[" or a mutator
  // suffix anywhere in the text is ruled out, even as the tail of a longer
  // name (other_items.append rules out items). Candidates are made of
  // identifier bytes only, so such an occurrence is a suffix of the run of
  // identifier bytes just before the "[" or ".": only those suffixes need
  // looking up.
  const std::string_view text = pyText(body, src);
  for (size_t p = 0; p < text.size() && !out.empty(); ++p) {
    const char c = text[p];
    if (c != '[' && c != '.') continue;
    if (c == '.') {
      const std::string_view rest = text.substr(p);
      bool mutator = false;
      for (const std::string& suffix : pyMutatorSuffixes()) {
        if (rest.substr(0, suffix.size()) == suffix) {
          mutator = true;
          break;
        }
      }
      if (!mutator) continue;
    }
    // In "items = [1]" a space stands before the bracket, so the run is empty and the binding does
    // not rule out its own name.
    size_t start = p;
    while (start > 0 && p - start < longest && cbIdentByte(text[start - 1])) --start;
    // With only items as a candidate, "other_items.append(" walks back five bytes, and the first
    // suffix looked up is "items", which is erased.
    for (size_t from = start; from < p; ++from) {
      auto it = out.find(text.substr(from, p - from));
      if (it != out.end()) out.erase(it);
    }
  }
  return out;
}

}  // namespace tarvo::pythonextractor
