// The contracts every plug-in satisfies: extractors, binders, explainers and
// renderers. A plug-in is a value behind a pointer to one of these classes;
// most hold no state, so one shared instance serves every call. A plug-in is
// called for several repositories in one process, and an extractor
// parallelises its own Extract, so it must tolerate calls from the engine's
// runs one after another and from its own worker threads.
//
// Optional capabilities (optional.h) are separate abstract classes that a
// plug-in inherits beside its core contract; the engine detects them with
// dynamic_cast on the registered pointer.
//
// Plug-ins never throw: a failure is an error value, which the engine logs
// and skips, except a fatal error (fatal.h) from an extractor, which ends the
// snapshot run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::plugin {

using FactList = std::vector<facts::Fact>;
using InsightList = std::vector<facts::Insight>;
using ArtifactList = std::vector<facts::Artifact>;
using FileList = std::vector<std::string>;

class Extractor {
 public:
  virtual ~Extractor() = default;
  // Whether the repository at root has work for this extractor.
  virtual base::Result<bool> Detect(std::string_view root) = 0;
  // The facts of the repository; files are the walked, repository-relative
  // paths (test files go to ExtractTestRefs instead).
  virtual base::Result<FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const FileList& files) = 0;
  // Registry name: keys the configuration's extractor list, the extractor
  // cache, log lines and parse-error records.
  virtual std::string Name() = 0;
};

// When a binder runs: before or after the cross-repository linker.
using BindStage = std::string_view;
inline constexpr BindStage kBindPreLink = "pre-link";
inline constexpr BindStage kBindPostLink = "post-link";

class Binder {
 public:
  virtual ~Binder() = default;
  // Adds or rewrites facts and relations inside the store.
  virtual base::Status Bind(const base::Context& ctx, facts::Store& store) = 0;
  virtual std::string Name() = 0;
  virtual BindStage Stage() = 0;
};

// A binder whose output is only index data derived from facts already in the
// store; the engine re-runs it after restoring a snapshot from disk.
class IndexBinder : public Binder {
 public:
  // Marker of the capability; does nothing.
  virtual void DerivesIndexOnly() = 0;
};

class Explainer {
 public:
  virtual ~Explainer() = default;
  // Findings over the linked store; the engine stamps Name() as each
  // insight's source. Explain only reads the store, and the engine runs the
  // explainers of one run at once, on threads of their own, so what an
  // explainer keeps between calls is guarded.
  virtual base::Result<InsightList> Explain(const base::Context& ctx, facts::Store& store) = 0;
  virtual std::string Name() = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual std::string Name() = 0;
  // Files derived from the finished snapshot.
  virtual base::Result<ArtifactList> Render(const base::Context& ctx,
                                            const facts::Snapshot& snapshot) = 0;
};

}  // namespace tarvo::plugin
