// The golden files of tests: a text compared byte for byte with a file
// under a package's testdata, which TARVO_UPDATE_GOLDEN=1 rewrites instead
// (the test is then skipped), for a change of wording made on purpose.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/fs.h"

namespace tarvo::base::testing {

inline void ExpectGoldenFile(const std::string& path, const std::string& got) {
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update != nullptr && *update != '\0') {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << got;
    GTEST_SKIP() << "rewrote " << path;
  }
  auto want = base::read_file(path);
  ASSERT_TRUE(want.ok()) << path << " is missing: run with TARVO_UPDATE_GOLDEN=1";
  EXPECT_EQ(got, *want) << "golden file " << path;
}

}  // namespace tarvo::base::testing
