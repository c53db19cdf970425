// The Angular recogniser's readers: decorator roles and settings, the
// file's import maps, dependency injection, NgModule members, workspace
// projects and HttpClient requests. The per-file pass (`angularEnrich`) and
// the cross-file passes are the hooks of hooks.h; these are the steps they
// are built from, declared here for each other and for the tests.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// Symbol name to its position in the file's fact list (a later fact of the
// same name wins).
using SymbolIndex = std::map<std::string, size_t, std::less<>>;

// The Angular role of a class and its decorator's argument list (null for
// a bare decorator).
struct angularRoleMatch {
  std::string role;
  TSNode arguments{};
};
std::optional<angularRoleMatch> angularRole(const tsutil::KindTable& kinds, TSNode class_node, std::string_view src);

// The first object argument of an argument list, or a null node.
TSNode firstObjectArg(const tsutil::KindTable& kinds, TSNode arguments);
// The value of the object's first pair whose key, quotes trimmed, is key; a
// null node when there is none (shorthand and computed properties never
// match).
TSNode objectPropValue(const tsutil::KindTable& kinds, TSNode object, std::string_view src, std::string_view key);
// The pair's value when its text is exactly "true" or "false".
std::optional<bool> objectBoolProp(const tsutil::KindTable& kinds, TSNode object, std::string_view src,
                                   std::string_view key);

// Writes the decorator object's settings onto the class's symbol fact;
// answers the scanned inline template when the object has a `template`.
std::optional<angularTemplate> angularDecoratorProps(const tsutil::KindTable& kinds, TSNode arguments,
                                                     const tsFileContext& ctx, std::string_view role,
                                                     facts::Fact& symbol);

// The file's named imports: local name to target symbol for imports from
// repository files, and the local names imported from packages.
struct angularImports {
  NameMap local;
  NameSet external;
};
angularImports buildAngularImports(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                   const AliasTable* aliases);

// Relations a class gains and the resolutions behind them.
struct angularEdges {
  std::vector<facts::Relation> relations;
  angularCounts counts;
};

// The `injects` edges of a class body: constructor parameters and fields
// initialised through `inject(Type)`.
angularEdges angularInjects(const tsutil::KindTable& kinds, TSNode class_body, const tsFileContext& ctx,
                            const NameMap& local_imports, const NameSet& external_imports, const NameSet& local_names);

// Type names a constructor receives, in parameter order ("" for a parameter
// whose type is not a plain type name).
std::vector<std::string> constructorParamTypes(const tsutil::KindTable& kinds, TSNode constructor,
                                               std::string_view src);
// The identifier an `@Inject(TOKEN)` decorator of the parameter names, or "".
std::string paramInjectToken(const tsutil::KindTable& kinds, TSNode param, std::string_view src);
// The first type identifier of a type annotation, or "".
std::string plainTypeName(const tsutil::KindTable& kinds, TSNode type, std::string_view src);

// The member lists of a decorator object (`declarations`, `imports`,
// `exports`, `providers`): `depends_on` edges to the members that resolve,
// and every listed name as comma-joined props.
struct angularModuleMembers {
  std::vector<facts::Relation> relations;
  std::map<std::string, std::string, std::less<>> props;
  angularCounts counts;
};
angularModuleMembers angularModuleEdges(const tsutil::KindTable& kinds, TSNode arguments, const tsFileContext& ctx,
                                        const NameMap& local_imports, const NameSet& local_names);
// The names one array element of a member list contributes.
std::vector<std::string> angularMemberNames(const tsutil::KindTable& kinds, TSNode element, std::string_view src);

// Project directory (repository-relative, "." for the root) to project name.
using WorkspaceProjects = std::map<std::string, std::string, std::less<>>;
// The projects of one angular.json (its repository-relative path); nothing
// when it cannot be read or parsed.
std::optional<WorkspaceProjects> angularWorkspaceProjects(std::string_view file, std::string_view root);

// HttpClient requests. The collector adds the class's constants and
// requests to the file's record.
void angularHTTPRoutes(const tsutil::KindTable& kinds, TSNode class_body, const tsFileContext& ctx,
                       std::string_view class_name, const SymbolIndex& symbols, angularHTTPFile& record);
// The request a call makes through one of the receivers (caller left empty).
std::optional<angularPendingRequest> angularHTTPCall(const tsutil::KindTable& kinds, TSNode call,
                                                     const tsFileContext& ctx, const NameMap& receivers);
// The verb and the member of `this` a call's function names.
struct angularReceiverCall {
  std::string verb;
  std::string member;
};
std::optional<angularReceiverCall> angularHTTPReceiverCall(const tsutil::KindTable& kinds, TSNode function,
                                                           std::string_view src);
// The pieces of a URL argument; empty when it cannot be read.
std::vector<angularPathPart> angularRequestParts(const tsutil::KindTable& kinds, TSNode arg, std::string_view src);
// The pieces joined against the run's constants; nothing when the first
// piece is a reference without a value.
std::optional<std::string> angularResolveParts(const std::vector<angularPathPart>& parts, const NameMap& constants);

}  // namespace tarvo::tsextractor
