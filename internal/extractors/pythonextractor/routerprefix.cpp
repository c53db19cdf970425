// Router objects, include_router mounts and factory aliases per file, and the
// composition of their prefixes into full route paths across files.
#include <tree_sitter/api.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"

namespace tarvo::pythonextractor {
namespace {

// The text after the last ".", the whole text without one.
std::string_view rpLastSeg(std::string_view s) {
  // "a.b.Router" gives "Router", and a text ending in "." gives an empty view. The result points
  // into the argument, so it lives no longer than the argument does.
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// The text up to the last "/", "." when there is none.
std::string rpDirOf(std::string_view rel) {
  // "app/main.py" gives "app" and "main.py" gives ".". The result is handed on as the directory
  // from which names written in that file are resolved.
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(rel.substr(0, slash));
}

// The separator goes between parts only, so one part comes back unchanged and an empty list gives
// an empty string.
std::string rpJoin(const StringList& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// A reference key and the short written name it was formed from.
struct rpRef {
  std::string key;
  std::string name;
};

// The per-file state of the collection walk.
class rpCollector {
 public:
  // The source is kept as a view and the import map as a reference, so both must outlive the
  // collector. The module path is copied because keys are built from it throughout the walk.
  rpCollector(std::string_view src, std::string_view relFile, std::string_view modPath, const StringMap& imports)
      : src_(src), modPath_(modPath), imports_(imports) {
    topo_.relFile = std::string(relFile);
  }

  pyRouterTopology run(TSNode root) {
    // A router group is made by a constructor whose name ends in "Router",
    // FastAPI or Blueprint, a mount by include_router or register_blueprint.
    // Without one of these words only the module-level aliases remain, and
    // no alias is taken inside a function.
    static constexpr std::string_view kRouterWords[] = {"Router", "FastAPI", "Blueprint", "include_router",
                                                        "register_blueprint"};
    // This is a plain substring search, so a word in a comment or string also turns the full walk
    // on. That costs time but does not change the aliases found.
    aliasesOnly_ = std::none_of(std::begin(kRouterWords), std::end(kRouterWords),
                                [&](std::string_view w) { return src_.find(w) != std::string_view::npos; });
    walk(root);
    // The topology is moved out, so a collector serves one run.
    return std::move(topo_);
  }

 private:
  enum class rpExit { none, popClass, popFunc };
  // Exit frames carry a null node and are recognised by their exit value alone. savedFunc matters
  // only for popFunc, which puts it back into funcKey_.
  struct rpFrame {
    TSNode node;
    rpExit exit = rpExit::none;
    std::string savedFunc;
  };

  std::string_view text(TSNode n) const { return pyText(n, src_); }

  // Children are pushed last-first so that the first is taken next; an exit
  // frame below them restores the scope once they are done.
  void walk(TSNode root) {
    // An explicit stack replaces recursion, so deeply nested source does not use up the call
    // stack.
    std::vector<rpFrame> stack;
    stack.push_back({root});
    while (!stack.empty()) {
      rpFrame f = std::move(stack.back());
      stack.pop_back();
      // Both exit kinds must be dealt with before f.node is read, since their node is null.
      if (f.exit == rpExit::popClass) {
        classStack_.pop_back();
        continue;
      }
      if (f.exit == rpExit::popFunc) {
        locals_.pop_back();
        funcKey_ = std::move(f.savedFunc);
        continue;
      }
      TSNode cur = f.node;
      std::string_view kind = pyKind(cur);
      if (kind == "call") {
        // The children are still pushed afterwards, so chained calls and calls among the arguments
        // get their own visit.
        handleCall(cur);
      } else if (kind == "assignment") {
        handleAssign(cur);
      } else if (kind == "class_definition") {
        classStack_.emplace_back(text(pyField(cur, "name")));
        // The exit frame goes on before the children and so comes off after the whole class body.
        // Pushing it later would drop the class name while its methods are still waiting.
        stack.push_back({TSNode{}, rpExit::popClass});
      } else if (kind == "function_definition") {
        // Leaving here skips the whole function subtree. No exit frame and no locals_ entry have
        // been pushed yet, so the two stay in step.
        if (aliasesOnly_) continue;
        // The old key has to be saved before the next line may change it.
        rpFrame exit{TSNode{}, rpExit::popFunc, funcKey_};
        // Only the outermost function sets the key. Inside make() of app/main, a nested function
        // keeps "app/main.make", so a router built at any depth is filed under the factory that a
        // caller would name.
        if (funcKey_.empty()) funcKey_ = qualify(text(pyField(cur, "name")));
        // Only the nodes are stored here. refKey works out the bound names when a prefix first
        // needs them.
        locals_.push_back({pyField(cur, "parameters"), pyField(cur, "body"), std::nullopt});
        stack.push_back(std::move(exit));
      }
      tsutil::PushNamedChildren(stack, cur, [](TSNode c) { return rpFrame{c}; });
    }
  }

  // With module "app/main" and classes A and B open, "f" becomes "app/main.A.B.f".
  std::string qualify(std::string_view name) const {
    if (classStack_.empty()) return modPath_ + "." + std::string(name);
    return modPath_ + "." + rpJoin(classStack_, ".") + "." + std::string(name);
  }

  // Gives "router" for self.router inside a class and an empty string for everything else.
  // self.a.b is refused because its object is itself an attribute, not the plain name self.
  std::string selfAttr(TSNode node) const {
    if (pyKind(node) != "attribute" || classStack_.empty()) return {};
    TSNode obj = pyField(node, "object");
    if (pyKind(obj) != "identifier" || text(obj) != "self") return {};
    return std::string(text(pyField(node, "attribute")));
  }

  // Files an assigned call either as a router group, when the called name looks like a router
  // constructor, or as a module-level alias of whatever the call names.
  void handleAssign(TSNode node) {
    TSNode left = pyField(node, "left");
    TSNode right = pyField(node, "right");
    if (ts_node_is_null(left) || ts_node_is_null(right) || pyKind(right) != "call") return;
    std::string selfName = selfAttr(left);
    bool ident = pyKind(left) == "identifier";
    if (!ident && selfName.empty()) return;
    TSNode fn = pyField(right, "function");
    if (ts_node_is_null(fn)) return;
    // Only the last segment counts, so fastapi.APIRouter() and APIRouter() are treated alike.
    std::string_view shortName = rpLastSeg(text(fn));
    std::string leftText(text(left));
    // Any other name ending in "Router" is accepted for now, even the bare "Router". Composition
    // later drops those whose class is not found to derive from APIRouter.
    bool custom = shortName.size() >= 6 && shortName.ends_with("Router") && shortName != "APIRouter";
    const bool blueprint = shortName == "Blueprint";
    if (shortName == "APIRouter" || shortName == "FastAPI" || custom || blueprint) {
      std::string key;
      // The key is the name by which other code can reach the router. A self attribute is keyed by
      // its class so that all methods share it, a router built in a function by that function, and
      // a module-level one by its variable. So r = APIRouter() in make() of app/main is keyed
      // "app/main.make", and two routers built in one function share a key.
      if (!selfName.empty()) {
        key = modPath_ + "." + rpJoin(classStack_, ".") + "." + selfName;
      } else if (!funcKey_.empty()) {
        key = funcKey_;
      } else {
        key = modPath_ + "." + leftText;
      }
      // The NUL keeps function key and variable name apart, as neither can contain one. At module
      // level the function key is empty and the entry starts with the NUL, which parentRouterKey
      // relies on.
      localRouters_[funcKey_ + '\0' + leftText] = key;
      pyRouterGroup g;
      g.key = key;
      prefixArg(right, blueprint ? "url_prefix" : "prefix", g.prefix, g.prefixParts);
      g.isApp = shortName == "FastAPI";
      // ctor stays empty for the known constructors. A non-empty value tells composition to check
      // the class first.
      if (custom) g.ctor = std::string(shortName);
      topo_.groups.push_back(std::move(g));
      return;
    }
    // Functions give no aliases, but assignments in a class body or under a module-level if do.
    // Their key is the module path plus the bare name, without the class.
    if (!funcKey_.empty() || !ident) return;
    rpRef target = childRouterKey(right);
    if (target.key.empty()) return;
    topo_.aliases.push_back({modPath_ + "." + leftText, std::move(target.key), std::move(target.name)});
  }

  // Records a mount for parent.include_router(child) or parent.register_blueprint(child). The
  // first positional argument is the child, so a call that passes the router by keyword is not
  // recorded.
  void handleCall(TSNode call) {
    TSNode fn = pyField(call, "function");
    if (pyKind(fn) != "attribute") return;
    TSNode obj = pyField(fn, "object");
    TSNode attr = pyField(fn, "attribute");
    const bool blueprint = text(attr) == "register_blueprint";
    if (ts_node_is_null(obj) || ts_node_is_null(attr) || (text(attr) != "include_router" && !blueprint)) return;
    TSNode child{};
    for (TSNode a : tsutil::Arguments(pyField(call, "arguments"))) {
      if (pyKind(a) == "keyword_argument") continue;
      child = a;
      break;
    }
    if (ts_node_is_null(child)) return;
    rpRef ref = childRouterKey(child);
    // An argument that is neither a name, an attribute nor a call of one has no key, and the mount
    // is dropped.
    if (ref.key.empty()) return;
    pyRouterMount m;
    // The parent key may be empty, as for get_app().include_router(api). The mount is still kept,
    // because its prefix applies whoever the parent is.
    m.parent = parentRouterKey(obj);
    m.child = std::move(ref.key);
    m.childName = std::move(ref.name);
    const std::string_view prefixKey = blueprint ? "url_prefix" : "prefix";
    prefixArg(call, prefixKey, m.prefix, m.prefixParts);
    // A url_prefix given at registration takes the place of the blueprint's own, whereas an
    // include_router prefix is put in front of it. The argument's presence decides, even if its
    // value could not be read.
    m.replacesOwnPrefix = blueprint && !ts_node_is_null(keywordArg(call, src_, prefixKey));
    topo_.mounts.push_back(std::move(m));
  }

  std::string importTarget(std::string_view name) const {
    auto it = imports_.find(name);
    return it == imports_.end() ? std::string() : it->second;
  }

  // Forms the key under which a child's group should be filed, along with the short name used as a
  // last resort in resolveRouterKey. With users imported from app/api/endpoints/users,
  // users.router gives "app/api/endpoints/users.router" and "router". A name that is not imported
  // is taken to belong to this module.
  rpRef childRouterKey(TSNode node) const {
    // A call stands for the function called, so build_router() yields the same key as the group
    // recorded inside that factory.
    if (pyKind(node) == "call") node = pyField(node, "function");
    if (ts_node_is_null(node)) return {};
    std::string_view kind = pyKind(node);
    if (kind == "attribute") {
      TSNode obj = pyField(node, "object");
      TSNode attr = pyField(node, "attribute");
      if (ts_node_is_null(obj) || ts_node_is_null(attr)) return {};
      std::string attrText(text(attr));
      std::string target = importTarget(text(obj));
      if (!target.empty()) return {target + "." + attrText, attrText};
      return {modPath_ + "." + std::string(text(obj)) + "." + attrText, attrText};
    }
    if (kind == "identifier") {
      std::string name(text(node));
      std::string target = importTarget(name);
      if (!target.empty()) return {target, name};
      return {modPath_ + "." + name, name};
    }
    return {};
  }

  // Looks for the name first among the routers built in the current function, then among those of
  // the module, so a local router hides a module-level one. If neither has it, the module path
  // plus the name is used. Anything but a plain name gives an empty key.
  std::string parentRouterKey(TSNode obj) const {
    if (pyKind(obj) != "identifier") return {};
    std::string name(text(obj));
    auto it = localRouters_.find(funcKey_ + '\0' + name);
    if (it != localRouters_.end()) return it->second;
    it = localRouters_.find(std::string(1, '\0') + name);
    if (it != localRouters_.end()) return it->second;
    return modPath_ + "." + name;
  }

  // Fills at most one of the two outputs: prefix when the text is known from this file alone,
  // parts when it names constants that may live elsewhere. With both empty, the argument is
  // missing, empty or not understood.
  void prefixArg(TSNode call, std::string_view key, std::string& prefix, std::optional<pyPathTemplate>& parts) const {
    prefix = kwargString(call, src_, key);
    parts.reset();
    if (!prefix.empty()) return;
    TSNode value = keywordArg(call, src_, key);
    if (ts_node_is_null(value)) return;
    auto [tmpl, ok] = pathTemplate(value, src_, [this](std::string_view ref) { return refKey(ref); });
    if (!ok) return;
    // Pieces without a reference are joined at once, so "/b" "/c" becomes "/b/c" and needs no
    // later rendering.
    bool literal = std::all_of(tmpl.begin(), tmpl.end(), [](const pyPathPart& p) { return p.ref.empty(); });
    if (literal) {
      for (const auto& p : tmpl) prefix += p.lit;
      return;
    }
    // resolveRouterPrefixes renders these once the constants of all files are known.
    parts = std::move(tmpl);
  }

  // A name local to any enclosing function shadows the module's constants.
  std::string refKey(std::string_view ref) const {
    // For "settings.API" the head is "settings", the part that a local name can shadow. Without a
    // dot it is the whole reference.
    std::string_view head = ref.substr(0, ref.find('.'));
    for (rpLocals& l : locals_) {
      // Computed once per function and kept for later prefixes. This is why locals_ is mutable
      // although the method is const.
      if (!l.names) l.names = collectLocalBoundNames(l.parameters, l.body, src_);
      if (l.names->contains(head)) return {};
    }
    return constRefKey(ref, modPath_, imports_);
  }

  std::string_view src_;
  std::string modPath_;
  const StringMap& imports_;
  bool aliasesOnly_ = false;
  StringList classStack_;
  // Key of the outermost function around the current node, empty outside functions.
  std::string funcKey_;
  // The names bound in each enclosing function, read only when a prefix
  // names a constant (most files mount no router by a constant).
  struct rpLocals {
    TSNode parameters;
    TSNode body;
    std::optional<StringSet> names;
  };
  // One entry per open function, outermost first, pushed and popped together with the exit frames
  // in walk.
  mutable std::vector<rpLocals> locals_;
  // Function key, NUL and the assigned text as written, mapped to the group key.
  std::unordered_map<std::string, std::string> localRouters_;
  pyRouterTopology topo_;
};

// One edge of the mount graph.
struct mountEdge {
  std::string parent;
  std::string child;
  std::string prefix;
  // When set, the path continues from the mount prefix without the child's own prefix.
  bool replacesOwnPrefix = false;
};

// One traversal item; up is the index of the item it was reached from (-1 for
// a root), so the chain of groups above it can be read back.
struct work {
  std::string key;
  // The path down to and including the mount prefix, but without the group's own prefix, which is
  // added when the item is expanded.
  std::string at;
  int up = -1;
  bool own = true;  // whether the group's own prefix follows `at`
};

}  // namespace

pyRouterTopology collectRouterTopology(TSNode root, std::string_view src, std::string_view relFile,
                                       std::string_view modPath, const StringMap& imports) {
  rpCollector c(src, relFile, modPath, imports);
  return c.run(root);
}

// The first keyword with the given name decides, even when its value is not a plain string. An
// f-string with a placeholder, a constant or a concatenation gives an empty result, which looks
// the same as an empty string or a missing argument.
std::string kwargString(TSNode call, std::string_view src, std::string_view name) {
  TSNode args = pyField(call, "arguments");
  if (ts_node_is_null(args)) return {};
  for (TSNode kw : tsutil::NamedChildren(args)) {
    if (pyKind(kw) != "keyword_argument") continue;
    TSNode k = pyField(kw, "name");
    TSNode v = pyField(kw, "value");
    if (ts_node_is_null(k) || ts_node_is_null(v) || pyText(k, src) != name) continue;
    if (pyKind(v) != "string" || !ts_node_is_null(firstChildOfKind(v, "interpolation"))) return {};
    return std::string(pyText(firstChildOfKind(v, "string_content"), src));
  }
  return {};
}

// Must run before composeRouterPrefixes, which reads the prefix texts and ignores the templates. A
// template that does not render leaves an empty prefix, so the routes below it are still composed,
// just without that piece.
void resolveRouterPrefixes(std::vector<pyRouterTopology>& topos, constResolver& resolver) {
  for (auto& t : topos) {
    const std::string dir = rpDirOf(t.relFile);
    auto render = [&](std::string& prefix, const std::optional<pyPathTemplate>& parts) {
      if (!parts) return;
      auto [path, ok] = resolver.renderPath(*parts, dir);
      prefix = ok ? std::move(path) : std::string();
    };
    for (auto& g : t.groups) render(g.prefix, g.prefixParts);
    for (auto& m : t.mounts) render(m.prefix, m.prefixParts);
  }
}

// A work list over the reverse base edges: each class is looked at once per
// base it names, however deep the hierarchy.
StringSet apiRouterSubclasses(const FactVec& facts) {
  std::unordered_map<std::string, StringList> derived;  // base short name -> class short names
  // The classes that implement something are found on the workers, then
  // taken in fact order.
  for (const size_t i : parallel::PositionsWhere(facts.size(), 2048, [&](size_t i) {
         const facts::Fact& f = facts[i];
         return f.kind.view() == "symbol" && f.PropString("symbol_kind").view() == "class" &&
                std::any_of(f.Rels().begin(), f.Rels().end(),
                            [](const facts::Relation& r) { return r.kind.view() == "implements"; });
       })) {
    const facts::Fact& f = facts[i];
    // Classes are linked by short name alone, so "a/base.Base" and an import written "base.Base"
    // meet under "Base".
    std::string cls(rpLastSeg(f.name.view()));
    for (const auto& r : f.Rels()) {
      if (r.kind.view() != "implements") continue;
      derived[std::string(rpLastSeg(r.target.view()))].push_back(cls);
    }
  }
  StringSet out;
  // APIRouter is the starting point and is not put in the result by that alone.
  std::vector<std::string> queue{"APIRouter"};
  while (!queue.empty()) {
    std::string base = std::move(queue.back());
    queue.pop_back();
    auto it = derived.find(base);
    if (it == derived.end()) continue;
    for (const auto& cls : it->second) {
      // Queueing a class only on its first insertion ends the loop even when classes name each
      // other as bases.
      if (out.insert(cls).second) queue.push_back(cls);
    }
  }
  return out;
}

// Tries the surest match first: the exact key, then a dotted import path resolved to a module,
// then a package's __init__ module, and last a short name that just one group bears. An empty
// result means no group was found.
std::string resolveRouterKey(std::string_view written, std::string_view shortName, const routerGroupMap& groups,
                             const routerShortIndex& shortIdx, const suffixIndex& modIndex, const StringSet& roots,
                             std::string_view dir, const reexportIndex& reexports) {
  if (groups.contains(written)) return std::string(written);
  const size_t dot = written.rfind('.');
  const bool slash = written.find('/') != std::string_view::npos;
  // Call only when a dot was found, as both uses below ensure.
  auto replaceLastDot = [&](std::string_view with) {
    return std::string(written.substr(0, dot)) + std::string(with) + std::string(written.substr(dot + 1));
  };
  if (dot != std::string_view::npos && !slash) {
    static const StringSet noKnown;
    StringList candidates{std::string(written)};
    // "app.api.router" also gives "app.api.__init__.router", for a router defined in the package's
    // own module.
    if (dot != 0) candidates.push_back(replaceLastDot(".__init__."));
    for (const auto& c : candidates) {
      auto [name, ok] = resolveDottedTarget(c, modIndex, roots, dir, reexports, noKnown);
      if (ok && groups.contains(name)) return name;
    }
  }
  if (slash && dot != std::string_view::npos && dot != 0) {
    // "app/api.router" becomes "app/api/__init__.router".
    std::string pkg = replaceLastDot("/__init__.");
    if (groups.contains(pkg)) return pkg;
  }
  auto it = shortIdx.find(shortName);
  // With several groups of this short name, choosing one would be a guess, so none is returned.
  if (it != shortIdx.end() && it->second.size() == 1) return it->second.front();
  return {};
}

FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>& topos, const StringSet& modules,
                              const StringSet& pkgDirs) {
  // The indexes have to be built before the facts are moved away below.
  const pyTargetIndexes targets = pyTargetIndexes::Build(facts, modules, pkgDirs);
  return composeRouterPrefixes(std::move(facts), topos, targets);
}

// Works in stages: gather the groups, tie aliases to them, turn mounts into edges, walk those
// edges from the unmounted groups to collect the path above each group, then replace each route
// fact by one copy per full prefix. Route indexes refer to positions in the incoming facts, so the
// order must not change before the last loop.
FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>& topos,
                              const pyTargetIndexes& targets) {
  // The subclasses of APIRouter matter only to a group made by a custom
  // router class.
  const bool customRouters = std::any_of(topos.begin(), topos.end(), [](const pyRouterTopology& t) {
    return std::any_of(t.groups.begin(), t.groups.end(), [](const pyRouterGroup& g) { return !g.ctor.empty(); });
  });
  const StringSet subclasses = customRouters ? apiRouterSubclasses(facts) : StringSet{};

  routerGroupMap groups;
  routerShortIndex shortIdx;
  for (const auto& t : topos) {
    for (const auto& g : t.groups) {
      // Without a group, neither the mounts nor the routes of such a router find it under its key.
      if (!g.ctor.empty() && !subclasses.contains(g.ctor)) continue;
      auto it = groups.find(g.key);
      if (it == groups.end()) {
        groups.emplace(g.key, g);
        // Done on the first insertion only. A key listed twice would make a unique short name look
        // ambiguous to resolveRouterKey.
        shortIdx[std::string(rpLastSeg(g.key))].push_back(g.key);
      } else if (it->second.prefix != g.prefix) {
        // Two routers under one key: neither prefix can be told apart.
        it->second.prefix.clear();
      }
    }
  }
  std::vector<pyRouteRef> routes;
  for (const auto& t : topos) routes.insert(routes.end(), t.routes.begin(), t.routes.end());
  // The facts go back untouched here, so their paths keep trailing slashes.
  if (groups.empty() || routes.empty()) return facts;

  const suffixIndex& modIndex = targets.modIndex;
  const StringSet& roots = targets.roots;
  const reexportIndex& reexports = targets.reexports;

  StringMap aliasGroup;
  for (const auto& t : topos) {
    const std::string dir = rpDirOf(t.relFile);
    for (const auto& a : t.aliases) {
      // A real group wins over an alias of the same key.
      if (groups.contains(a.key)) continue;
      // The lookup uses real groups only, so every value in aliasGroup is a key of groups and the
      // at() below cannot fail.
      std::string key =
          resolveRouterKey(a.target, a.targetName, groups, shortIdx, modIndex, roots, dir, reexports);
      if (!key.empty()) aliasGroup[a.key] = std::move(key);
    }
  }

  // Without aliases the extended maps are the maps themselves, so a parent
  // added by one mount can be resolved as the child of a later one.
  routerGroupMap extGroupsCopy;
  routerShortIndex extShortCopy;
  const routerGroupMap* extGroups = &groups;
  const routerShortIndex* extShort = &shortIdx;
  if (!aliasGroup.empty()) {
    extGroupsCopy = groups;
    extShortCopy = shortIdx;
    for (const auto& [alias, target] : aliasGroup) {
      extGroupsCopy.insert_or_assign(alias, groups.at(target));
      // The alias counts in short-name lookup too, so a short name it shares with another group no
      // longer resolves by itself.
      extShortCopy[std::string(rpLastSeg(alias))].push_back(alias);
    }
    extGroups = &extGroupsCopy;
    extShort = &extShortCopy;
  }
  auto viaAlias = [&](std::string key) {
    auto it = aliasGroup.find(key);
    return it == aliasGroup.end() ? key : it->second;
  };

  std::map<std::string, std::vector<mountEdge>, std::less<>> edges;
  StringSet mounted;
  for (const auto& t : topos) {
    const std::string dir = rpDirOf(t.relFile);
    for (const auto& m : t.mounts) {
      // The child may be written in several ways and gets the full lookup. The parent key was
      // formed from a name in the same file and is only followed through an alias.
      std::string child =
          viaAlias(resolveRouterKey(m.child, m.childName, *extGroups, *extShort, modIndex, roots, dir, reexports));
      std::string parent = viaAlias(m.parent);
      if (child.empty() || child == parent) continue;
      if (!groups.contains(parent)) {
        pyRouterGroup g;
        g.key = parent;
        g.isApp = true;
        groups.emplace(parent, std::move(g));
      }
      edges[parent].push_back({parent, child, m.prefix, m.replacesOwnPrefix});
      // Being listed here keeps the child from being used as a root.
      mounted.insert(child);
    }
  }
  for (auto& [parent, list] : edges) {
    std::stable_sort(list.begin(), list.end(), [](const mountEdge& a, const mountEdge& b) {
      return std::make_pair(a.child + a.prefix, a.replacesOwnPrefix) <
             std::make_pair(b.child + b.prefix, b.replacesOwnPrefix);
    });
  }

  // Breadth first from every unmounted group. An edge back to a group on the
  // chain being extended is not followed: a cycle with a non-empty prefix
  // would otherwise grow the path without end.
  using mountPath = std::pair<std::string, bool>;  // the path above a group, and whether its own prefix follows
  // The path and the flag belong to the key, so a group mounted at two places is expanded once for
  // each, while a repeated mount at the same path is not.
  std::set<std::tuple<std::string, std::string, bool>> visited;
  std::map<std::string, std::set<mountPath>, std::less<>> mountPaths;
  std::vector<work> items;
  std::deque<int> queue;
  // Groups that only mount each other in a ring are all in mounted. No root leads to them, so they
  // get no path and their routes stay as they were.
  for (const auto& [key, g] : groups) {
    if (mounted.contains(key)) continue;
    visited.emplace(key, std::string(), true);
    mountPaths[key].emplace(std::string(), true);
    // Items are only appended, and both the queue and up hold indexes, so these stay valid when
    // the vector grows.
    items.push_back({key, std::string(), -1});
    queue.push_back(static_cast<int>(items.size()) - 1);
  }
  while (!queue.empty()) {
    const int cur = queue.front();
    queue.pop_front();
    const std::string key = items[cur].key;
    auto eit = edges.find(key);
    if (eit == edges.end()) continue;
    // With "/a" mounted under a bare application at "/v1", at is "/v1" and base is "/v1/a". A
    // child mounted there with "/x" then gets the path "/v1/a/x". Every key with edges was put
    // into groups above, so at() finds it.
    const std::string base = facts::JoinRoutePath(items[cur].at, items[cur].own ? groups.at(key).prefix : "");
    for (const auto& e : eit->second) {
      bool onChain = false;
      // The search starts at the current item itself and follows up to the root.
      for (int up = cur; up >= 0 && !onChain; up = items[up].up) onChain = items[up].key == e.child;
      if (onChain) continue;
      std::string path = facts::JoinRoutePath(base, e.prefix);
      const bool own = !e.replacesOwnPrefix;
      if (!visited.emplace(e.child, path, own).second) continue;
      mountPaths[e.child].emplace(path, own);
      items.push_back({e.child, std::move(path), cur, own});
      queue.push_back(static_cast<int>(items.size()) - 1);
    }
  }

  // A route on a router another file made and this one imports names that
  // router's group.
  std::unordered_map<int, std::string> importedGroup;
  for (const auto& t : topos) {
    const std::string dir = rpDirOf(t.relFile);
    for (const auto& r : t.routes) {
      if (r.imported.empty() || groups.contains(r.group)) continue;
      std::string key = viaAlias(resolveRouterKey(r.imported, r.name, *extGroups, *extShort, modIndex, roots, dir, reexports));
      if (groups.contains(key)) importedGroup.emplace(r.idx, std::move(key));
    }
  }
  std::unordered_map<int, StringList> full;
  for (const auto& r : routes) {
    // An index outside the facts is ignored, and the first usable entry for an index wins.
    if (r.idx < 0 || static_cast<size_t>(r.idx) >= facts.size() || full.contains(r.idx)) continue;
    const auto imported = importedGroup.find(r.idx);
    const std::string& group = imported == importedGroup.end() ? r.group : imported->second;
    auto git = groups.find(group);
    if (git == groups.end()) continue;
    auto mit = mountPaths.find(group);
    if (mit == mountPaths.end() || mit->second.empty()) continue;
    StringList prefixes;
    for (const auto& [mp, own] : mit->second) prefixes.push_back(facts::JoinRoutePath(mp, own ? git->second.prefix : ""));
    std::stable_sort(prefixes.begin(), prefixes.end());
    // Two mounts can end in the same text, for example "" followed by the own prefix "/a" and "/a"
    // replacing it. Sorting first puts equal prefixes side by side for unique and fixes the order
    // of the copies.
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    full.emplace(r.idx, std::move(prefixes));
  }
  if (full.empty()) return facts;

  FactVec out;
  out.reserve(facts.size() + full.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    auto it = full.find(static_cast<int>(i));
    if (it == full.end()) {
      out.push_back(std::move(facts[i]));
      continue;
    }
    // The copies take the place of the original, so facts after them move back when there is more
    // than one prefix.
    for (const auto& prefix : it->second) {
      facts::Fact copy = facts[i];
      // Joined from the original name before that is overwritten. Joining also tidies slashes, so
      // "/r/" and "/x/" give "/r/x".
      const std::string name = facts::JoinRoutePath(prefix, copy.name.view());
      facts::PrefixRoute(copy, prefix);  // records the prefix as mount_prefix
      copy.SetProp("path", base::Value(name));
      copy.name = facts::Str(name);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace tarvo::pythonextractor
