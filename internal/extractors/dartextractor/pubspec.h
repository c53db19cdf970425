// The pub package index: every pubspec.yaml of a repository, the package
// name it declares, and the three questions the rest of the extractor asks
// of them (where a "package:" URI points, which package owns a file, by
// what name).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo::dartextractor {

struct pubPackage {
  std::string Name;
  // The pubspec.yaml's directory; empty for the repository root.
  std::string Dir;
};

// Built once per extraction, then only read (from every worker at once).
struct packageIndex {
  // For a name several pubspec.yaml files declare, the shortest directory
  // (on equal length the first pubspec.yaml path in byte order).
  std::unordered_map<std::string, pubPackage> byName;
  // Deepest directory first (by length, then bytewise), so the root
  // package, if any, comes last.
  std::vector<pubPackage> dirs;

  // The repository path a "package:" URI of a local package names.
  std::optional<std::string> resolvePackageURI(std::string_view uri) const;
};

// The paths of every file named exactly "pubspec.yaml" below the root,
// without following links or entering tool and build directories, sorted.
std::vector<std::string> scanPubspecs(const std::string& root);
packageIndex buildPackageIndex(std::string_view root, const std::vector<std::string>& paths);
// The package of one pubspec.yaml (Name empty when it declares none); none
// when the file cannot be opened.
std::optional<pubPackage> parsePubspec(std::string_view root, std::string_view rel);
// The innermost package whose directory holds the path; nullptr when none.
const pubPackage* packageForFile(const packageIndex& index, std::string_view path);

}  // namespace tarvo::dartextractor
