// The Rust extractor: symbols of structs, enums, traits, functions, methods,
// type aliases, constants and statics with their calls, metrics and I/O
// marks; use dependencies classified against the repository's Cargo
// crates; trait implementations; Axum routes with nest prefixes composed
// across files and crates; utoipa routes; test references; and one module
// fact per directory of Rust code.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::rustextractor {

// The path, lower-cased, ends in ".rs".
bool isRustFile(std::string_view path);

// Stateless: one value serves every run.
class RustExtractor : public plugin::Extractor,
                      public plugin::FileListDetector,
                      public plugin::FileOwner,
                      public plugin::KeyDependent {
 public:
  std::string Name() override { return "rust"; }
  base::Result<bool> Detect(std::string_view root) override;
  // A Cargo.toml or a Rust source outside a target directory.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Cargo manifests: their package names become crate props and decide how
  // use paths are classified, yet another extractor owns them.
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

}  // namespace tarvo::rustextractor
