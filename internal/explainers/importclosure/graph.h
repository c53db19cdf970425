// The import-closure graph: what executes when a Python module is imported.
// Importing a module runs the module file, the __init__.py of every package
// above it and, for a package whose __init__.py re-exports submodules by
// name, those submodules too. Nodes are the repository's Python files; an
// edge runs from an importing file to every file one of its load-time
// imports executes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::importclosure {

using FileSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
// A file with its hop count from the start of a walk.
using HopMap = std::unordered_map<std::string, int>;

struct Graph {
  // File -> its successors: each once, never the file itself, ascending
  // once built.
  std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq> Edges;
  // Every fact file ending in ".py".
  FileSet Files;

  // The top-level package __init__.py files (no enclosing package has one),
  // test paths left out, ascending.
  std::vector<std::string> EntryPoints() const;
  // A shortest list of files from one file to the other, both included
  // (successors tried in ascending order); empty when there is no route.
  std::vector<std::string> Path(std::string_view from, std::string_view to) const;
  // Every file reachable from start with its hop count (start: 0).
  HopMap Closure(std::string_view start) const;
  // The same walk, never entering excluded.
  HopMap ClosureWithout(std::string_view start, std::string_view excluded) const;
  // The number of known files under dir + "/".
  size_t packageFileCount(std::string_view dir) const;

  // Building blocks of Build.
  // The known __init__.py of every package above the file, outermost first,
  // the file itself left out.
  std::vector<std::string> ancestorPackages(std::string_view file) const;
  // The files of the names an __init__.py re-exports (dep's `reexports`),
  // in the package that the resolved target (or, when it did not resolve,
  // the importing __init__.py) stands for.
  std::vector<std::string> reexportedSubmodules(const std::string* resolved,
                                                const facts::Fact& dep) const;
  // path + ".py", else path + "/__init__.py", when known; else null.
  const std::string* resolveFile(std::string_view module) const;
  // Appends to from's list unless the two are one file or the edge exists.
  void addEdge(std::string_view from, std::string_view to);

 private:
  // "from\0to" of every edge added, so a pair is added once.
  FileSet added_;
};

// The graph of the store's internal, load-time Python imports.
Graph Build(const facts::Store& store);

// The part of a path before its last "/"; "" when it has none.
std::string_view fileDir(std::string_view path);

// The string elements of a list prop (a list of strings or of values);
// empty for anything else.
std::vector<std::string> propStrings(const facts::Value* v);

}  // namespace tarvo::explainers::importclosure
