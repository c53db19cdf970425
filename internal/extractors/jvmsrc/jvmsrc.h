// What the Java, Kotlin and Scala extractors share about a repository's JVM
// sources: in which directory each package lives, how a dotted import maps
// onto a directory, the build module of a source directory, the role a
// source directory plays and the context path a Spring Boot service is
// configured with. Nothing here is specific to one language, and nothing
// here makes facts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo::jvmsrc {

// Dotted package name, as the package clause writes it, to the one
// repository-relative slash directory that holds it ("." for the root).
// Ordered, so that any walk over it is stable.
using PackageIndex = std::map<std::string, std::string, std::less<>>;

// The packages of every JVM source of the list outside test source sets,
// whatever its language. A package declared in several directories maps to
// the one in a main source set when exactly one of them is, else to the
// bytewise smaller directory, so the order of the list does not matter.
// Files are read below root, only up to the first code line after their
// package clauses; one that cannot be read is skipped.
// known holds what an extractor already read of some of the files: the
// text it holds as factpath reads it (without a byte-order mark), read by
// packageOfText, which gives the file head's answer; such a file is not
// opened again. The paths are views into the caller's list.
using KnownPackages = std::unordered_map<std::string_view, std::pair<std::string, bool>>;
PackageIndex BuildPackageIndex(std::string_view root, const std::vector<std::string>& files,
                               const KnownPackages* known = nullptr);

// The index with every directory of each package beside it, and the names of
// the JVM sources outside test source sets: what grounds an import on a
// directory that declares the imported name.
struct PackageLayout {
  PackageIndex index;
  // Package to each directory declaring it, the preferred one first.
  std::map<std::string, std::vector<std::string>, std::less<>> dirs;
  // "dir/Name" of every source Name.kt, Name.java, ... ("Name" in the root).
  std::set<std::string, std::less<>> sourceNames;

  // A source of the directory is named after the name (also UtilKt, the
  // class Java sees for Util.kt).
  bool HoldsSourceNamed(std::string_view dir, std::string_view name) const;
};
// The layout, read as BuildPackageIndex reads its index.
PackageLayout BuildPackageLayout(std::string_view root, const std::vector<std::string>& files,
                                 const KnownPackages* known = nullptr);

// The directory of the longest known package prefix of the import, with the
// rest of the import appended as path segments (a class import becomes the
// class's would-be path); a trailing ".*" is dropped first. Not found
// ("" and false) when no prefix is a known package.
std::pair<std::string, bool> ResolveImport(std::string_view import, const PackageIndex& index);
// The same for an importer in fromDir: the package's directory is the first
// of PackageDirsFor that is no test directory.
std::pair<std::string, bool> ResolveImport(std::string_view import, const PackageLayout& layout,
                                           std::string_view fromDir);

// A Kotlin Multiplatform source set: the directory's segment after its last
// "src" that names a set other than main and test ("commonMain",
// "iosArm64Test"), with the directory before that "src" (the module, "" at
// the root, else ending in "/").
struct SourceSet {
  std::string_view module;
  std::string_view name;
};
std::optional<SourceSet> MultiplatformSourceSet(std::string_view dir);
// The sets a source set's code compiles against, nearest first: the set, its
// parents in Kotlin's default hierarchy, commonMain; a test set each one's
// test set before its main set. Empty for a name that is no such set.
std::vector<std::string> SourceSetsSeenBy(std::string_view set);
// The directories of a package in the order an importer in fromDir tries
// them. Where some lie in multiplatform source sets, those of the
// importer's own module come in the order its set sees them, then what
// other modules hold (a multiplatform module's commonMain before its
// platform sets), then the own module's sets it does not see, which a common
// set never reaches. Otherwise the layout's order.
std::vector<std::string_view> PackageDirsFor(std::string_view package, std::string_view fromDir,
                                             const PackageLayout& layout);

