// Attribute types of self, from a class's methods.
//
// An attribute that two methods type differently has no type: a call through
// it could reach either class.
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// Trims ASCII whitespace from both ends by narrowing the view. The result points into the caller's
// text, so it must not outlive it.
std::string_view pysaTrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Skips spaces, line continuations and comments.
size_t pysaSkipGap(std::string_view s, size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    // A backslash counts as gap wherever it stands, not just before a newline. Being lenient here
    // is harmless, because the tree walk still decides what is an assignment.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\\') {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else {
      break;
    }
  }
  return i;
}

// Bytes from 0x80 up belong to UTF-8 names outside ASCII. The cast is needed because plain char
// may be signed, and such bytes would then compare as negative.
bool pysaIdentByte(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the text may assign an attribute of self: somewhere "self", a
// ".", a name and then "=" or ":" (an annotation), with only spaces,
// continuations or comments between. Text without one assigns none, so
// its tree need not be walked.
bool pysaMayAssignSelf(std::string_view s) {
  // The search also hits "self" inside longer names such as "myself", which costs at most a
  // needless walk. Restarting at at + 1 lets a failed hit be followed by a later one.
  for (size_t at = s.find("self"); at != std::string_view::npos; at = s.find("self", at + 1)) {
    size_t i = pysaSkipGap(s, at + 4);
    if (i >= s.size() || s[i] != '.') continue;
    i = pysaSkipGap(s, i + 1);
    const size_t name = i;
    while (i < s.size() && pysaIdentByte(s[i])) ++i;
    if (i == name) continue;
    i = pysaSkipGap(s, i);
    // A comparison such as self.x == 1 passes too, since one "=" is enough. The answer may be a
    // false yes, which collectSelfAssignments sorts out by node kind.
    if (i < s.size() && (s[i] == '=' || s[i] == ':')) return true;
  }
  return false;
}

}  // namespace

// Accepts exactly one level below self: self.a gives "a", while self.a.b gives an empty string
// because its object is itself an attribute.
std::string selfAttrName(TSNode node, std::string_view src) {
  if (pyKind(node) != "attribute") return {};
  TSNode object = pyField(node, "object");
  TSNode attr = pyField(node, "attribute");
  if (pyKind(object) != "identifier" || pyText(object, src) != "self" || ts_node_is_null(attr)) return {};
  return std::string(pyText(attr, src));
}

bool isPropertyDecorated(const StringList& decorators) {
  for (const auto& d : decorators) {
    std::string_view t = pysaTrimSpace(d);
    if (t.starts_with("@")) t.remove_prefix(1);
    // The arguments must go before the last dot is sought, or a dot inside them would be taken.
    // "@functools.cached_property" becomes "cached_property" and matches; "@x.setter" becomes
    // "setter" and does not.
    t = t.substr(0, t.find('('));
    size_t dot = t.rfind('.');
    std::string_view last = dot == std::string_view::npos ? t : t.substr(dot + 1);
    if (last == "property" || last == "cached_property") return true;
  }
  return false;
}

