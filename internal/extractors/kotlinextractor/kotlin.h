// The Kotlin extractor: modules with their roles, classes, objects,
// functions, properties and type aliases with their calls, metrics and IO
// marks, imports resolved across the repository's JVM sources, Android
// roles and Room storage, Retrofit client routes and servlet routes, from a
// repository's Kotlin files.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::kotlinextractor {

// The path, lower-cased, ends in ".kt".
bool isKotlinFile(std::string_view path);

// Stateless: one value serves every run.
class KotlinExtractor : public plugin::Extractor,
                        public plugin::FileListDetector,
                        public plugin::FileOwner,
                        public plugin::KeyDependent {
 public:
  std::string Name() override { return "kotlin"; }
  base::Result<bool> Detect(std::string_view root) override;
  // A Gradle or Maven build that names Kotlin or Android, or a Kotlin
  // source or script outside build output.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  // Kotlin sources only: scripts (.kts) are detected but never extracted.
  bool OwnsFile(std::string_view path) override;
  // Java and Scala sources: the package index reads them.
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

}  // namespace tarvo::kotlinextractor
