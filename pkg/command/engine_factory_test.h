// The engine factory of command tests: the real engine with every built-in
// plug-in, as the entry point builds it, counting how often it was asked.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/base/error.h"
#include "internal/engine/engine.h"
#include "pkg/bootstrap/engine.h"

namespace tarvo::command::testing {

// notes receives the configuration notices; calls and notes must outlive
// the factory.
inline std::function<base::Result<std::shared_ptr<engine::Engine>>(std::string_view)> RealEngineFactory(
    int* calls, std::FILE* notes) {
  return [calls, notes](std::string_view path) -> base::Result<std::shared_ptr<engine::Engine>> {
    ++*calls;
    auto assembled = bootstrap::NewEngine(path, notes);
    if (!assembled) return assembled.error();
    // The facade owns the engine it wraps: keep it alive behind the inner one.
    std::shared_ptr<bootstrap::Engine> facade = std::move(assembled->engine);
    engine::Engine& inner = facade->Inner();
    return std::shared_ptr<engine::Engine>(std::move(facade), &inner);
  };
}

}  // namespace tarvo::command::testing
