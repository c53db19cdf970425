// Golden files of the tools' answers, kept under the package's testdata/.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace tarvo::server::testing
