// Which module (directory) a fact belongs to. Modules are the facts of kind
// "module"; their names are directories inside the repository and fall into
// a production set and a test set. Facts are attributed to the nearest
// known module at or above their directory.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::common {

// A set of module names, searchable with a string_view.
using NameSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// Module names split by role. A name carried by both a test and a
// production module fact is in both sets.
struct ModuleSets {
  NameSet production;
  NameSet test;
};

// The directory part of a slash path: "app/models/user.rb" → "app/models",
// "main.py" → ".", "/x" → "".
std::string FileDir(std::string_view path);

// FileDir of the fact's file once its "<repo>/" prefix (in a union) is
// removed.
std::string ModuleDir(const facts::Fact& fact);

// FileDir of the file, then ModuleDir when that differs.
std::vector<std::string> ModuleDirCandidates(const facts::Fact& fact);

// module_role "test" is a test module, "tooling" and "production" are not;
// any other value (or none) falls back to the test-path rule on the name.
bool IsTestModule(const facts::Fact& module);

// The module facts of the store, in store order, split by IsTestModule.
ModuleSets ModuleNameSets(const facts::Store& store);

// The directory itself or its nearest ancestor in either set, longest
// first; "" when none is known.
std::string nearestModuleOrEmpty(std::string_view dir, const NameSet& production,
                                 const NameSet& test);
// As nearestModuleOrEmpty, but the directory unchanged when none is known.
std::string nearestModule(std::string_view dir, const NameSet& production, const NameSet& test);

// The first candidate that is a module, else the first candidate with a
// known ancestor module, else the last candidate.
std::string resolveModuleDir(const NameSet& production, const NameSet& test,
                             const facts::Fact& fact);
// resolveModuleDir for a bare file path without repository.
std::string ResolveModule(const NameSet& production, const NameSet& test, std::string_view file);

// A target beginning with "." resolved against the importing directory
// ("app/models" + "../lib/x" → "app/lib/x"); any other target unchanged.
std::string ResolveRelativeImport(std::string_view dir, std::string_view target);

// The longest prefix of the symbol name, cut before a ".", that is in the
// set; else SymbolModule of the name.
std::string SymbolModuleIn(std::string_view name, const NameSet& modules);
// The name up to its first "." (the whole name when it has none).
std::string SymbolModule(std::string_view name);

}  // namespace tarvo::explainers::common
