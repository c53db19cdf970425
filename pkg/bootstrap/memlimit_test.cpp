/*
 * Checks how the limit is parsed, worded and chosen at start. The first two tests are tables run
 * against functions that take all their facts as arguments, so they do not depend on the machine.
 * The fixture tests go through the real environment and the process-wide limit, so each starts
 * from no limit and puts back what it found.
 */
#include "pkg/bootstrap/memlimit.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo::bootstrap {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(MemoryLimitLine, DescribesTheLimitAndItsReason) {
  struct Case {
    const char* name;
    int64_t limit;
    std::optional<std::string_view> gomemlimit;
    uint64_t physical;
    const char* want;
  };
  // The rows pin truncation to whole MiB. Nine tenths of 8192 is 7372.8, shown as 7372, and of
  // 16384 is 14745.6, shown as 14745. 3145727 bytes is one short of 3 MiB, so it shows as 2.
  const Case cases[] = {
      {"eight GiB machine", DefaultMemoryLimit(8 * kGiB), std::nullopt, 8 * kGiB,
       "soft memory limit 7372 MiB (90% of 8192 MiB system RAM; override with GOMEMLIMIT)"},
      {"sixteen GiB machine", DefaultMemoryLimit(16 * kGiB), std::nullopt, 16 * kGiB,
       "soft memory limit 14745 MiB (90% of 16384 MiB system RAM; override with GOMEMLIMIT)"},
      {"user's limit", 512 << 20, "512MiB", 16 * kGiB, "soft memory limit 512 MiB (GOMEMLIMIT=512MiB)"},
      {"limit rounded down", (3 << 20) - 1, "3145727", 0, "soft memory limit 2 MiB (GOMEMLIMIT=3145727)"},
      {"empty variable is no reason", 1 << 30, "", 0,
       "soft memory limit 1024 MiB (90% of 0 MiB system RAM; override with GOMEMLIMIT)"},
      {"no limit", kNoMemoryLimit, std::nullopt, 0,
       "no soft memory limit — unset (system memory could not be detected)"},
      {"off", kNoMemoryLimit, "off", 8 * kGiB, "no soft memory limit — unset (system memory could not be detected)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryLimitLine(DescribeMemoryLimit(c.limit, c.gomemlimit, c.physical)), c.want) << c.name;
  }
  EXPECT_EQ(DefaultMemoryLimit(0), kNoMemoryLimit);
}

TEST(ParseMemoryLimit, ReadsByteCountsWithBinaryUnits) {
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  };
  // Two pairs probe the overflow checks: 9223372036854775807 is the last count accepted without a
  // unit, and 8388607 the last with TiB, as 8388608 times 2^40 is exactly 2^63.
  const Case cases[] = {
      {"1073741824", 1073741824},
      {"0", 0},
      {"10B", 10},
      {"4KiB", 4096},
      {"512MiB", int64_t{512} << 20},
      {"2GiB", int64_t{2} << 30},
      {"1TiB", int64_t{1} << 40},
      {"off", kNoMemoryLimit},
      {"", kNoMemoryLimit},
      {"9223372036854775807", INT64_MAX},
      {"8388607TiB", int64_t{8388607} << 40},
      // Not limits: other units, fractions, signs, overflow.
      {"9223372036854775808", std::nullopt},
      {"8388608TiB", std::nullopt},
      {"1KB", std::nullopt},
      {"1gib", std::nullopt},
      {"1.5GiB", std::nullopt},
      {"-1", std::nullopt},
      {"MiB", std::nullopt},
      {"B", std::nullopt},
      {"12 MiB", std::nullopt},
      {"lots", std::nullopt},
  };
  // The quotes in the failure message keep the empty input visible.
  for (const auto& c : cases) EXPECT_EQ(ParseMemoryLimit(c.in), c.want) << '"' << c.in << '"';
}

// Tests that change the environment and the process-wide limit put both back.
class ConfigureRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies the text, because a later setenv or unsetenv may invalidate the pointer getenv gave.
    if (const char* v = std::getenv("GOMEMLIMIT")) saved_env_ = v;
    saved_limit_ = SoftMemoryLimit();
    SetSoftMemoryLimit(kNoMemoryLimit);
  }
  void TearDown() override {
    // An unset variable must come back as unset and not as empty, since ConfigureRuntime treats
    // the two differently.
    if (saved_env_) {
      setenv("GOMEMLIMIT", saved_env_->c_str(), 1);
    } else {
      unsetenv("GOMEMLIMIT");
    }
    SetSoftMemoryLimit(saved_limit_);
  }
  std::optional<std::string> saved_env_;
  int64_t saved_limit_ = kNoMemoryLimit;
};

TEST_F(ConfigureRuntimeTest, WithoutGomemlimitTakesNineTenthsOfPhysicalMemory) {
  unsetenv("GOMEMLIMIT");
  ASSERT_TRUE(ConfigureRuntime().ok());
  // The expected value comes from the machine running the test, so no fixed size is assumed; a
  // host whose memory cannot be read fails at the assertion below.
  const uint64_t physical = PhysicalMemory();
  ASSERT_GT(physical, 0u);
  EXPECT_EQ(SoftMemoryLimit(), DefaultMemoryLimit(physical));
  EXPECT_EQ(MemoryLimit().reason,
            "90% of " + std::to_string(physical >> 20) + " MiB system RAM; override with GOMEMLIMIT");
}

TEST_F(ConfigureRuntimeTest, GomemlimitGovernsTheLimit) {
  setenv("GOMEMLIMIT", "256MiB", 1);
  ASSERT_TRUE(ConfigureRuntime().ok());
  EXPECT_EQ(SoftMemoryLimit(), int64_t{256} << 20);
  EXPECT_EQ(MemoryLimitLine(), "soft memory limit 256 MiB (GOMEMLIMIT=256MiB)");

  // Present but empty: the variable still governs, and it names no limit.
  setenv("GOMEMLIMIT", "", 1);
  ASSERT_TRUE(ConfigureRuntime().ok());
  // This replaces the 256 MiB stored above, which shows that an empty value is applied and not
  // skipped.
  EXPECT_EQ(SoftMemoryLimit(), kNoMemoryLimit);
  EXPECT_EQ(MemoryLimitLine(), "no soft memory limit — unset (system memory could not be detected)");
}

TEST_F(ConfigureRuntimeTest, MalformedGomemlimitIsAnErrorAndSetsNothing) {
  setenv("GOMEMLIMIT", "2 gigs", 1);
  auto st = ConfigureRuntime();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "malformed GOMEMLIMIT \"2 gigs\": want a byte count with an optional B, KiB, MiB, GiB or TiB "
            "suffix, or \"off\"");
  // The value SetUp stored is still there, because ConfigureRuntime returns the error before it
  // sets anything.
  EXPECT_EQ(SoftMemoryLimit(), kNoMemoryLimit);
}

}  // namespace
}  // namespace tarvo::bootstrap