// Walks the tree with an explicit stack, so deep nesting does not use up the call stack. A type
// comes from the annotation, else from a call to a capitalized name, else from a parameter passed
// straight through; other values record nothing.
void collectSelfAssignments(TSNode node, std::string_view src, const StringMap& imports, std::string_view modPath,
                            const StringMap& paramTypes,
                            const std::function<void(std::string_view, std::string_view)>& record) {
  std::vector<TSNode> stack;
  if (!ts_node_is_null(node) && pysaMayAssignSelf(pyText(node, src))) stack.push_back(node);
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    if (pyKind(cur) == "assignment") {
      std::string attr = selfAttrName(pyField(cur, "left"), src);
      if (attr.empty()) continue;
      TSNode type = pyField(cur, "type");
      TSNode right = pyField(cur, "right");
      // The annotation wins over the value: self.x: Base = Derived() records Base.
      if (!ts_node_is_null(type)) {
        record(attr, resolveTypeNamePy(pyText(type, src), modPath, &imports));
      } else if (pyKind(right) == "call") {
        TSNode fn = pyField(right, "function");
        std::string_view callee = pyText(fn, src);
        // self.error = ValueError() names no class of the repository.
        if (pyKind(fn) == "identifier" && pyCapitalized(callee) && !pyBuiltins().contains(callee)) {
          record(attr, resolveTypeNamePy(callee, modPath, &imports));
        }
      } else if (pyKind(right) == "identifier") {
        auto it = paramTypes.find(pyText(right, src));
        // A name without a known parameter type is reported with an empty type, which the recorder
        // in collectSelfAttrTypes ignores.
        record(attr, it == paramTypes.end() ? std::string_view() : std::string_view(it->second));
      }
      continue;
    }
    const std::vector<TSNode> named = tsutil::NamedChildren(cur);
    // Pushed in reverse so that nodes pop in source order.
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
      std::string_view ck = pyKind(*it);
      // Nested functions, lambdas and classes have their own scope, where self may be another
      // object. Only children are tested, so the node passed in is always entered.
      if (ck == "lambda" || ck == "class_definition" || ck == "function_definition") continue;
      stack.push_back(*it);
    }
  }
}

StringMap collectSelfAttrTypes(TSNode body, std::string_view src, const StringMap& imports,
                               std::string_view modPath) {
  StringMap out;
  // Names already seen with two types. Without this set, the types A, B, A would store A, erase
  // it, then store it again.
  StringSet ambiguous;
  auto record = [&](std::string_view name, std::string_view type) {
    if (name.empty() || type.empty() || ambiguous.contains(name)) return;
    auto it = out.find(name);
    if (it != out.end() && it->second != type) {
      ambiguous.emplace(name);
      out.erase(it);
      return;
    }
    out[std::string(name)] = std::string(type);
  };
  for (TSNode child : tsutil::NamedChildren(body)) {
    std::string_view k = pyKind(child);
    StringList decorators;
    if (k == "decorated_definition") {
      for (TSNode d : tsutil::NamedChildren(child)) {
        if (pyKind(d) == "decorator") decorators.emplace_back(pyText(d, src));
      }
      // From here a decorated method is handled like a plain one, with its decorators already
      // gathered.
      child = pyField(child, "definition");
      if (ts_node_is_null(child)) continue;
      k = pyKind(child);
    }
    if (k == "function_definition") {
      // Reading a property yields what its getter returns, so the return annotation is the
      // attribute's type. The getter's body is not searched for assignments.
      if (isPropertyDecorated(decorators)) {
        std::string name = pyFuncName(child, src);
        std::string type = resolveTypeNamePy(pyText(pyField(child, "return_type"), src), modPath, &imports);
        record(name, type);
      } else {
        // Built anew for each method, so equal parameter names in two methods keep their own
        // types.
        StringMap params = collectParamTypes(pyField(child, "parameters"), src, &imports, modPath);
        collectSelfAssignments(pyField(child, "body"), src, imports, modPath, params, record);
      }
    } else if (k == "expression_statement") {
      TSNode assign = ts_node_named_child(child, 0);
      if (pyKind(assign) != "assignment") continue;
      TSNode left = pyField(assign, "left");
      TSNode type = pyField(assign, "type");
      // A class-level line counts only when annotated: x: Foo is recorded, x = Foo() is not. It
      // shares the recorder with the methods, so a conflicting type there drops the attribute.
      if (pyKind(left) != "identifier" || ts_node_is_null(type)) continue;
      record(pyText(left, src), resolveTypeNamePy(pyText(type, src), modPath, &imports));
    }
  }
  return out;
}

// Looks only in the last entry of selfAttrTypes. An empty result covers a node that is not
// self.name as well as an attribute with no type or with conflicting ones.
std::string pyWalker::selfAttrType(TSNode node) const {
  if (selfAttrTypes.empty()) return {};
  std::string attr = selfAttrName(node, src);
  if (attr.empty()) return {};
  const StringMap& m = selfAttrTypes.back();
  auto it = m.find(attr);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace tarvo::pythonextractor
