// What the driver calls in the repository-wide files: the cross-file call
// passes, the SwiftPM manifests, the XcodeGen project and the module
// resolver, the module facts and type references, and the client-route
// heuristics.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/extractors/swiftextractor/grammar.h"
#include "internal/extractors/swiftextractor/sources.h"

namespace tarvo::swiftextractor {

// Simple name to full names, in merge order (overloads may repeat a name).
using NameIndex = std::unordered_map<std::string, StringList, base::StrHash, base::StrEq>;
using TextMap = std::map<std::string, std::string>;
using ModuleOf = std::function<std::string(std::string_view path)>;

class moduleResolver;

// The simple name of a dotted name: the part after its last ".".
std::string_view simpleName(std::string_view name);

// The Swift modules the files compile into, as far as the repository shows
// them (modules.cpp): a file's SwiftPM or XcodeGen target, else the pod or
// package whose podspec or manifest lies nearest above it (`Foo.podspec`,
// `package.json`) or whose `ios` or `macos` directory holds it, else the
// repository; and the names an import statement reaches each by (a
// target's name, a podspec's), none for the others.
class swiftModuleMap {
 public:
  std::string moduleOf(std::string_view file) const;
  const StringList* importNames(std::string_view module) const;

  const moduleResolver* resolver = nullptr;
  TextMap packageName;  // pod or package directory -> the name it is imported by, or ""
  std::map<std::string, StringList, std::less<>> namesOf;
};
swiftModuleMap buildSwiftModuleMap(const moduleResolver& resolver, const TextMap& spmRoots, const StringList& files);

// Cross-file passes (crossfile.cpp), in the driver's order. Given the
// modules, a typed call reaches an extension of an outside type declared in
// another module only from a file that imports that module, as the
// compiler sees it; without them every extension is seen.
void canonicalizeTargets(FactVec& facts, const TextMap& typeDir);
void resolveMethodCalls(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex,
                        const swiftModuleMap* modules = nullptr);
void resolveInheritedCalls(FactVec& facts, const swiftModuleMap* modules = nullptr);
// Both passes above, in that order, over indexes built once.
void resolveCalls(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex,
                  const swiftModuleMap* modules);
void computePerformsIO(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex);

// SwiftPM manifests (manifest.cpp), read as syntax trees and never run. A
// manifest is parsed once: its targets' roots are needed before the file
// pass, its facts after it (they point at each target's first file).
struct manifestDep {
  std::string name;
  bool external = false;
};
struct manifestTarget {
  std::string name;
  std::string dir;
  std::vector<manifestDep> deps;
  int line = 0;
  bool isTest = false;
};
struct packageManifest {
  std::string pkgName;
  std::vector<manifestTarget> targets;
};
// Empty when the text holds no readable `Package(...)` call.
std::optional<packageManifest> readPackageManifest(std::string_view content, std::string_view manifestPath);
TextMap manifestTargetRoots(const packageManifest& read);
FactVec packageManifestFacts(const packageManifest& read, std::string_view manifestPath, const TextMap& anchors);
// The two above from the text, each reading it again.
std::optional<TextMap> manifestTargetRoots(std::string_view content, std::string_view manifestPath);
FactVec parsePackageManifest(std::string_view content, std::string_view manifestPath, const TextMap& anchors);

// XcodeGen projects and the module resolver (xcodegen.cpp).
struct xcodeSource {
  std::string path;
  StringList excludes;
  bool resource = false;
};
struct xcodeDep {
  std::string target, package, product, sdk, framework;
};
struct xcodeTarget {
  std::string type;
  std::vector<xcodeSource> sources;
  std::vector<xcodeDep> deps;
  // The directory the source paths are relative to: the directory of the
  // file that declares the target (an included file's own, as XcodeGen
  // reads them since 2.2); "" for the project's.
  std::string baseDir;
};
struct xcodePackage {
  std::string path, url;
  bool isLocal() const { return !path.empty(); }
};
struct xcodeProject {
  std::string projectDir;
  std::map<std::string, xcodeTarget> targets;
  std::map<std::string, xcodePackage> packages;
};

class moduleResolver {
 public:
  struct entry {
    std::string prefix;
    std::string exactFile;
    StringList excludes;
    std::string identity;
    int priority = 0;
    bool subdivide = false;
  };
  std::vector<entry> entries;
  std::set<std::string> identities;
  std::set<std::string> subdivided;
  TextMap targetIdentity;

  struct resolved {
    std::string identity;
    bool subdivide = false;
  };
  std::optional<resolved> resolveTarget(std::string_view file) const;
  std::optional<std::string> moduleFor(std::string_view file) const;
  bool subdividesFile(std::string_view file) const;

  // Resolves each file once, on every core: every pass asks for the same
  // files' targets many times, and each answer scans every entry and its
  // excludes. The answers are then read-only lookups, safe from several
  // threads; a file not given is resolved as before. The files must
  // outlive the resolver.
  void resolveEach(const StringList& files);

 private:
  std::optional<resolved> scanEntries(std::string_view file) const;
  std::unordered_map<std::string_view, std::optional<resolved>> known_;
};

// The project at root/rel; no project when the file does not exist.
base::Result<std::optional<xcodeProject>> parseXcodeGenProject(std::string_view root, std::string_view rel);
// The path as spelled on disk, matched segment by segment under Unicode
// case folding, listing only directories inside the root.
std::optional<std::string> resolveCaseInsensitive(std::string_view root, std::string_view rel);
moduleResolver buildModuleResolver(const std::optional<xcodeProject>& project, const TextMap& spmRoots);
bool matchExcludes(std::string_view rel, const StringList& patterns);
bool isLikelyFile(std::string_view path);
std::string moduleAnchorFile(std::string_view module, const TextMap& anchors);
FactVec emitXcodeGenFacts(const moduleResolver& resolver, const std::optional<xcodeProject>& project,
                          const TextMap& spmRoots, const TextMap& anchors);

// Modules, type references and imports (modules.cpp).
bool isSwiftSystemModule(std::string_view name);
facts::Fact directoryModuleFact(const std::string& prefix);
StringList extractTypeReferences(std::string_view text);
struct typeRefInputs {
  const moduleResolver& resolver;
  const TextMap& typeDir;
  const HashSet& ambiguousTypes;
  const TextMap& dirFirstFile;
  const StringList& swiftFiles;
  const ModuleOf& moduleOf;
};
// Appends the type-reference dependencies; the context's error when it is
// done before a file.
base::Status addTypeReferenceDeps(const base::Context& ctx, std::string_view root, const sourceSet& sources,
                                  FactVec& facts, const typeRefInputs& in);
void resolveImports(FactVec& facts);

// URLSession-style and endpoint-type client routes (urlsession.cpp).
FactVec extractURLSessionFactsWithDir(std::string_view content, std::string_view file, std::string_view module);
FactVec extractEndpointFacts(std::string_view content, std::string_view file, std::string_view module,
                             std::string_view defaultPrefix);
std::string defaultPrefixLiteral(std::string_view content);
// The default URL prefix of the endpoint types: the literal of the first
// file, in list order, that declares the prefix requirement and supplies it.
std::string detectDefaultURLPrefix(const base::Context& ctx, std::string_view root, const StringList& files,
                                   const sourceSet& sources);

// Endpoint wrappers and call sites (wrappers.cpp).
FactVec extractCallSiteEndpointFacts(const base::Context& ctx, std::string_view root, const StringList& files,
                                     std::string_view defaultPrefix, const ModuleOf& moduleOf,
                                     const sourceSet& sources = {});

}  // namespace tarvo::swiftextractor
