// The Ruby extractor: modules, classes, methods and constants with their
// calls and metrics, Rails models, associations and schema tables, packwerk
// packages, directory coupling and test and template references of the
// Ruby files of a repository.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::rubyextractor {

// Stateless: one value serves every run.
class RubyExtractor : public plugin::Extractor,
                      public plugin::FileListDetector,
                      public plugin::FileOwner,
                      public plugin::KeyDependent,
                      public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "ruby"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // The Stimulus controller files the template pass looks for (stimulus.cpp).
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

// ".rb" or ".rake" in any case, or a last segment of exactly "Rakefile".
bool isRubyFile(std::string_view path);
// A Ruby file by name, or an extension-less file with a Ruby shebang line.
bool isRubySourceFile(std::string_view root, std::string_view rel);
// Whether the first line within the file's first 256 bytes is a "#!" line
// naming ruby; the file is read through the root's checks.
bool hasRubyShebang(std::string_view root, std::string_view rel);

bool detectRailsProject(std::string_view root);
bool containsRailsEngine(std::string_view root);
bool hasEngineFile(const std::string& dir, int depth);

// Whether a file's declarations count as exported under packwerk privacy;
// pw may be null.
bool isPublicAPI(std::string_view rel, const packwerkInfo* pw);

struct resolvedCalls {
  int64_t resolved = 0;
  CauseCounts unresolved;
};
resolvedCalls countResolvedCalls(const FactVec& facts);

}  // namespace tarvo::rubyextractor
