#include "internal/parallel/first_positions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tarvo::parallel {
namespace {

// A name repeats at positions far apart (other ranges, other slices), so
// each name's number must be its first position however the work is split.
std::vector<std::string> RepeatingNames(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("pkg.Type" + std::to_string((i * 7919) % (n / 3 + 1)) + ".m");
  return names;
}

TEST(FirstPositions, EachNameIsNumberedByItsFirstPosition) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{300}, std::size_t{40000}}) {
    SCOPED_TRACE(n);
    const std::vector<std::string> names = RepeatingNames(n);
    const FirstPositions index(n, [&](std::size_t i) { return std::string_view(names[i]); });
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < n; ++i) first.try_emplace(names[i], i);
    ASSERT_EQ(index.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(index.FirstOf(i), first.at(names[i])) << names[i];
    }
    for (const auto& [name, at] : first) ASSERT_EQ(index.Find(name), at) << name;
    EXPECT_EQ(index.Find("pkg.Absent.m"), FirstPositions::npos);
    EXPECT_EQ(index.Find(""), FirstPositions::npos);
  }
}

}  // namespace
}  // namespace tarvo::parallel