// Whether a directory declares a top-level name, by what a language's
// extractor knows of its symbols.
using DeclaresName = std::function<bool(std::string_view dir, std::string_view name)>;
// The import as ResolveImport maps it, grounded on a directory that declares
// the imported name: of the package's directories, the first that holds a
// source named after it or that declares says declares it. Not found when
// none does (a generated class such as R or BuildConfig, a package the
// repository does not hold); an import of the package itself maps to the
// index's directory.
// With an importer's directory, the package's directories are tried in the
// order PackageDirsFor gives.
std::pair<std::string, bool> ResolveDeclaredImport(std::string_view import, const PackageLayout& layout,
                                                   const DeclaresName& declares, std::string_view fromDir = {});
// The directory alone, without the names after the package.
std::pair<std::string, bool> DeclaringDirectory(std::string_view import, const PackageLayout& layout,
                                                const DeclaresName& declares, std::string_view fromDir = {});

// "tooling" for build definitions (project/, buildSrc/), "test" for test
// source trees, else "production". A package named test inside a main
// source set stays production.
std::string ModuleRole(std::string_view dir);

// The build module of a source directory: the part before its first "src"
// segment ("." when the directory starts with it), or "" without one.
std::string BuildModule(std::string_view dir);

// The path ends in suffix, a lower-case text, whatever the case of the
// path's own letters (ASCII): how the JVM extractors tell their files.
bool EndsWithLower(std::string_view path, std::string_view suffix);

// Whether an annotation (by simple name) hands the method under it to a
// framework that calls it: a bean factory, a lifecycle hook, a scheduled
// job, a message or event listener, a GraphQL data fetcher, a data-binding
// adapter that layouts call. Java and Kotlin methods alike.
bool FrameworkInvokedAnnotation(std::string_view name);

// The pieces of the rules above, exposed for the extractors and tests.
bool isJVMSource(std::string_view path);     // .kt, .java, .scala, .sc, any case
bool isTestSource(std::string_view path);    // under src/test/ or src/androidTest/
bool isMainSourceSet(std::string_view path); // under src/main/
// Whether candidate should replace the stored directory of a package.
bool preferDir(std::string_view candidate, std::string_view stored);
// The package clauses of the file below root, joined with "."; false when
// it has none or cannot be read (or leads outside root).
std::pair<std::string, bool> readPackage(std::string_view root, std::string_view rel);
// The package clause "^\s*package\s+([\w.]+)" matched against one line:
// the captured name, and whether the line matches.
std::pair<std::string_view, bool> MatchPackageClause(std::string_view line);
// The reader behind readPackage, fed one line at a time (line ends and a
// leading byte-order mark removed).
class PackageClauses {
 public:
  // False once the reader needs no more lines: it has seen the first code
  // line after its clauses.
  bool Line(std::string_view line);
  // The clauses joined with "."; false without any.
  std::pair<std::string, bool> Result() const;

 private:
  std::vector<std::string> clauses_;
};
// The package clauses of text already in memory, by the same rules.
std::pair<std::string, bool> packageOfText(std::string_view text);
// The directory's first segment is "project" or "buildSrc".
bool isMetaBuildDir(std::string_view dir);
// The module part of a directory that the path-role rule judges.
std::string moduleRoleScope(std::string_view dir);

// The directory of the service a file belongs to: what stands before its
// src/main/ ("." for a src/main/ at the root); "" outside every src/main/.
std::string ServiceRootOf(std::string_view file);

// Service directory to the context path its Spring Boot configuration
// serves every route under: server.servlet.context-path (or Boot 1's
// server.context-path) in its src/main/resources application or bootstrap
// properties or YAML (the first document: later ones are profiles), else in
// the file a shared configuration directory names after its
// spring.application.name. A service whose files disagree, or whose value
// is a placeholder filled in at run time, is left out.
std::map<std::string, std::string, std::less<>> SpringContextPaths(std::string_view root,
                                                                   const std::vector<std::string>& files);

}  // namespace tarvo::jvmsrc
