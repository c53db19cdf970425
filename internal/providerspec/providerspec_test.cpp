/*
 * Puts lists of specs through Validate and compares the exact error text, one table row at a time.
 * Rows that break several rules fix the order of the checks: a repeated name is told before a bad
 * files value, and missing extensions before the rule about built-ins.
 */
#include <gtest/gtest.h>

#include "internal/providerspec/spec.h"

namespace tarvo::providerspec {
namespace {

TEST(ProviderSpecValidate, ReportsTheFirstProblem) {
  // The row with "a" and " a" is valid, because names are compared as written, without trimming.
  struct Case {
    SpecList specs;
    std::string want;  // empty: valid
  } cases[] = {
      {{}, ""},
      {{{"rubydex", {}, "", "", {}}}, ""},
      {{{"mine", {"bin/p", "--x"}, "1.0", "per-file", {".rb"}}}, ""},
      {{{" ", {"p"}, "", "", {}}}, "providers[0]: missing name"},
      {{{"a", {"p"}, "", "", {}}, {"a", {}, "", "BAD", {}}}, "providers[1]: name \"a\" is declared twice"},
      {{{"a", {"p"}, "", "", {}}, {" a", {"p"}, "", "", {}}}, ""},
      {{{"a", {"p"}, "", "PER-FILE", {".x"}}}, "providers[0] (a): files must be \"per-file\" or absent, got \"PER-FILE\""},
      {{{"rubydex", {}, "", "per-file", {}}}, "providers[0] (rubydex): files: per-file needs the extensions the provider reads"},
      {{{"a", {"p"}, "", "", {".x"}}}, "providers[0] (a): extensions only mean something with files: per-file"},
      {{{"a", {" ", "run"}, "", "", {}}}, "providers[0] (a): missing command"},
      {{{"a", {}, "", "", {}}},
       "providers[0] (a): missing command, and no built-in provider has that name (built-ins: rubydex)"},
      {{{"rubydex", {}, "", "per-file", {".rb"}}},
       "providers[0] (rubydex): a built-in provider decides its own caching; files: is for commands"},
  };
  for (const Case& c : cases) {
    auto st = Validate(c.specs);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().message();
    } else {
      // Stops here on an unexpected success, as there would be no error to read on the next line.
      ASSERT_FALSE(st.ok()) << c.want;
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

}  // namespace
}  // namespace tarvo::providerspec
