// The Python extractor: modules, dependencies, classes and functions with
// their calls, metrics and I/O marks, Django storage and views, routes and
// the file and test references of a repository's Python files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::pythonextractor {

// Stateless: one value serves every run.
class PythonExtractor : public plugin::Extractor,
                        public plugin::FileListDetector,
                        public plugin::FileOwner,
                        public plugin::KeyDependent,
                        public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "python"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Configuration files and pyproject.toml files (configrefs.cpp).
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  // testrefs.cpp
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

// Whether the walked names show a Python project; no file is opened.
bool pyDetectFiles(const plugin::FileList& files);
// Django by Django itself: a root dependency file naming it, a root
// manage.py importing it, or a settings module (settings.py, settings/*.py)
// of the list that sets INSTALLED_APPS; never a manage.py alone.
bool detectDjango(std::string_view root, const plugin::FileList& files);
bool detectDependencyToken(std::string_view root, std::string_view token);
// The file_ref facts of the script and entry-point tables of every
// pyproject.toml in the list.
FactVec extractEntryPoints(std::string_view root, const plugin::FileList& files);

// The indexes of every file merged in file order, with the implementor
// lists filled from the merged classes.
pySymbolIndex mergeSymbolIndexes(const std::vector<pyFileResult>& results);

// The file_ref facts of the configuration files that name Python symbols
// (configrefs.cpp).
FactVec extractConfiguredPythonRefs(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                                    const StringList& pyFiles, const FactVec& facts);
// The same over the run's target indexes (the symbols and modules of every
// Python file, built once).
FactVec extractConfiguredPythonRefs(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                                    const pyTargetIndexes& targets);

}  // namespace tarvo::pythonextractor
