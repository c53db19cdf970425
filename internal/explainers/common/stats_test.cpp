/*
 * Covers the statistics helpers together with three small helpers from other headers: the check
 * for Ruby framework base symbols and the two list limits, one over a whole list and one per
 * repository.
 */
#include "internal/explainers/common/stats.h"

#include <gtest/gtest.h>

#include "internal/explainers/common/cap.h"
#include "internal/explainers/common/framework_base.h"

namespace tarvo::explainers::common {
namespace {

TEST(MeanStdDev, PopulationDeviation) {
  // The sum is 40 over 8 values, so the mean is 5; the squared distances add up to 32, 32 / 8 = 4,
  // and the root is 2. The threshold is then 5 + 2 * 2 = 9.
  const std::vector<double> values{9, 2, 4, 4, 5, 4, 7, 5};
  const auto [mean, dev] = MeanStdDev(values);
  EXPECT_DOUBLE_EQ(mean, 5);
  EXPECT_DOUBLE_EQ(dev, 2);
  EXPECT_DOUBLE_EQ(OutlierThreshold(values), 9);
  EXPECT_EQ(values.front(), 9);  // the input keeps its order
  EXPECT_EQ(MeanStdDev({}), (std::pair<double, double>{0, 0}));
  EXPECT_DOUBLE_EQ(OutlierThreshold({7}), 7);
}

TEST(IsRubyFrameworkBaseSymbol, RubyFilesAndBaseNamesOnly) {
  struct Case {
    std::string_view name, file;
    bool want;
  } cases[] = {
      {"Admin::ApplicationController", "app/controllers/admin/base.rb", true},
      {"Admin::ApplicationController", "app/controllers/admin/base.py", false},
      {"ActiveRecord::Base", "lib/x.rb", true},
      {"Database", "lib/x.rb", false},
      {"Api::V1::BaseController", "x.rb", true},
      {"ApplicationRecord", "app/models/application_record.rb", true},
      {"ApplicationRecordish", "x.rb", false},
      {"Base::User", "x.rb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRubyFrameworkBaseSymbol(c.name, c.file), c.want) << c.name << " " << c.file;
}

TEST(Cap, CutsAndAppendsOneOverflowItem) {
  std::vector<int> items(53, 1);
  // The callback receives the number of items cut, 53 - 50 = 3, and its result becomes the 51st
  // element.
  std::vector<int> capped = Cap(items, 50, [](size_t n) { return -static_cast<int>(n); });
  ASSERT_EQ(capped.size(), 51u);
  EXPECT_EQ(capped.back(), -3);
  // A list exactly at the limit gets no overflow item.
  EXPECT_EQ(Cap(std::vector<int>(50, 1), 50, [](size_t) { return 0; }).size(), 50u);
}

TEST(CapByRepo, LimitsEachRepositoryAndCountsTheRest) {
  std::vector<std::string> items(60, "a");
  // The list is now 5 a, 10 b, 55 a. Fifty a and all ten b stay, which makes 60 kept and 10
  // dropped.
  items.insert(items.begin() + 5, 10, "b");
  auto [kept, dropped] = CapByRepo(items, 50, [](const std::string& s) { return s; });
  EXPECT_EQ(kept.size(), 60u);
  EXPECT_EQ(dropped, 10u);
  EXPECT_EQ(kept[5], "b");  // input order kept
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "a"), 50);
}

}  // namespace
}  // namespace tarvo::explainers::common
