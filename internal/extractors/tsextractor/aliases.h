// tsconfig path aliases: the tsconfig files of a repository with their
// "extends" chains, turned into one alias table per tsconfig directory.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/extractors/tsextractor/context.h"

namespace tarvo::tsextractor {

// The alias roots under the repository root, in directory-walk order (a
// directory before its subdirectories, siblings in name order). The walk
// goes 2 levels deep, 8 when the root is a JVM or Python project, and never
// enters dot directories or the skipped build directories.
std::vector<tsAliasRoot> collectTSAliasRoots(std::string_view repo_root);

// The alias table that applies to a repository-relative directory (the root
// with the longest matching dir), or null. The pointer refers into roots.
const AliasTable* aliasesForDir(const std::vector<tsAliasRoot>& roots, std::string_view dir);

// The aliases of dir/tsconfig.json, else of dir/tsconfig.base.json, else
// of dir/jsconfig.json; dir lies under the repository root, and so must
// every file read.
std::optional<AliasTable> aliasesAtDir(std::string_view root, std::string_view dir);

// The aliases of the first file along the "extends" chain (at most 32 files)
// that declares "paths", relative to the directory of the starting file;
// without "paths" anywhere on it, those of the first base URL on it. A file
// of the chain that is not a regular file inside root ends the chain.
std::optional<AliasTable> tryParseTSConfigAliases(std::string_view root, std::string_view tsconfig);

// The aliases a base URL gives a project without "paths": every directory
// in it under its name followed by "/" (and by its name alone when it has
// an index file), every source file by its stem, so a bare specifier that
// names something there resolves below it and any other stays a package.
// A base URL outside root gives none.
std::optional<AliasTable> baseUrlAliases(std::string_view root, std::string_view base_url,
                                         std::string_view declaring_file, std::string_view start_dir);

// An alias pattern to its targets, in key order.
using TSConfigPaths = std::map<std::string, std::vector<std::string>, std::less<>>;

// The part of a tsconfig file that is read. Keys match without regard to
// case; a value of another type makes the whole file unreadable.
struct tsConfigAliasFile {
  std::string extends;
  std::string base_url;                // "compilerOptions"."baseUrl"
  std::optional<TSConfigPaths> paths;  // "compilerOptions"."paths"; absent or null: none
};
// The file is read through factpath::ReadConfigInRoot: a link out of root,
// a FIFO, a device or a file past its bound is an error, logged once.
base::Result<tsConfigAliasFile> readTSConfig(std::string_view root, std::string_view tsconfig);

// The file an "extends" value names, or "" when it is not followed (a
// package reference).
std::string resolveTSConfigExtends(std::string_view from, std::string_view value);

// The alias table of one "paths" mapping declared in declaring_file, with
// replacements relative to start_dir; none when no pattern gives an alias.
std::optional<AliasTable> parseTSConfigAliases(std::string_view base_url, const TSConfigPaths& paths,
                                               std::string_view declaring_file, std::string_view start_dir);

// JSON with comments to strict JSON: comments and trailing commas removed,
// strings copied unchanged.
std::string stripJSONC(std::string_view jsonc);

}  // namespace tarvo::tsextractor
