// What the command tests share: the engine factory (the real engine with
// every built-in plug-in, as the entry point builds it, counting how often
// it was asked) and a runner with captured streams over it.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/runner.h"

namespace tarvo::command::testing {

// notes receives the configuration notices; calls and notes must outlive
// the factory.
inline std::function<base::Result<std::shared_ptr<engine::Engine>>(std::string_view, config::Origin)>
RealEngineFactory(int* calls, std::FILE* notes) {
  return [calls, notes](std::string_view path,
                        config::Origin origin) -> base::Result<std::shared_ptr<engine::Engine>> {
    ++*calls;
    auto assembled = bootstrap::NewEngine(path, notes, origin);
    if (!assembled) return assembled.error();
    // The facade owns the engine it wraps: keep it alive behind the inner one.
    std::shared_ptr<bootstrap::Engine> facade = std::move(assembled->engine);
    engine::Engine& inner = facade->Inner();
    return std::shared_ptr<engine::Engine>(std::move(facade), &inner);
  };
}

// A scratch directory whose "home" is HOME, and a runner whose streams are
// captured in out_ and err_ and whose engines are real.
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() : home_("HOME", t_.Mkdir("home").c_str()) {
    r_.out = &out_sink_;
    r_.err = &err_sink_;
    r_.spawn_update_refresh = [] {};
    r_.new_engine = RealEngineFactory(&engines_, notes_);
  }
  ~RunnerTest() override {
    if (notes_) std::fclose(notes_);
  }

  // Empties the captured streams before the next run.
  void clearStreams() {
    out_.clear();
    err_.clear();
  }

  engine::testing::TempDir t_;
  base::ScopedEnv home_;
  std::string out_, err_;
  base::StringSink out_sink_{out_}, err_sink_{err_};
  int engines_ = 0;
  std::FILE* notes_ = std::tmpfile();
  Runner r_;
};

}  // namespace tarvo::command::testing
