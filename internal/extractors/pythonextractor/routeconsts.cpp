// String constants that route paths and router prefixes are built from, and
// their resolution across files.
#include <tree_sitter/api.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {

namespace {

// Deeper chains of constants than this are taken for cycles.
constexpr int kRconstMaxDepth = 8;

bool rconstWalkedKind(std::string_view k) {
  return k == "block" || k == "if_statement" || k == "elif_clause" || k == "else_clause" || k == "try_statement" ||
         k == "except_clause" || k == "finally_clause" || k == "expression_statement";
}

bool rconstValueKind(std::string_view k) {
  return k == "string" || k == "attribute" || k == "identifier" || k == "binary_operator" ||
         k == "concatenated_string" || k == "parenthesized_expression";
}

// The text before the last ".", or empty when there is none.
std::string_view rconstOwner(std::string_view key) {
  size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : key.substr(0, dot);
}

// A top-level statement as the instance pass sees it: an expression
// statement holding one expression stands for that expression.
TSNode rconstUnwrapStatement(TSNode n) {
  if (pyKind(n) == "expression_statement" && ts_node_named_child_count(n) == 1) return ts_node_named_child(n, 0);
  return n;
}

}  // namespace

std::vector<pyConst> collectConsts(TSNode root, std::string_view src, std::string_view modPath,
                                   const StringMap& imports) {
  std::vector<pyConst> out;
  if (ts_node_is_null(root)) return out;
  const std::string mod(modPath);

  // First pass. Each frame is a node to classify with the class scope it sits
  // in; children go on in reverse so they come off in source order.
  struct frame {
    TSNode node;
    std::string scope;
  };
  std::vector<frame> stack;
  auto pushChildren = [&stack](TSNode n, const std::string& scope) {
    tsutil::PushChildren(stack, n, [&scope](TSNode c) { return frame{c, scope}; });
  };
  pushChildren(root, "");
  while (!stack.empty()) {
    frame f = std::move(stack.back());
    stack.pop_back();
    std::string_view k = pyKind(f.node);
    if (rconstWalkedKind(k)) {
      pushChildren(f.node, f.scope);
      continue;
    }
    if (k == "class_definition") {
      TSNode name = pyField(f.node, "name");
      TSNode body = pyField(f.node, "body");
      if (ts_node_is_null(name) || ts_node_is_null(body)) continue;
      stack.push_back({body, f.scope + std::string(pyText(name, src)) + "."});
      continue;
    }
    if (k != "assignment") continue;  // functions, decorated definitions, loops, with, ...
    TSNode left = pyField(f.node, "left");
    TSNode right = pyField(f.node, "right");
    if (pyKind(left) != "identifier" || !rconstValueKind(pyKind(right))) continue;
    const std::string& scope = f.scope;
    pyRefKeyFn refKey = [&](std::string_view ref) -> std::string {
      // A bare name in a class body is a sibling attribute unless an import
      // binds it.
      if (!scope.empty() && ref.find('.') == std::string_view::npos && !imports.contains(ref)) {
        return mod + "." + scope + std::string(ref);
      }
      return constRefKey(ref, modPath, imports);
    };
    auto [parts, ok] = pathTemplate(right, src, refKey);
    if (!ok) continue;
    out.push_back({mod + "." + scope + std::string(pyText(left, src)), std::move(parts)});
  }

  // Second pass: module-level instances of the file's classes expose the
  // classes' constants under the instance name.
  const size_t firstPass = out.size();
  const std::string modDot = mod + ".";
  std::map<std::string, std::vector<size_t>, std::less<>> byOwner;
  for (size_t i = 0; i < firstPass; ++i) {
    std::string_view owner = rconstOwner(out[i].key);
    if (owner.starts_with(modDot)) byOwner[std::string(owner)].push_back(i);
  }
  if (byOwner.empty()) return out;
  for (TSNode stmt : tsutil::Children(root)) {
    TSNode n = rconstUnwrapStatement(stmt);
    if (pyKind(n) != "assignment") continue;
    TSNode left = pyField(n, "left");
    TSNode right = pyField(n, "right");
    if (pyKind(left) != "identifier" || pyKind(right) != "call") continue;
    TSNode fn = pyField(right, "function");
    if (pyKind(fn) != "identifier") continue;
    const std::string owner = modDot + std::string(pyText(fn, src));
    auto it = byOwner.find(owner);
    if (it == byOwner.end()) continue;
    const std::string instance = modDot + std::string(pyText(left, src));
    for (size_t idx : it->second) {
      // out grows in this loop: copy what the new entry needs first.
      std::string key = instance + out[idx].key.substr(owner.size());
      pyPathTemplate parts = out[idx].parts;
      out.push_back({std::move(key), std::move(parts)});
    }
  }
  return out;
}

