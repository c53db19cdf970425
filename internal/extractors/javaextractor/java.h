// The Java extractor: modules with their roles, types and members with
// their calls, metrics and IO marks, imports resolved across the
// repository's JVM sources, Spring, Dagger and Dubbo component roles, JPA
// storage, Spring routes, Feign and RestTemplate client routes and
// service-provider references, from a repository's Java files.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::javaextractor {

// The path, lower-cased, ends in ".java".
bool isJavaFile(std::string_view path);

// Stateless: one value serves every run.
class JavaExtractor : public plugin::Extractor,
                      public plugin::FileListDetector,
                      public plugin::FileOwner,
                      public plugin::KeyDependent {
 public:
  std::string Name() override { return "java"; }
  // A root pom.xml is enough here; the engine prefers DetectFiles, which
  // needs a Java file outside build output.
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Kotlin and Scala sources: the package index reads them.
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

}  // namespace tarvo::javaextractor
