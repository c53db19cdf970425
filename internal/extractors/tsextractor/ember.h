// The Ember recognisers: repository detection, a file's import maps and
// class records (ember.cpp); template blocks, the Handlebars scanners and
// .hbs files (ember_templates.cpp); the per-file enrichment
// (ember_enrich.cpp); router maps and engines (ember_router.cpp). The hooks
// the pipeline calls are declared in hooks.h; this header holds what they
// are built from, for each other and for the tests.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/litfold/litfold.h"

namespace tarvo::tsextractor {

// ---- detection, import maps, class records

// Whether the package.json of the repository-relative directory ("" for
// the root) lists the package under "dependencies" or "devDependencies",
// read through factpath so that it never leaves the root. A missing,
// unreadable or malformed file lists nothing.
bool pkgListsDependency(std::string_view root, const std::string& rel, std::string_view package);
// The repository-relative form of a directory that findTSRoot returned
// ("" for the root itself).
std::string relativeToRoot(std::string_view root, std::string_view dir);

// Whether a package.json at most depth directory levels below the
// repository root lists the package under "dependencies" or
// "devDependencies". Dot-directories and the usual build, test and vendor
// folders are never entered; symbolic links are never followed.
bool nestedPkgDeclares(std::string_view root, std::string_view package, int depth);

// The file's top-level `const` names and their string values (empty for a
// value that is not a plain string); a name declared twice resolves to
// nothing.
litfold::Assignments emberBuildFoldMap(const tsutil::KindTable& kinds, TSNode root, std::string_view src);

// One top-level class of a file.
struct emberClassInfo {
  std::string name;  // empty for an anonymous class
  int line = 0;
  uint32_t start = 0, end = 0;  // byte range, end exclusive
  bool isDefault = false;
  bool isComponent = false;
  bool isModel = false;
  bool isService = false;
  std::vector<std::string> services;        // injected and looked up
  std::vector<std::string> relationships;   // models: has_many:x, belongs_to:y
  std::vector<std::string> attrTransforms;  // models: attr('date') gives date
  std::vector<std::string> codeLinks;       // route names of transition calls
};

// The top-level classes in source order. Of the import maps only
// importSources is read; constants may be null.
std::vector<emberClassInfo> collectEmberClasses(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                                const EmberBindings& imports, const litfold::Assignments* constants);

// The name of the file's default-exported function or identifier, or "".
std::string emberDefaultExportName(const tsutil::KindTable& kinds, TSNode root, std::string_view src);

// a unchanged when b is empty; otherwise the sorted union without repeats.
std::vector<std::string> mergeSorted(std::vector<std::string> a, const std::vector<std::string>& b);
// currentUser gives current-user.
std::string dasherize(std::string_view s);

// Writes the list under key when it is non-empty.
void setEmberList(facts::Fact& fact, std::string_view key, const std::vector<std::string>& values);

// ---- templates

bool isHandlebarsKeyword(std::string_view word);

// Whether a template block at offset stands where an expression is expected
// (after "=", "(", "return", "default", an arrow, ...).
bool emberExpressionPosition(std::string_view bytes, size_t offset);

// The maximal runs of ASCII letters, digits, "_" and "$", in order, repeats
// included; the views lie in s.
std::vector<std::string_view> identTokens(std::string_view s);

// The sorted distinct symbols that the segments' identifiers name through
// importTargets.
std::vector<std::string> emberTemplateRefs(const std::vector<emberTemplateSegment>& segments,
                                           const EmberBindings& imports);

// Scanners over template text; each returns a sorted list without repeats.
std::vector<std::string> scanHbsInvocations(std::string_view text);
std::vector<std::string> scanEmberRouteLinks(std::string_view text);
std::vector<std::string> scanEmberYieldHash(std::string_view text);
std::vector<std::string> scanEmberContextualUses(std::string_view text);
// constants may be null.
std::vector<std::string> scanTypedLiteralInvocations(std::string_view text, const litfold::Assignments* constants);

struct emberDynamicInvocations {
  int64_t count = 0;
  std::vector<std::string> samples;  // at most three, sorted
};
emberDynamicInvocations countDynamicInvocations(std::string_view text, const litfold::Assignments* constants);

// ---- per-file enrichment

// A top-level variable declarator with a plain identifier name and a value.
struct emberBindingInfo {
  std::string name;
  uint32_t start = 0, end = 0;  // the value's byte range, end exclusive
};
std::vector<emberBindingInfo> collectEmberTemplateBindings(const tsutil::KindTable& kinds, TSNode root,
                                                           std::string_view src);

// "adapter", "serializer" or "transform" for a file under app/adapters/
// and the like, else "".
std::string emberDataRoleForFile(std::string_view path);
// Whether the file lies in a folder whose modules Ember's resolver
// instantiates by convention (app/routes/, app/adapters/, ...).
bool emberFrameworkRegisteredFile(std::string_view path);

// ---- router maps

// prefix and path joined with one "/"; "/" when both are empty.
std::string joinEmberPath(std::string_view prefix, std::string_view path);

}  // namespace tarvo::tsextractor
