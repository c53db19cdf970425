// The package manifest extractor: one "dependency" fact per external package
// that a repository's manifests (go.mod, package.json, Gemfile, pubspec.yaml,
// Cargo.toml, requirements.txt, pyproject.toml) declare, with the version the
// nearest lock file resolved. The format readers live one file per ecosystem
// family; this header is what they share with the driver.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::manifestextractor {

// Stateless: one value serves every run. Logs nothing.
class ManifestExtractor : public plugin::Extractor, public plugin::FileListDetector, public plugin::FileOwner {
 public:
  std::string Name() override { return "manifests"; }
  base::Result<bool> Detect(std::string_view root) override;
  // True when any listed path's base name has a manifest reader; a lock file
  // alone does not count.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  // Manifests and the lock files of lockFileNames.
  bool OwnsFile(std::string_view path) override;
  // Walks the repository itself (the engine's list is not used).
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

// One dependency as one manifest declares it.
struct pkgDep {
  std::string Name;        // as the manifest writes it
  std::string Ecosystem;   // "go", "npm", "rubygems", "cargo", "pub", "pypi"
  std::string Constraint;  // as written, may be empty
  std::string Resolved;    // from a lock file, or the manifest's own exact version
  bool Dev = false;
  std::string Manifest;    // repository-relative path of the declaring manifest
  std::string LockUnread;  // an existing lock file whose format is not read
};
using DepList = std::vector<pkgDep>;

// Package name to version, as a lock file resolved it.
using VersionMap = std::map<std::string, std::string, std::less<>>;

// A lock parser: content to versions; no map when the content is damaged in
// a way that must stop the search there (a package-lock.json that is not
// JSON).
using LockParser = std::optional<VersionMap> (*)(std::string_view content);

// The lock found for a manifest: map is null when no lock file was found or
// the one found yielded no map; path is the lock file's repository-relative
// path whenever one was found.
struct LockHit {
  const VersionMap* map = nullptr;
  std::string path;
};

// The reading context of one Extract call: the root and the lock cache.
class readCtx {
 public:
  explicit readCtx(std::string repoPath) : repoPath_(std::move(repoPath)) {}

  const std::string& repoPath() const { return repoPath_; }
  // The whole file, read through the root's checks; "" when missing or
  // unreadable.
  std::string read(std::string_view rel) const;
  // The nearest lock file named lockName at or above the manifest's
  // directory, parsed with parser; each candidate path is read and parsed at
  // most once per context.
  LockHit lock(std::string_view manifest, std::string_view lockName, LockParser parser);
  // The nearest non-empty file named name at or above the manifest's
  // directory; "" when none. Not cached.
  std::string exists(std::string_view manifest, std::string_view name) const;

 private:
  struct lockEntry {
    bool found = false;  // false: tried and held nothing, the search goes on
    std::optional<VersionMap> map;
  };
  std::string repoPath_;
  std::map<std::string, lockEntry, std::less<>> locks_;
};

// Reader of one manifest format: its entries in the order found.
using ManifestReader = DepList (*)(readCtx& ctx, std::string_view manifest);

// The reader for a manifest base name, or null.
ManifestReader readerFor(std::string_view baseName);
// Whether a base name is one of the lock files the extractor owns.
bool isOwnedLockName(std::string_view baseName);

// The merged dependency facts, in first-seen order of their package URLs.
plugin::FactList factsFor(const DepList& deps);
// The props of one merged entry.
base::ValueMap props(const pkgDep& d);
// "pkg:<type>/<name>", the name as written (PyPI names normalised).
std::string purl(const pkgDep& d);
// Whether a version requirement names exactly one version.
bool isExactConstraint(std::string_view constraint);

// Shared text helpers of the readers.
// Lines split at "\n", trailing "\r"s removed; a final newline gives a final
// empty line.
std::vector<std::string> lines(std::string_view text);
// Surrounding whitespace removed.
std::string_view trimSpace(std::string_view s);
// Trimmed, then one pair of matching outer single or double quotes removed.
std::string unquote(std::string_view v);

// Go, npm, Ruby and Dart readers (gomod.cpp, npm.cpp, ruby.cpp, pub.cpp).
DepList readGoMod(readCtx& ctx, std::string_view manifest);
DepList readPackageJSON(readCtx& ctx, std::string_view manifest);
DepList readGemfile(readCtx& ctx, std::string_view manifest);
DepList readPubspec(readCtx& ctx, std::string_view manifest);

// The npm version map that applies to a package.json and the path of an
// npm lock file present in a format that is not read.
struct NpmResolution {
  const VersionMap* map = nullptr;
  std::string unread;
};
NpmResolution npmResolution(readCtx& ctx, std::string_view manifest);

std::optional<VersionMap> npmLock(std::string_view content);  // none when not JSON
std::optional<VersionMap> yarnLock(std::string_view content);
std::optional<VersionMap> gemfileLock(std::string_view content);
std::optional<VersionMap> pubspecLock(std::string_view content);
std::string yarnSpecName(std::string_view spec);
std::vector<std::string> splitRubyArgs(std::string_view args);

// Cargo and Python readers (cargo.cpp, pypkg.cpp); their helpers are
// declared in cargo.h / pypkg.h.
DepList readCargoToml(readCtx& ctx, std::string_view manifest);
DepList readRequirements(readCtx& ctx, std::string_view manifest);
DepList readPyproject(readCtx& ctx, std::string_view manifest);
std::optional<VersionMap> cargoLock(std::string_view content);   // always a map
std::optional<VersionMap> pythonLock(std::string_view content);  // always a map
// Lower case; runs of "-", "_", "." inside become one "-", at the ends dropped.
std::string normalizePyPIName(std::string_view name);

}  // namespace tarvo::manifestextractor
