// The framework recognisers the driver and the walker call by name at their
// fixed places in a run, and the literal and argument readers they share.
// Each recogniser takes the file's one tree and its bytes; only the Laravel
// mount pre-pass parses files of its own (those mentionsRouteMount lets
// through).
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/phpextractor/grammar.h"
#include "internal/extractors/phpextractor/php_ast.h"

namespace tarvo::phpextractor {

// ---------------------------------------------------------------------------
// Literal and argument readers (hooks.cpp, httpclient.cpp).

// The first attribute of a declaration whose name ends in the short name
// (`#[Route(...)]`, `#[ORM\Route(...)]`), else a null node.
TSNode phpFindAttribute(TSNode declaration, std::string_view src, std::string_view shortName);
// Every such attribute, in source order (a method routed twice).
std::vector<TSNode> phpFindAttributes(TSNode declaration, std::string_view src, std::string_view shortName);
// The short names of the declaration's attributes, in source order.
std::vector<std::string> phpAttributeNames(TSNode declaration, std::string_view src);
// The value of a plain string literal (no interpolation, no escape), else
// none: an empty literal and no literal are told apart.
std::optional<std::string> literalString(TSNode node, std::string_view src);
// The same, "" for no literal.
std::string stringLiteral(TSNode node, std::string_view src);
// The value expression of one argument (a named argument's name skipped).
TSNode argValue(TSNode argument);
// The n-th positional argument's value (from 0), named ones not counted.
TSNode positionalArg(TSNode arguments, size_t n);
std::string positionalString(TSNode arguments, size_t n, std::string_view src);
std::string positionalText(TSNode arguments, size_t n, std::string_view src);

// The HTTP method of a lower-case verb name ("get" to "GET"; the seven
// of Laravel's route facade and of HTTP clients), else "".
std::string_view phpHTTPVerb(std::string_view name);
// The text without its leading backslashes.
std::string_view phpWithoutLeadingBackslashes(std::string_view s);

// ---------------------------------------------------------------------------
// Laravel route scopes and mounts.

// One route group level; "" where not given.
struct phpRouteScope {
  std::string prefix;
  std::string name;
  std::string controller;
  std::string namespace_;
  friend bool operator==(const phpRouteScope&, const phpRouteScope&) = default;
};
using phpScopeStack = std::vector<phpRouteScope>;  // outermost first

// One route file mounted by another, with the stack at the mount point.
struct routeMount {
  std::string target;
  phpScopeStack stack;
};
// A route file to the stacks it is mounted under.
using phpMountStacks = std::map<std::string, std::vector<phpScopeStack>, std::less<>>;

// A cheap text test: could the bytes mount a route file?
bool mentionsRouteMount(std::string_view src);
std::vector<routeMount> extractLaravelMounts(TSNode root, std::string_view src, std::string_view rel);
phpMountStacks laravelMountStacks(const std::vector<std::string>& phpFiles,
                                  const std::map<std::string, std::vector<routeMount>, std::less<>>& mounts);
// unreadablePaths, when given, gains the route calls left out because their
// path is not a literal.
FactVec extractLaravelRoutes(TSNode root, std::string_view src, std::string_view rel,
                             const std::vector<phpScopeStack>& stacks, int* unreadablePaths = nullptr);

// ---------------------------------------------------------------------------
// The other per-file recognisers.

FactVec extractPHPHTTPClientFacts(TSNode root, std::string_view src, std::string_view rel);
// The pieces of a client call's facts: the path as reported (false when it
// is absolute, empty or only placeholders), the file's target hint from its
// first environment read, and the API hint of its path.
std::pair<std::string, bool> cleanPHPPath(std::string_view raw);
const std::string& phpTargetHintPattern();
std::string phpEnvHint(std::string_view text);
std::string stripURLVarSuffix(std::string_view name);
std::string phpAPIHint(std::string_view rel);
FactVec extractSymfonyRoutes(TSNode root, std::string_view src, std::string_view rel);
FactVec extractHooks(TSNode root, std::string_view src, std::string_view rel);

// Marks the walker's innermost class with the literal of a "table"
// property element.
void recordEloquentTable(phpWalker& w, TSNode element);
// Marks the class fact with the table Laravel's #[Table('...')] attribute
// names.
void recordEloquentTableAttribute(phpWalker& w, TSNode declaration, facts::Fact& cls);
// Marks the owning method with a relationship call on $this.
void recordEloquentRelation(phpWalker& w, TSNode call, std::ptrdiff_t owner, std::string_view method);

// ---------------------------------------------------------------------------
// The repository-wide recognisers, after the per-file pass.

// One import of a Symfony route configuration file: the routes loaded from
// `resource` (repository-relative; a directory stands for every file below
// it) are served below `prefix`.
struct symfonyImport {
  std::string file, resource, prefix;
};
// The routes of the configuration files; the imports they make are added to
// `imports` when it is given.
FactVec extractSymfonyConfigRoutes(std::string_view root, std::vector<symfonyImport>* imports = nullptr);
// The route configuration files, repository-relative, sorted; and the
// readers of one file's bytes.
std::vector<std::string> discoverSymfonyRouteConfigs(std::string_view root);
FactVec parseSymfonyYAMLRoutes(std::string_view src, std::string_view rel,
                               std::vector<symfonyImport>* imports = nullptr);
FactVec parseSymfonyXMLRoutes(std::string_view src, std::string_view rel,
                              std::vector<symfonyImport>* imports = nullptr);
// The `->import(...)->prefix(...)` calls of a PHP route configuration file.
std::vector<symfonyImport> parseSymfonyPHPImports(std::string_view src, std::string_view rel);
// Adds the import of `raw` written in file `rel`, unless its resource lies
// outside the repository (a bundle's "@…", an absolute or climbing path) or
// its prefix is not one literal path (localized, or a container parameter):
// what such an import serves is not known here.
void addSymfonyImport(std::string_view rel, std::string_view raw, std::string_view prefix, bool localizedPrefix,
                      std::vector<symfonyImport>& imports);
// Puts before each Symfony route the prefixes it is served under: that of
// the most specific import that loads its file, below those of the imports
// that load the importing file in turn.
void applySymfonyImports(const std::vector<symfonyImport>& imports, FactVec& facts);
void bindLaravelHandlers(FactVec& facts);
FactVec eloquentFacts(const FactVec& facts);

}  // namespace tarvo::phpextractor
