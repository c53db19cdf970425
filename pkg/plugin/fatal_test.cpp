/*
 * Checks that a fatal error survives wrapping and that its cause, message and kind can still be
 * reached.
 */
#include <gtest/gtest.h>

#include "pkg/plugin/fatal.h"

namespace tarvo::plugin {
namespace {

TEST(PluginFatal, IsFoundThroughWrappingAndGivesItsCause) {
  base::Error cause("disk on fire");
  base::Error wrapped = base::Error::wrap("extracting", FatalError(cause));
  const base::Error* found = IsFatal(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->message(), "disk on fire");
  EXPECT_EQ(FatalError(cause).message(), "disk on fire");
  // The same wrapping without the fatal layer gives null, so context alone never makes an error
  // fatal.
  EXPECT_EQ(IsFatal(base::Error::wrap("extracting", cause)), nullptr);
}

TEST(PluginFatal, FatalfKeepsAnErrorArgumentReachable) {
  base::Error missing("no such file", base::ErrorKind::NotFound);
  base::Error err = Fatalf("reading {}: {}", "go.mod", missing);
  EXPECT_EQ(err.message(), "reading go.mod: no such file");
  ASSERT_NE(IsFatal(err), nullptr);
  EXPECT_EQ(IsFatal(err)->message(), "reading go.mod: no such file");
  EXPECT_TRUE(IsFatal(err)->is(base::ErrorKind::NotFound));

  base::Error plain = Fatalf("grammar {} missing", "go");
  ASSERT_NE(IsFatal(plain), nullptr);
  EXPECT_EQ(IsFatal(plain)->message(), "grammar go missing");
  // IsFatal has already stepped past the fatal layer to the plain message error, which has no
  // cause of its own.
  EXPECT_EQ(IsFatal(plain)->cause(), nullptr);
}

}  // namespace
}  // namespace tarvo::plugin
