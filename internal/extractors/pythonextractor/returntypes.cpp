// Local variable, call result and return types.
//
// No flow analysis: a name keeps a type only when every binding the pass can
// see agrees on it, so a receiver typed here is never a guess between two
// classes.
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

std::string_view pyrtTrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A name without a dot comes back whole, so Optional and typing.Optional both end up as Optional
// when the head of a subscript is tested.
std::string_view pyrtLastSeg(std::string_view s) {
  size_t i = s.rfind('.');
  return i == std::string_view::npos ? s : s.substr(i + 1);
}

}  // namespace

// Reduces an annotation to the name of the one class it stands for, or to empty when it names none
// or several. Optional[Optional[X | None]] loses one wrapper per round: Optional[X | None], then X
// | None, then X. The name comes back as written; callers resolve it against imports.
std::string pyValueType(std::string_view annotation) {
  std::string_view t = annotation;
  // Each round peels one Optional[...] or one "X | None"; a loop, so deeply
  // nested annotations cost no stack.
  for (;;) {
    t = pyrtTrimSpace(t);
    while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
    if (t.empty()) return {};
    // The bracket is looked for before the bar, so in Optional[X | None] the bar is not seen until
    // the wrapper is gone.
    size_t open = t.find('[');
    if (open == std::string_view::npos) {
      if (t.find('|') == std::string_view::npos) {
        // The whole text is tested here, not its last segment: Any gives nothing, while typing.Any
        // passes through as a name.
        return pyBuiltinTypes().contains(t) ? std::string() : std::string(t);
      }
      std::string_view only;
      int count = 0;
      size_t start = 0;
      for (;;) {
        size_t bar = t.find('|', start);
        // At the last part bar is npos, and a length of npos makes substr run to the end of the
        // text.
        std::string_view part = pyrtTrimSpace(t.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (!part.empty() && part != "None") {
          only = part;
          ++count;
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
      // User | None leaves one part and goes on; User | Admin leaves two and None alone leaves
      // zero, and both give no type.
      if (count != 1) return {};
      t = only;
      // Another round is needed because the surviving part may still carry a quote: 'User' | None
      // first yields User with its closing quote attached.
      continue;
    }
    // Covers an unclosed bracket such as Manager[User as well as text that goes on after the
    // bracket.
    if (t.back() != ']') return {};
    std::string_view head = pyrtTrimSpace(t.substr(0, open));
    std::string_view last = pyrtLastSeg(head);
    if (last == "Optional") {
      // Drops the head, the opening bracket and the final one. For Optional[X] the size is 11 and
      // open is 8, so one character is taken from position 9.
      t = t.substr(open + 1, t.size() - open - 2);
      continue;
    }
    // For a container the annotation names the container, not the receiver's class, so list[User]
    // must not become User. Testing the last segment catches qualified spellings too.
    if (pyBuiltinTypes().contains(last)) return {};
    return std::string(head);
  }
}

std::string pyReturnAnnotation(TSNode function, std::string_view src) {
  std::string_view t = pyrtTrimSpace(pyText(pyField(function, "return_type"), src));
  if (t.starts_with("->")) t = pyrtTrimSpace(t.substr(2));
  return std::string(t);
}

TSNode pyDefinition(TSNode node) {
  if (pyKind(node) == "decorated_definition") return pyField(node, "definition");
  return node;
}

// Keeps the names as written, since callResultType resolves them when a call is looked up. When
// two definitions share a name, a later one with a usable annotation replaces the earlier.
StringMap collectFuncReturnAnnotations(TSNode module, std::string_view src) {
  StringMap out;
  for (TSNode stmt : tsutil::NamedChildren(module)) {
    TSNode def = pyDefinition(stmt);
    if (pyKind(def) != "function_definition") continue;
    std::string t = pyValueType(pyReturnAnnotation(def, src));
    std::string name = pyFuncName(def, src);
    if (!t.empty() && !name.empty()) out[name] = t;
  }
  return out;
}

// Unlike the module-level map, this one holds resolved names, so callResultType can return an
// entry as it is.
StringMap collectMethodReturnTypes(TSNode body, std::string_view src, const StringMap& imports,
                                   std::string_view modPath) {
  StringMap out;
  for (TSNode stmt : tsutil::NamedChildren(body)) {
    TSNode def = pyDefinition(stmt);
    if (pyKind(def) != "function_definition") continue;
    std::string t = pyValueType(pyReturnAnnotation(def, src));
    if (t.empty()) continue;
    std::string q = resolveTypeNamePy(t, modPath, &imports);
    std::string name = pyFuncName(def, src);
    if (!q.empty() && !name.empty()) out[name] = q;
  }
  return out;
}

// Strips parentheses and await in whatever order they nest: (await self.repo) becomes self.repo. A
// wrapper with no named child is returned itself, so a non-null input never turns into a null
// node.
TSNode pyUnwrapValue(TSNode node) {
  for (;;) {
    std::string_view k = pyKind(node);
    if (k != "parenthesized_expression" && k != "await") return node;
    TSNode inner = ts_node_named_child(node, 0);
    if (ts_node_is_null(inner)) return node;
    node = inner;
  }
}

// Knows two call shapes: a method called on self, looked up in the innermost class, and a plain
// name, looked up among the module's annotated functions. Other callees give an empty type.
std::string pyWalker::callResultType(TSNode node) const {
  node = pyUnwrapValue(node);
  if (pyKind(node) != "call") return {};
  TSNode fn = pyField(node, "function");
  std::string_view k = pyKind(fn);
  if (k == "attribute") {
    std::string attr = selfAttrName(fn, src);
    // The emptiness test must come before back(), which is undefined on an empty vector; outside a
    // class there is no entry to read.
    if (attr.empty() || methodReturnTypes.empty()) return {};
    const StringMap& m = methodReturnTypes.back();
    auto it = m.find(attr);
    return it == m.end() ? std::string() : it->second;
  }
  if (k == "identifier") {
    std::string_view name = text(fn);
    // A parameter or local of the same name hides the module function, whose annotation would then
    // describe a different callee.
    if (localBound && localBound->contains(name)) return {};
    auto it = funcReturns.find(name);
    if (it == funcReturns.end()) return {};
    return resolveTypeNamePy(it->second, modPath, &imports);
  }
  return {};
}

std::string pyWalker::valueType(TSNode node) const {
  node = pyUnwrapValue(node);
  if (pyKind(node) == "call") return callResultType(node);
  return selfAttrType(node);
}

namespace {

// The kinds the local-type inference tests at every node of a body.
struct rtInferKindSets {
  tsutil::KindSet withItem, asPattern, assignment, forStmt, namedExpr, augmented, identifier, notEntered;
};
// Built on the first call and shared afterwards, so the kind names are looked up once and not for
// each function body.
const rtInferKindSets& rtInferKinds() {
  static const rtInferKindSets k = [] {
    const tsutil::KindTable& t = pyKinds();
    rtInferKindSets s;
    s.withItem = t.Set({"with_item"});
    s.asPattern = t.Set({"as_pattern"});
    s.assignment = t.Set({"assignment"});
    s.forStmt = t.Set({"for_statement"});
    s.namedExpr = t.Set({"named_expression"});
    s.augmented = t.Set({"augmented_assignment"});
    s.identifier = t.Set({"identifier"});
    s.notEntered = t.Set({"lambda", "class_definition", "function_definition"});
    return s;
  }();
  return k;
}

}  // namespace

// Gathers candidate types and disqualified names over the whole body before publishing, because a
// binding near the end can still rule out a type found at the start.
void pyWalker::inferLocalTypes(TSNode body) {
  const rtInferKindSets& kinds = rtInferKinds();
  StringMap found;
  StringSet ambiguous;
  auto bind = [&](TSNode target, TSNode value) {
    if (kinds.identifier.Has(target)) {
      std::string name(text(target));
      std::string t = ts_node_is_null(value) ? std::string() : valueType(value);
      auto it = found.find(name);
      // One untyped or differing binding disqualifies the name for good. After d = make_widget()
      // and d = self.build(), found still holds the first type, but ambiguous keeps it from being
      // published.
      if (!t.empty() && (it == found.end() || it->second == t)) {
        found[name] = t;
      } else {
        ambiguous.insert(name);
      }
      return;
    }
    // Targets such as x, y are not matched to the parts of the value, so each name collected from
    // them is disqualified.
    StringSet names;
    pyBindTargets(target, src, names);
    ambiguous.insert(names.begin(), names.end());
  };
  TSNode none{};
  std::vector<TSNode> stack;
  std::vector<TSNode> named;
  if (!ts_node_is_null(body)) stack.push_back(body);
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    const TSSymbol k = ts_node_symbol(node);
    if (kinds.withItem.Has(k)) {
      TSNode value = pyField(node, "value");
      TSNode alias = pyField(value, "alias");
      if (kinds.asPattern.Has(value) && !ts_node_is_null(alias)) {
        // The alias gets the type of the context expression: in with self.build() as w, w takes
        // the return type of build.
        bind(ts_node_named_child(alias, 0), ts_node_named_child(value, 0));
      }
    } else if (kinds.assignment.Has(k)) {
      if (ts_node_is_null(pyField(node, "type"))) bind(pyField(node, "left"), pyField(node, "right"));
    } else if (kinds.forStmt.Has(k)) {
      // The null value makes bind treat the loop variable as untyped, which also cancels a typed
      // assignment to the same name elsewhere in the body.
      bind(pyField(node, "left"), none);
    } else if (kinds.namedExpr.Has(k)) {
      bind(pyField(node, "name"), pyField(node, "value"));
    } else if (kinds.augmented.Has(k)) {
      bind(pyField(node, "left"), none);
    }
    if (ts_node_child_count(node) == 0) continue;
    named.clear();
    tsutil::ForEachChild(node, [&](TSNode c) {
      // Nested functions, lambdas and classes have scopes of their own, so their bindings must not
      // affect this function's names.
      if (ts_node_is_named(c) && !kinds.notEntered.Has(c)) named.push_back(c);
    });
    // Pushed in reverse so the first child is popped first and the body is visited in source
    // order.
    stack.insert(stack.end(), named.rbegin(), named.rend());
  }
  if (!localTypes) localTypes.emplace();
  for (const auto& [name, t] : found) {
    if (ambiguous.contains(name)) continue;
    localTypes->emplace(name, t);  // an entry already placed stays
  }
}

StringMap collectGlobalTypes(TSNode module, std::string_view src, std::string_view modPath,
                             const StringMap& imports) {
  StringMap found;
  StringSet ambiguous;
  for (TSNode stmt : tsutil::NamedChildren(module)) {
    if (pyKind(stmt) != "expression_statement") continue;
    TSNode assign = ts_node_named_child(stmt, 0);
    if (pyKind(assign) != "assignment") continue;
    TSNode left = pyField(assign, "left");
    if (pyKind(left) != "identifier") continue;
    std::string name(pyText(left, src));
    std::string t;
    TSNode type = pyField(assign, "type");
    TSNode right = pyField(assign, "right");
    // An annotation takes precedence over the value, so typed: Optional[Session] = None is still a
    // Session.
    if (!ts_node_is_null(type)) {
      t = pyValueType(pyText(type, src));
      if (!t.empty()) t = resolveTypeNamePy(t, modPath, &imports);
    } else if (pyKind(right) == "call") {
      TSNode fn = pyField(right, "function");
      std::string_view callee = pyText(fn, src);
      // A capitalized callee that is not a builtin is taken for a constructor. Calls such as
      // make_client() or ValueError() leave t empty, which disqualifies the name below.
      if (pyKind(fn) == "identifier" && pyCapitalized(callee) && !pyBuiltins().contains(callee)) {
        t = resolveTypeNamePy(callee, modPath, &imports);
      }
    }
    auto it = found.find(name);
    // An untyped assignment counts as a conflict too: other = Client() followed by other = None
    // publishes nothing.
    if (t.empty() || (it != found.end() && it->second != t)) {
      ambiguous.insert(name);
    } else {
      found[name] = t;
    }
  }
  StringMap out;
  std::string_view pkg;
  bool isPkg = modPath.ends_with("/__init__");
  if (isPkg) pkg = modPath.substr(0, modPath.size() - std::string_view("/__init__").size());
  for (const auto& [name, t] : found) {
    if (ambiguous.contains(name)) continue;
    out[std::string(modPath) + "." + name] = t;
    // Importers name a package without its __init__, so pkg/__init__ also publishes client as
    // pkg.client.
    if (isPkg) out[std::string(pkg) + "." + name] = t;
  }
  return out;
}

}  // namespace tarvo::pythonextractor
