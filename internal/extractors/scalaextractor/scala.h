// The Scala extractor: modules with their roles and build modules, classes,
// objects, traits, enums, functions, values, type aliases and givens with
// their calls, metrics and IO marks, imports and targets resolved across
// the repository's JVM sources, Pekko/Akka HTTP, http4s and Play routes,
// Slick tables, topic constants and HTTP client calls, from a repository's
// Scala files; and the test references of its Scala test files.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::scalaextractor {

// The path, lower-cased, ends in ".scala" or ".sc".
bool isScalaFile(std::string_view path);

// Stateless: one value serves every run.
class ScalaExtractor : public plugin::Extractor,
                       public plugin::FileListDetector,
                       public plugin::FileOwner,
                       public plugin::KeyDependent,
                       public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "scala"; }
  base::Result<bool> Detect(std::string_view root) override;
  // An sbt, Mill or Scala-CLI build at the root, a root Maven or Gradle
  // build that names Scala, or a Scala source outside build output.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Java and Kotlin sources: the package index reads them.
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  // One test_ref fact per Scala test file that exercises anything.
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

}  // namespace tarvo::scalaextractor
