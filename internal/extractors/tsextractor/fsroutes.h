// File-name rules of the TypeScript extractor: which files it owns and
// parses, Next.js detection and the routes of Next.js page and app-router
// files, the path tests of route modules, and the package that governs
// each directory.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// The file's extension, lower-cased ("" when its last element has no dot).
std::string lowerExtension(std::string_view path);

bool isTypeScriptFile(std::string_view path);
bool isAngularTemplateFile(std::string_view path);

bool detectNextJS(std::string_view root);
bool detectNextJSAt(std::string_view dir);

// The repository-relative directories ("." for the root) of the Next.js
// projects among files: each directory a "pages" or "app" directory of a
// file lies in, or the one above it when it lies in "src", that holds a
// Next.js configuration file or a package.json depending on next.
NameSet detectNextProjects(std::string_view root, const std::vector<std::string>& files);
// The "route" fact a Next.js page or app-router file stands for: a file
// of the pages or app directory of one of projects (directly in the
// project's directory or in its src), so that a folder named pages or app
// elsewhere (React components under src/components/pages) is no router.
std::optional<facts::Fact> detectRoute(std::string_view file, const NameSet& projects);

bool isAppRouteFile(std::string_view path);
bool isUnderRoutesDir(std::string_view path);
std::string svelteKitFileBasename(std::string_view path);

// A directory entry as lstat sees it: links are neither files nor
// directories, so a walk never follows one.
struct DirEntry {
  std::string name;
  bool dir = false;
};

// The regular files and directories of abs in byte order of their names;
// none when it does not open.
std::vector<DirEntry> ListDirNoFollow(const std::string& abs);

// Repository-relative directory ("." for the root) to the "name" of its
// package.json.
using PackageNames = std::map<std::string, std::string, std::less<>>;
PackageNames collectPackageNames(std::string_view root);
std::string nearestPackageName(const PackageNames& names, std::string_view dir);

}  // namespace tarvo::tsextractor
