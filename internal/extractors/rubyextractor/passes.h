// The whole-repository passes that Extract runs after the per-file pass:
// packwerk packages, associations, table-name prefixes, schema dumps,
// template references and constant and require resolution; and the
// test-reference scan of ExtractTestRefs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/fact.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

// --- packwerk.cpp ---
struct packwerkPackage {
  std::string path;  // relative to the root, "." for the root package
  bool enforceDependencies = false;
  bool enforcePrivacy = false;
  StringList dependencies;  // package paths as written
};

struct packwerkInfo {
  bool detected = false;
  std::map<std::string, packwerkPackage, std::less<>> packages;
  FactVec facts;  // the package module facts, in discovery order

  // Whether dir is exactly a package path.
  bool isPackage(std::string_view dir) const;
  // The package path that owns the repository-relative file: the longest
  // package path P with the file under P/, else "." when the root is a
  // package, else empty.
  std::string ownerPackage(std::string_view file) const;
};

packwerkInfo parsePackwerk(std::string_view root);

// --- associations.cpp ---
struct associationsResult {
  FactVec facts;  // association and inheritance facts, sorted by name
  CauseCounts unresolved;
};
associationsResult extractAssociations(std::string_view root, const std::vector<std::string>& files,
                                       const railsnames::Acronyms* acronyms = nullptr);
// The acronyms declared by inflect.acronym in the app's initializers, which
// name controller and model classes ("OIDC" makes oidc/ OIDC::).
railsnames::Acronyms readAcronyms(std::string_view root, const std::vector<std::string>& files);

// --- resolve.cpp ---
// Rewrites the derived table of model storage facts under a table-name
// prefix, and of a model nested in a Rails model under the parent's table.
void applyTableNamePrefixes(FactVec& facts);
// Derives again, with the app's acronyms, the table of the Active Record
// model storage facts whose table was derived from the class name.
void applyAcronymTableNames(FactVec& facts, const railsnames::Acronyms& acronyms);
// The coupling facts between directories, sorted by name; writes the prop
// "source" into the dependency facts of the input.
FactVec resolveImports(FactVec& facts, bool rails);

// --- schema.cpp ---
// New table facts; columns and foreign keys written onto matching storage
// facts in place.
FactVec applySchemaDump(std::string_view root, FactVec& facts);

// --- refs.cpp ---
bool isTemplateFile(std::string_view path);
bool isJbuilderFile(std::string_view path);
// The file's "file_ref" fact, or none when the template refers to nothing.
std::optional<facts::Fact> extractTemplateRefs(std::string_view content, std::string_view path);
// The render facts of a template, sorted by partial name.
FactVec extractRenderTargets(std::string_view root, std::string_view path, std::string_view content);
// The reference fact of kind factKind ("test_ref" or "file_ref") of a Ruby
// source, or none when it refers to nothing.
std::optional<facts::Fact> refsFromRuby(std::string_view src, std::string_view path, std::string_view factKind);

}  // namespace tarvo::rubyextractor
