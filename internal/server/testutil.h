// Shared pieces of the server's tests: golden files of the tools' answers
// (under the package's testdata/) and a fixture with a server over an engine.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/server/server.h"

namespace tarvo::server::testing {

// Compares text with testdata/<rel>; TARVO_UPDATE_GOLDEN=1 rewrites the file
// instead, for a change of wording made on purpose.
inline void ExpectGolden(const std::string& rel, const std::string& text) {
  const std::string path = std::string(TARVO_TESTDATA) + "/" + rel;
  if (std::getenv("TARVO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << "golden file " << path;
}

// A server over a fresh engine with the default configuration; tests
// publish what they serve through the engine.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    s_ = Server::New(eng_, std::make_shared<config::Config>(config::Default()));
  }

  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
};

}  // namespace tarvo::server::testing
