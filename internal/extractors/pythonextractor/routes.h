// Server routes beyond the walk: path templates and the argument lookups of
// the route forms (routeforms.cpp), the string constants that route paths and
// router prefixes are built from (routeconsts.cpp), and the router topology
// that composes prefixes across files (routerprefix.cpp). The walker's own
// route members are declared with pyWalker.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// ---------------------------------------------------------------------------
// Route forms (routeforms.cpp).

// The add_*route call forms: attribute name to websocket flag.
const std::map<std::string, bool, std::less<>>& pyRouteCallForms();

// Text of an identifier or attribute to a reference key; empty when the name
// is no constant.
using pyRefKeyFn = std::function<std::string(std::string_view)>;

// The path template of an expression; ok is false when some piece of it is
// not a string, a constant reference or a + of those.
std::pair<pyPathTemplate, bool> pathTemplate(TSNode node, std::string_view src, const pyRefKeyFn& refKey);

// The reference key of a written name: {module path}.{name} for a name of the
// file, {import target}{rest} for an imported one; empty for self and cls and
// for an import whose target is empty.
std::string constRefKey(std::string_view ref, std::string_view modPath, const StringMap& imports);

// The path argument of a route call: the first positional argument, or the
// value of a "path" keyword; absent when there is none.
TSNode callPathArg(TSNode call, std::string_view src);
// The positional arguments, up to the first splat.
std::vector<TSNode> positionalArgs(TSNode call);
// The value of the first keyword argument of that name; absent when none.
TSNode keywordArg(TSNode call, std::string_view src, std::string_view name);

// ---------------------------------------------------------------------------
// Route constants (routeconsts.cpp).

// The string constants of one file, module-level and class-level, followed by
// their copies under module-level instances of the file's classes.
std::vector<pyConst> collectConsts(TSNode root, std::string_view src, std::string_view modPath,
                                   const StringMap& imports);

// A constant as the resolver holds it: its template and the directory of the
// file that defines it.
struct constDef {
  pyPathTemplate parts;
  std::string dir;
};

// Renders path templates from the constants of every file. One resolver lives
// for the cross-file phase of one run, on one thread; what it rendered or
// failed to render is remembered per referencing directory.
class constResolver {
 public:
  constResolver(const std::vector<pyRouterTopology>& topos, const StringSet& modules, const StringSet& pkgDirs,
                const reexportIndex& reexports);
  // Over the run's target indexes (the same module suffixes, roots and
  // re-exports), which must outlive it.
  constResolver(const std::vector<pyRouterTopology>& topos, const pyTargetIndexes& targets);

  // The constant that a reference key written in dir names.
  const constDef* lookup(std::string_view key, std::string_view dir) const;
  // (text, ok): fails past eight nested constants and on any unresolved one.
  std::pair<std::string, bool> renderDepth(const pyPathTemplate& parts, std::string_view dir, int depth);
  // (path, ok): as renderDepth, and the text must be empty or start with "/".
  std::pair<std::string, bool> renderPath(const pyPathTemplate& parts, std::string_view dir);

 private:
  std::unordered_map<std::string, constDef> consts_;
  StringSet keys_;
  void load(const std::vector<pyRouterTopology>& topos);

  // Built here when no target indexes are given.
  std::optional<suffixIndex> ownFileIdx_;
  std::optional<StringSet> ownTopPkgs_;
  const suffixIndex* fileIdx_ = nullptr;
  const StringSet* topPkgs_ = nullptr;
  const reexportIndex* reexports_;
  std::unordered_map<std::string, std::string> memo_;
  std::unordered_set<std::string> failed_;
};

// Fills the paths of pending routes that render; the others stay pending.
void resolveRoutePaths(FactVec& facts, const std::vector<pyRouterTopology>& topos, constResolver& resolver);

// ---------------------------------------------------------------------------
// Router topology and prefix composition (routerprefix.cpp).

// The groups, mounts and aliases of one file.
pyRouterTopology collectRouterTopology(TSNode root, std::string_view src, std::string_view relFile,
                                       std::string_view modPath, const StringMap& imports);
// The plain string value of a keyword argument; empty when it is no plain
// string.
std::string kwargString(TSNode call, std::string_view src, std::string_view name);
// Renders the prefixes that refer to constants; one that does not render is
// empty.
void resolveRouterPrefixes(std::vector<pyRouterTopology>& topos, constResolver& resolver);
// The short names of the classes that derive from APIRouter.
StringSet apiRouterSubclasses(const FactVec& facts);
// Group key to group, and last key segment to the group keys under it.
using routerGroupMap = std::map<std::string, pyRouterGroup, std::less<>>;
using routerShortIndex = std::map<std::string, StringList, std::less<>>;
// The group key a written router reference names, or empty: the key itself,
// a dotted import resolved to a group, a package's __init__ module, or the one
// group under the short name.
std::string resolveRouterKey(std::string_view written, std::string_view shortName, const routerGroupMap& groups,
                             const routerShortIndex& shortIdx, const suffixIndex& modIndex, const StringSet& roots,
                             std::string_view dir, const reexportIndex& reexports);
// Gives the routes of every group reachable from a root its full paths: one
// fact per mount path. The same list when nothing is rewritten.
FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>& topos, const StringSet& modules,
                              const StringSet& pkgDirs);
// The same with the run's module, root and re-export indexes built once.
FactVec composeRouterPrefixes(FactVec facts, const std::vector<pyRouterTopology>& topos,
                              const pyTargetIndexes& targets);

}  // namespace tarvo::pythonextractor
