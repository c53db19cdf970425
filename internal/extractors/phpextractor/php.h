// The PHP extractor: classes, interfaces, traits, enums, methods, functions,
// constants and properties with their calls, body metrics and IO marks, use
// imports marked internal or external, calls bound across files through
// typed receivers, directory coupling edges and one module fact per
// directory with the detected framework (Laravel, Symfony, WordPress); and
// one test reference per test file.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::phpextractor {

// Stateless: one value serves every run.
class PHPExtractor : public plugin::Extractor,
                     public plugin::FileListDetector,
                     public plugin::FileOwner,
                     public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "php"; }
  // A composer.json or WordPress marker at the root, else a PHP file of the
  // repository's walk.
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Never fails: unreadable files are logged and skipped.
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  // One test_ref fact per readable PHP test file that refers to something;
  // never fails.
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

}  // namespace tarvo::phpextractor
