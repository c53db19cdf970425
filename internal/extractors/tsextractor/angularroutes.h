// Angular router configuration: per script file, the route arrays it
// declares, the router calls that mount them, the imports through which it
// names other files' arrays and classes, its path constants and NgModule
// classes; after all files, the composition of those records into page
// routes (angularcompose.cpp). The two hooks of hooks.h
// (`collectAngularRouterFile`, `composeAngularRoutes`) are built from the
// steps declared here, open to the tests.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

// An array `name` of the file `file`.
struct angularRouteRef {
  std::string file;
  std::string name;
  friend bool operator==(const angularRouteRef&, const angularRouteRef&) = default;
};

// A module file and the name taken from it: empty when a loader names none,
// "#default" in an import table for a default import.
struct angularLazyRef {
  std::string file;
  std::string exportName;
  friend bool operator==(const angularLazyRef&, const angularLazyRef&) = default;
};

// A path written as `Qualifier.Member`.
struct angularConstRef {
  std::string qualifier;
  std::string member;
  friend bool operator==(const angularConstRef&, const angularConstRef&) = default;
};

// One route object of a route array.
struct angularRouteEntry {
  std::string path;  // quotes removed; may be empty
  int line = 0;      // where the object starts, 1-based
  std::string component;
  std::optional<angularLazyRef> lazyComponent;
  std::vector<std::string> guards;
  // The entries of an inline `children` array, as positions in the record's
  // `entries`: nested configurations stay flat, so neither building,
  // copying nor freeing a record recurses however deep they nest.
  std::vector<uint32_t> children;
  std::optional<angularRouteRef> childrenRef;
  std::optional<angularLazyRef> lazyChildren;
  bool declaresLazy = false;  // a `loadChildren` property, resolvable or not
  bool nonLiteralPath = false;
  std::optional<angularConstRef> pathRef;
};

using angularEntryList = std::vector<uint32_t>;
using angularConstants = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// What one script file holds of router configuration.
struct angularRouterFile {
  std::string relFile;
  std::string dir;
  // Every route entry of the file; the lists below index into it.
  std::vector<angularRouteEntry> entries;
  // Array name ("#default" for the default export, "#inline<n>" for an
  // array written in the n-th router call) to its entries.
  std::map<std::string, angularEntryList, std::less<>> arrays;
  std::vector<angularRouteRef> roots;  // forRoot and provideRouter, in source order
  std::vector<std::string> forChild;   // this file's arrays given to forChild
  std::map<std::string, angularLazyRef, std::less<>> imports;
  std::vector<std::string> importedFiles;  // in import order, no repeats
  bool isModule = false;
  std::vector<std::string> modules;  // @NgModule classes, in source order
  angularConstants constants;
};

// Steps of the collection, open to tests. Like `collectAngularRouterFile`
// (hooks.h), they read the file's source, path and directory and the run's
// script files from ctx (no script files when ctx.ts_files is null);
// aliases may be null.

// The file's import map and imported files, from its top-level imports.
void collectAngularImportFiles(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                               const AliasTable* aliases, angularRouterFile& record);
// The module file and export name a loader expression loads, or nothing.
std::optional<angularLazyRef> angularLazyTarget(const tsutil::KindTable& kinds, TSNode loader, const tsFileContext& ctx,
                                                const AliasTable* aliases);
// The array a value is, looking through at most four nodes of `as`,
// `satisfies`, parentheses (and an export statement first); a null node
// when there is none.
TSNode angularArrayValue(const tsutil::KindTable& kinds, TSNode node);

// Resolution steps of the composition; records by their relFile.
using angularRouterIndex = std::map<std::string, const angularRouterFile*, std::less<>>;
// A path constant `Q.M` as seen from the record, or nothing.
std::optional<std::string> angularResolveConstPath(const angularRouterIndex& files, const angularRouterFile& record,
                                                   const angularConstRef& ref);
// The array a lazily loaded child configuration mounts, or nothing.
std::optional<angularRouteRef> resolveAngularLazyArray(const angularRouterIndex& files, const angularLazyRef& target);

}  // namespace tarvo::tsextractor
