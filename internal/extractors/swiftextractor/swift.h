// The Swift extractor: symbols of types, protocols, extensions, functions,
// properties and type aliases with their calls, injections, metrics and IO
// marks, iOS component roles, modules from SwiftPM manifests, XcodeGen
// projects and directories with the dependencies between them, and the
// client routes of URLSession code and endpoint types.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::swiftextractor {

// The path, lower-cased, ends in ".swift".
bool isSwiftFile(std::string_view path);

// Stateless: one value serves every run.
class SwiftExtractor : public plugin::Extractor, public plugin::FileListDetector, public plugin::FileOwner {
 public:
  std::string Name() override { return "swift"; }
  base::Result<bool> Detect(std::string_view root) override;
  // A Package.swift, a Swift source or an Xcode project or workspace
  // outside Pods, Carthage, .build and DerivedData.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // The facts so far and the context's error when the run is cancelled.
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

}  // namespace tarvo::swiftextractor
