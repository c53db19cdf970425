#include "internal/parallel/largest_first.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo::parallel {
namespace {

namespace fs = std::filesystem;

class LargestFirstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("largest-first-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& rel, size_t bytes) { std::ofstream(root_ / rel) << std::string(bytes, 'x'); }
  fs::path root_;
};

// Decreasing size; equal sizes keep their input order; a missing file, a
// directory and a link (never followed) count as empty and so go last.
TEST_F(LargestFirstTest, OrdersBySizeWithTiesInInputOrder) {
  Write("small.ts", 10);
  Write("sub/big.ts", 5000);
  Write("tie-a.ts", 100);
  Write("tie-b.ts", 100);
  fs::create_symlink(root_ / "sub/big.ts", root_ / "link.ts");
  const std::vector<std::string> paths{"missing.ts", "small.ts", "tie-a.ts", "link.ts",
                                       "sub/big.ts", "sub",      "tie-b.ts"};
  EXPECT_EQ(LargestFirst(root_.string(), paths), (std::vector<size_t>{4, 2, 6, 1, 0, 3, 5}));
  EXPECT_EQ(LargestFirst(root_.string() + "/", paths), LargestFirst(root_.string(), paths));
}

// A list long enough to be sized in several ranges orders as one thread
// sizing it in turn would: each size lands at its own path's position.
TEST_F(LargestFirstTest, ManyPathsSizedInRangesKeepTheirPositions) {
  std::vector<size_t> sizeOf(60);
  for (size_t f = 0; f < sizeOf.size(); ++f) {
    sizeOf[f] = (f * 37) % 11 * 8;
    Write("f" + std::to_string(f), sizeOf[f]);
  }
  std::vector<std::string> paths;
  std::vector<size_t> want;
  for (size_t i = 0; i < 3000; ++i) {
    const size_t f = (i * 7919) % 67;  // past 59: a file that is not there
    paths.push_back("f" + std::to_string(f));
    want.push_back(f < sizeOf.size() ? sizeOf[f] : 0);
  }
  EXPECT_EQ(LargestFirst(root_.string(), paths), CostliestFirst(want));
}

// Whatever order the files start in, each result sits at its path's
// position, as MapFiles returns them.
TEST_F(LargestFirstTest, ResultsFollowInputOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back("f" + std::to_string(i) + ".ts");
    Write(paths.back(), static_cast<size_t>((i * 7) % 13) * 10);
  }
  const std::vector<std::string> out =
      MapFilesLargestFirst(base::Context(), root_.string(), paths, [](const std::string& p) { return p + "!"; });
  ASSERT_EQ(out.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(out[i], paths[i] + "!");
}

}  // namespace
}  // namespace tarvo::parallel
