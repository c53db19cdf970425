// utoipa routes: one route fact per method of every `#[utoipa::path(...)]`
// attribute, named by its path (under its context path) and handled by the
// function it annotates.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"

namespace tarvo::rustextractor {

namespace {

bool isUtoipaVerb(std::string_view s) {
  static const std::string_view verbs[] = {"get", "post", "put", "delete", "patch", "head", "options", "trace"};
  return std::find(std::begin(verbs), std::end(verbs), s) != std::end(verbs);
}

// Compares the path with its spaces removed, so `utoipa :: path` matches too. It must be a scoped
// identifier: a bare `#[path(...)]` is not taken for a route.
bool isUtoipaPathAttribute(TSNode item, std::string_view src) {
  const TSNode first = firstNamedChild(findChildByKind(item, rustK().attribute));
  return rustK().scoped_identifier.Has(first) && withoutSpaces(rustText(first, src)) == "utoipa::path";
}

struct utoipaArgs {
  std::vector<std::string> methods;
  std::string path;
  bool ok = false;
};

// Scans only the direct children of the token tree, so names inside nested groups such as
// `responses(...)` are not mistaken for verbs or keys. `ok` stays false unless a non-empty `path`
// was read; the methods may still be empty, which the caller has to check.
utoipaArgs parseUtoipaAttribute(TSNode tt, std::string_view src) {
  const rustKindSets& K = rustK();
  utoipaArgs out;
  auto addMethod = [&](std::string_view verb) {
    // Keeps the order of first appearance and drops repeats, so `get, method(get, post)` gives get
    // and post once each.
    if (isUtoipaVerb(verb) && std::find(out.methods.begin(), out.methods.end(), verb) == out.methods.end()) {
      out.methods.emplace_back(verb);
    }
  };
  const std::vector<TSNode> c = tsutil::Children(tt);
  bool hasPath = false;
  std::string contextPath;
  for (size_t i = 0; i < c.size(); ++i) {
    if (!K.identifier.Has(c[i])) continue;
    const std::string_view id = rustText(c[i], src);
    if (id == "method" && i + 1 < c.size() && K.token_tree.Has(c[i + 1])) {
      for (const TSNode m : tsutil::Children(c[i + 1])) {
        if (K.identifier.Has(m)) addMethod(rustText(m, src));
      }
      continue;
    }
    // The bound covers the value at i + 2. A name followed by `=` is a key and never reaches the
    // verb check below.
    if (i + 2 < c.size() && K.eq.Has(c[i + 1])) {
      bool found = false;
      if (id == "path") {
        out.path = stringLiteralValue(c[i + 2], src, &found);
        hasPath = true;
      } else if (id == "context_path") {
        contextPath = stringLiteralValue(c[i + 2], src, &found);
      }
      continue;
    }
    addMethod(id);
  }
  if (!hasPath || out.path.empty()) return out;
  // Joined only after the scan, because `context_path` may be written before or after `path`.
  if (!contextPath.empty()) out.path = facts::JoinRoutePath(contextPath, out.path);
  out.ok = true;
  return out;
}

// `attr` is the attribute and `item` the sibling it precedes. `method(get, post)` gives two facts
// with the same name and line, GET and POST, both placed at the attribute rather than at the
// function. An item that is not a function still gets its routes, but without a handler.
void utoipaRouteFacts(TSNode attr, TSNode item, std::string_view src, std::string_view relFile, std::string_view dir,
                      FactVec& out) {
  const rustKindSets& K = rustK();
  const TSNode tt = findChildByKind(findChildByKind(attr, K.attribute), K.token_tree);
  if (ts_node_is_null(tt)) return;
  const utoipaArgs args = parseUtoipaAttribute(tt, src);
  if (!args.ok || args.methods.empty()) return;
  std::string handler;
  if (K.function_item.Has(item)) handler = std::string(rustText(rustField(item, rustF().name), src));
  const rustTexts& T = rustT();
  for (const std::string& m : args.methods) {
    facts::Fact f;
    f.kind = T.route;
    f.name = base::Str(args.path);
    f.file = base::Str(relFile);
    f.line = rustLine(attr);
    setProp(f, T.method, base::Value(base::ascii_upper(m)));
    setProp(f, T.framework, T.utoipa);
    setProp(f, T.language, T.rust);
    if (!handler.empty()) setProp(f, T.handler, base::Value(handler));
    f.AddRelation(T.declares, base::Str(dir));
    out.push_back(std::move(f));
  }
}

}  // namespace

FactVec extractUtoipaRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  const rustKindSets& K = rustK();
  FactVec out;
  // An explicit stack of the nodes still to visit, each with the utoipa
  // attribute that precedes it among its siblings.
  struct visit {
    TSNode node;
    TSNode pending;
  };
  std::vector<visit> stack{{root, TSNode{}}};
  std::vector<visit> children;
  while (!stack.empty()) {
    // Copied, since the pop below ends the life of the stack's element.
    const visit v = stack.back();
    stack.pop_back();
    if (!ts_node_is_null(v.pending)) utoipaRouteFacts(v.pending, v.node, src, relFile, dir, out);
    children.clear();
    TSNode pending{};
    bool test = false;
    for (const TSNode c : tsutil::Children(v.node)) {
      if (K.attribute_item.Has(c)) {
        const rustAttribute a = parseRustAttribute(c, src);
        if (a.ok && a.path == "cfg" && !ts_node_is_null(a.tokenTree) && containsRustIdentifier(a.tokenTree, "test", src)) {
          test = true;
        }
        if (isUtoipaPathAttribute(c, src)) pending = c;
        // Leaves `pending` and `test` set, so they survive further attributes until the item
        // itself is reached; attributes are not descended into.
        continue;
      }
      // Leaving the module off the stack skips its whole subtree.
      if (!(K.mod_item.Has(c) && test)) children.push_back({c, pending});
      // Both flags belong to one item only; without the reset, later siblings would inherit its
      // route or be dropped as tests.
      pending = TSNode{};
      test = false;
    }
    // Pushed in reverse so that the first child is popped first and the facts come out in source
    // order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace tarvo::rustextractor
