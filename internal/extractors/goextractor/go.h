// The Go extractor: modules, dependencies, functions, methods, types and
// exported values with their calls, metrics and I/O marks, from a
// repository's Go files, read on syntax alone.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "internal/extractors/goextractor/walker.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::goextractor {

// How one run may spread its work and how many syntax trees it keeps.
struct goRunOptions {
  // 1: everything runs on the calling thread; any other value: the shared
  // parallel map's workers (one per processor).
  size_t threads = 0;
  // Trees are kept while their estimated size stays within this many bytes;
  // the files past it are parsed again for the passes that need them. On
  // the Go bench corpus (47 MB of Go) 768 MiB keeps about two thirds of the
  // trees at a peak of about 970 MiB; every tree kept would take 1.4 GiB.
  size_t treeBudget = size_t{768} << 20;
  // A file whose tree is dropped is first read from a parse without its
  // function bodies (parseGoFile); off, it is parsed whole then too. Tests
  // turn it off to compare.
  bool declarationsFirst = true;
  // Called before the first file of each package is extracted, with the
  // package directory (tests use it to cancel a run between two packages).
  std::function<void(std::string_view)> beforePackage;
};

// What a run gives: the facts, and the context's error when it was
// cancelled (the facts are then those of the packages already done).
struct goRunResult {
  FactVec facts;
  std::optional<base::Error> err;
  // The run was made twice: a file read declarations first parsed
  // differently whole (a syntax error inside a body, say), so every file
  // was read whole the second time.
  bool readAgain = false;
};

// The pipeline of Extract with explicit run options.
goRunResult goExtract(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                      const goRunOptions& options);

// Stateless: one value serves every run.
class GoExtractor : public plugin::Extractor,
                    public plugin::FileListDetector,
                    public plugin::FileOwner,
                    public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "go"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

}  // namespace tarvo::goextractor