constResolver::constResolver(const std::vector<pyRouterTopology>& topos, const StringSet& modules,
                             const StringSet& pkgDirs, const reexportIndex& reexports)
    : ownFileIdx_(buildSuffixIndex(modules, pkgDirs)), ownTopPkgs_(importableRoots(modules, pkgDirs)),
      fileIdx_(&*ownFileIdx_), topPkgs_(&*ownTopPkgs_), reexports_(&reexports) {
  load(topos);
}

constResolver::constResolver(const std::vector<pyRouterTopology>& topos, const pyTargetIndexes& targets)
    : fileIdx_(&targets.modIndex), topPkgs_(&targets.roots), reexports_(&targets.reexports) {
  load(topos);
}

void constResolver::load(const std::vector<pyRouterTopology>& topos) {
  auto store = [this](std::string key, const pyConst& c, const std::string& dir) {
    if (consts_.contains(key)) return;  // the first definition wins
    keys_.insert(key);
    consts_.emplace(std::move(key), constDef{c.parts, dir});
  };
  for (const pyRouterTopology& t : topos) {
    const std::string dir = pyDirOf(t.relFile);
    for (const pyConst& c : t.consts) {
      store(c.key, c, dir);
      // A relative import of a package names its __init__ constants without
      // the "/__init__".
      std::string_view owner = rconstOwner(c.key);
      constexpr std::string_view kInit = "/__init__";
      if (owner.ends_with(kInit)) {
        std::string alias(owner.substr(0, owner.size() - kInit.size()));
        alias += c.key.substr(owner.size());
        store(std::move(alias), c, dir);
      }
    }
  }
}

const constDef* constResolver::lookup(std::string_view key, std::string_view dir) const {
  auto hit = consts_.find(std::string(key));
  if (hit != consts_.end()) return &hit->second;
  // Local names and relative imports carry a "/" and are only looked up as
  // written.
  if (!isDottedCallTarget(key)) return nullptr;
  std::vector<std::string> cands{std::string(key)};
  size_t last = key.rfind('.');
  if (last != 0) {
    // A package's __init__ constants through the package's dotted name.
    cands.push_back(std::string(key.substr(0, last)) + ".__init__." + std::string(key.substr(last + 1)));
  }
  for (const std::string& cand : cands) {
    auto [target, ok] = resolveDottedTarget(cand, *fileIdx_, *topPkgs_, dir, *reexports_, keys_);
    if (!ok) continue;
    auto it = consts_.find(target);
    if (it != consts_.end()) return &it->second;
  }
  return nullptr;
}

std::pair<std::string, bool> constResolver::renderDepth(const pyPathTemplate& parts, std::string_view dir,
                                                        int depth) {
  if (depth > kRconstMaxDepth) return {"", false};
  std::string out;
  for (const pyPathPart& p : parts) {
    if (p.ref.empty()) {
      out += p.lit;
      continue;
    }
    std::string memoKey(dir);
    memoKey += '\0';
    memoKey += p.ref;
    if (auto m = memo_.find(memoKey); m != memo_.end()) {
      out += m->second;
      continue;
    }
    if (failed_.contains(memoKey)) return {"", false};
    const constDef* def = lookup(p.ref, dir);
    if (def == nullptr) {
      failed_.insert(std::move(memoKey));
      return {"", false};
    }
    auto [text, ok] = renderDepth(def->parts, def->dir, depth + 1);
    if (!ok) {
      failed_.insert(std::move(memoKey));
      return {"", false};
    }
    out += text;
    memo_.emplace(std::move(memoKey), std::move(text));
  }
  return {out, true};
}

std::pair<std::string, bool> constResolver::renderPath(const pyPathTemplate& parts, std::string_view dir) {
  auto [text, ok] = renderDepth(parts, dir, 0);
  if (!ok || (!text.empty() && text[0] != '/')) return {"", false};
  return {text, true};
}

void resolveRoutePaths(FactVec& facts, const std::vector<pyRouterTopology>& topos, constResolver& resolver) {
  for (const pyRouterTopology& t : topos) {
    const std::string dir = pyDirOf(t.relFile);
    for (const pyPathRef& ref : t.paths) {
      if (ref.idx < 0 || static_cast<size_t>(ref.idx) >= facts.size()) continue;
      auto [path, ok] = resolver.renderPath(ref.parts, dir);
      if (!ok) continue;  // stays pending; the driver drops it
      if (path.empty()) path = "/";
      facts::Fact& f = facts[ref.idx];
      f.name = path;
      f.SetProp("path", path);
      f.DelProp("path_pending");
    }
  }
}

}  // namespace tarvo::pythonextractor
