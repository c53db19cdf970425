// What the plan needs of an engine: one snapshot run of a directory. The
// counterfactual asks a factory for a fresh generator per run, so the two
// runs share no engine state with each other or with the caller.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "internal/base/cancel.h"
#include "internal/base/error.h"

namespace tarvo::facts {
struct Snapshot;
}

namespace tarvo::plan {

class Generator {
 public:
  virtual ~Generator() = default;
  virtual base::Result<std::shared_ptr<const facts::Snapshot>> GenerateSnapshot(const base::Context& ctx,
                                                                               std::string_view repo_path,
                                                                               bool append) = 0;
};

// A generator over an engine someone else built: EnginePtr owns an engine
// that offers the same GenerateSnapshot, and keeps it alive for as long as
// the plan holds the generator.
template <class EnginePtr>
class EngineGenerator final : public Generator {
 public:
  explicit EngineGenerator(EnginePtr engine) : engine_(std::move(engine)) {}
  base::Result<std::shared_ptr<const facts::Snapshot>> GenerateSnapshot(const base::Context& ctx,
                                                                       std::string_view repo_path,
                                                                       bool append) override {
    return engine_->GenerateSnapshot(ctx, repo_path, append);
  }

 private:
  EnginePtr engine_;
};

// Makes one generator; absent when no factory is wired.
using EngineFactory = std::function<base::Result<std::unique_ptr<Generator>>()>;

}  // namespace tarvo::plan
