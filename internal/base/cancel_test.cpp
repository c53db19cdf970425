/*
 * Exercises contexts through their public calls: how a cancel spreads, which reason is kept, how
 * deadlines end waits, and how signals are turned into a cancel. The waits are given limits far
 * longer than a passing run needs, so a lost wake-up shows as a hang or a distinct exit code.
 */
#include "internal/base/cancel.h"

#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverCancelled) {
  Context bg = Context::background();
  bg.cancel();
  EXPECT_FALSE(bg.cancelled());
  EXPECT_FALSE(bg.err().has_value());
  EXPECT_FALSE(bg.deadline().has_value());
  EXPECT_FALSE(bg.wait_for(0ns));
}

TEST(Context, CancelReachesDescendantsButNotTheParent) {
  const Context root = Context().child();
  const Context mid = root.child();
  const Context leaf = mid.child();
  // Cancelling through the copy must show on mid itself and on its child, but not on root.
  const Context copy = mid;  // a copy is the same context
  copy.cancel();
  EXPECT_FALSE(root.cancelled());
  EXPECT_TRUE(mid.cancelled());
  ASSERT_TRUE(leaf.cancelled());
  EXPECT_EQ(leaf.err()->message(), "context canceled");
  EXPECT_TRUE(leaf.err()->is(ErrorKind::Cancelled));

  root.cancel();
  const Context late = root.child();  // born cancelled
  EXPECT_TRUE(late.cancelled());
}

TEST(Context, FirstReasonSticks) {
  // A negative timeout puts the deadline in the past; the cancelled() call below is what records
  // it, ahead of the explicit cancel.
  const Context ctx = Context().with_timeout(-1s);
  ASSERT_TRUE(ctx.cancelled());
  ctx.cancel();
  EXPECT_EQ(ctx.err()->message(), "context deadline exceeded");
  EXPECT_TRUE(ctx.err()->is(ErrorKind::DeadlineExceeded));
  EXPECT_FALSE(ctx.err()->is(ErrorKind::Cancelled));
}

TEST(Context, DeadlineEndsAWaitAndIsInheritedByChildren) {
  const Context parent = Context().with_timeout(20ms);
  const Context kid = parent.with_timeout(1h);
  // The child's own hour is cut to the parent's 20 ms.
  EXPECT_EQ(kid.deadline(), parent.deadline());
  EXPECT_TRUE(kid.wait_for(1h));
  EXPECT_TRUE(kid.err()->is(ErrorKind::DeadlineExceeded));
  // The child's cancel does not travel up; the parent finds its own expired deadline when asked.
  EXPECT_TRUE(parent.cancelled());
}

TEST(Context, CancelFromAnotherThreadWakesEveryWaiter) {
  const Context ctx = Context().child();
  const Context kid = ctx.child();
  std::vector<std::thread> waiters;
  // One int per thread, so no two threads write the same element.
  std::vector<int> woke(4, 0);
  for (int i = 0; i < 4; i++) {
    waiters.emplace_back([&, i] {
      if (i % 2) {
        kid.wait();
        woke[i] = 1;
      } else {
        woke[i] = kid.wait_for(1h) ? 1 : 0;
      }
    });
  }
  // May run before some threads start waiting; they still return, since the wait tests the
  // recorded reason first.
  ctx.cancel();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke, std::vector<int>(4, 1));
}

TEST(Context, ManyShortLivedChildrenDoNotKeepTheParentBusy) {
  const Context root = Context().child();
  for (int i = 0; i < 10000; i++) {
    const Context c = root.child();
    EXPECT_FALSE(c.cancelled());
  }
  // A live child must survive the pruning of the expired ones and still be reached by the cancel.
  const Context kept = root.child();
  root.cancel();
  EXPECT_TRUE(kept.cancelled());
}

// Signal tests run in a child process: they change the process's signal mask.
TEST(SignalCancelDeathTest, FirstSignalCancelsSecondEndsTheProcess) {
  // This style runs the binary afresh for each death test, so the child starts without threads
  // left from other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Context ctx = Context().child();
        install_signal_cancel(ctx);
        if (cancel_signal() != 0) _exit(6);
        kill(getpid(), SIGTERM);
        if (!ctx.wait_for(30s)) _exit(3);
        if (cancel_signal() != SIGTERM) _exit(7);  // the process exits with 128 + 15
        _exit(ctx.err()->is(ErrorKind::Cancelled) ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
  // The wait between the two signals matters: two pending SIGINTs would merge into one and the
  // second would be lost. Exit code 5 means the process outlived the second signal.
  EXPECT_EXIT(
      {
        const Context ctx = Context().child();
        install_signal_cancel(ctx);
        kill(getpid(), SIGINT);
        if (!ctx.wait_for(30s)) _exit(3);
        kill(getpid(), SIGINT);
        Context().wait_for(30s);
        _exit(5);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace tarvo::base
