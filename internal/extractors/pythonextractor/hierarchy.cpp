// Element roots (an iterable derived from a name an enclosing loop or the
// function's parameters bind) and the parameter scope.
#include <tree_sitter/api.h>

#include <algorithm>

#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

const StringList& pyElementWrappers() {
  static const StringList list{"enumerate", "sorted", "reversed", "list", "tuple", "set", "iter"};
  return list;
}

const StringList& pyElementMethods() {
  static const StringList list{"items", "values", "keys", "filter", "exclude", "order_by", "all"};
  return list;
}

namespace {

bool hierIn(const StringList& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool hierBound(const std::vector<pyLoopScope>& scopes, std::string_view name) {
  if (name.empty()) return false;
  for (const pyLoopScope& s : scopes) {
    if (s.amortizes && s.vars.find(name) != s.vars.end()) return true;
  }
  return false;
}

// What to do with the root found below a chain link once it is known.
struct hierFrame {
  enum Kind : uint8_t {
    kSubscript,  // empty root: fall back to a bound subscript identifier
    kMethod,     // a method call on the root
  } kind;
  std::string fallback;  // kSubscript: the bound subscript identifier
  bool keep = false;     // kMethod: a found root stands
  TSNode getArg{};       // kMethod: with no root, the argument of .get() to try
};

}  // namespace

std::string pyElementRoot(TSNode node, std::string_view src, const std::vector<pyLoopScope>& scopes) {
  if (scopes.empty()) return {};
  // The chain is followed link by link; links whose answer depends on what
  // lies below leave a frame that is applied once the root below is known.
  std::vector<hierFrame> frames;
  TSNode n = node;
  for (;;) {
    std::string root;
    bool descend = true;
    while (descend) {
      descend = false;
      if (ts_node_is_null(n)) break;
      const std::string_view kind = pyKind(n);
      if (kind == "identifier") {
        if (hierBound(scopes, pyText(n, src))) root = std::string(pyText(n, src));
      } else if (kind == "attribute") {
        n = pyField(n, "object");
        descend = true;
      } else if (kind == "subscript") {
        TSNode sub = pyField(n, "subscript");
        hierFrame f{hierFrame::kSubscript, {}, false, {}};
        if (pyKind(sub) == "identifier" && hierBound(scopes, pyText(sub, src)))
          f.fallback = std::string(pyText(sub, src));
        frames.push_back(std::move(f));
        n = pyField(n, "value");
        descend = true;
      } else if (kind == "await" || kind == "parenthesized_expression") {
        n = pyFirstNamed(n);
        descend = true;
      } else if (kind == "boolean_operator") {
        if (pyText(pyField(n, "operator"), src) == "or") {
          n = pyField(n, "left");
          descend = true;
        }
      } else if (kind == "call") {
        TSNode function = pyField(n, "function");
        TSNode args = pyField(n, "arguments");
        TSNode first = tsutil::FirstArgument(args);
        const std::string_view fk = pyKind(function);
        if (fk == "attribute") {
          const std::string_view attr = pyText(pyField(function, "attribute"), src);
          hierFrame f{hierFrame::kMethod, {}, false, {}};
          f.keep = ts_node_is_null(first) || hierIn(pyElementMethods(), attr);
          if (attr == "get") f.getArg = first;
          frames.push_back(std::move(f));
          n = pyField(function, "object");
          descend = true;
        } else if (fk == "identifier" && hierIn(pyElementWrappers(), pyText(function, src))) {
          n = first;
          descend = true;
        }
      }
    }
    // Apply the frames from the innermost link outwards.
    TSNode next{};
    bool again = false;
    while (!frames.empty()) {
      hierFrame f = std::move(frames.back());
      frames.pop_back();
      if (f.kind == hierFrame::kSubscript) {
        if (root.empty()) root = f.fallback;
        continue;
      }
      if (!root.empty()) {
        if (!f.keep) root.clear();
        continue;
      }
      if (!ts_node_is_null(f.getArg)) {
        // The root of the call is the root of the argument, seen by the
        // links outside this one.
        next = f.getArg;
        again = true;
        break;
      }
    }
    if (!again) return root;
    n = next;
  }
}

void pyBindTargetNames(TSNode target, std::string_view src, pyLoopScope& scope) {
  std::vector<TSNode> stack{target};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const std::string_view kind = pyKind(n);
    if (kind == "call" || kind == "attribute" || kind == "subscript") continue;
    if (kind == "identifier") {
      const std::string_view name = pyText(n, src);
      if (!name.empty() && name != "_") scope.vars.emplace(name);
      continue;
    }
    const size_t from = stack.size();
    pyNamedChildren(n, stack);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  }
}

std::pair<pyLoopScope, IntMap> pyParamScope(TSNode parameters, std::string_view src) {
  pyLoopScope scope;
  scope.amortizes = true;
  IntMap positions;
  std::vector<TSNode> children;
  pyNamedChildren(parameters, children);
  int counter = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    TSNode child = children[i];
    const std::string_view kind = pyKind(child);
    std::string_view name;
    if (kind == "identifier") {
      name = pyText(child, src);
    } else if (kind == "typed_parameter") {
      TSNode first = pyFirstNamed(child);
      if (pyKind(first) == "identifier") name = pyText(first, src);
    } else if (kind == "default_parameter" || kind == "typed_default_parameter") {
      name = pyText(pyField(child, "name"), src);
    }
    if (name.empty()) {
      ++counter;
      continue;
    }
    if (i == 0 && (name == "self" || name == "cls")) {
      scope.vars.emplace(name);
      positions[std::string(name)] = -1;
      continue;
    }
    positions[std::string(name)] = counter++;
    if (name != "_") scope.vars.emplace(name);
  }
  return {std::move(scope), std::move(positions)};
}

}  // namespace tarvo::pythonextractor
