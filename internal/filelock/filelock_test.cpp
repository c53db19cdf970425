#include "internal/filelock/filelock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"

namespace tarvo::filelock {
namespace {

namespace fs = std::filesystem;

mode_t GetUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override { guarded_ = (dir_ / "usage.json").string(); }

  static int OpenFdCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  // Runs body in a child process and returns its exit code.
  template <class F>
  static int InChild(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const base::TempTree tmp_{"filelock"};
  const fs::path dir_ = tmp_.path();
  std::string guarded_;
};

TEST_F(FileLockTest, TryAcquireWhileHeldIsNotAcquiredAndLeavesNoFileOpen) {
  auto held = Acquire(guarded_);
  ASSERT_TRUE(held.ok()) << held.error().message();

  const int fds_before = OpenFdCount();
  auto second = TryAcquire(guarded_);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(OpenFdCount(), fds_before);

  // Another process sees the lock as held too.
  const std::string path = guarded_;
  EXPECT_EQ(InChild([&] {
              auto r = TryAcquire(path);
              return r.ok() && !r->has_value() ? 0 : 1;
            }),
            0);
}

TEST_F(FileLockTest, ReleaseLetsABlockedAcquireProceed) {
  auto first = Acquire(guarded_);
  ASSERT_TRUE(first.ok());

  auto waiter = std::async(std::launch::async, [&] { return Acquire(guarded_); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  first->Release();
  auto second = waiter.get();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_TRUE(second->held());
}

TEST_F(FileLockTest, EndOfTheHoldingProcessReleasesTheLock) {
  const std::string path = guarded_;
  // The child takes the lock and ends without releasing it.
  ASSERT_EQ(InChild([&] {
              auto r = Acquire(path);
              return r.ok() ? 0 : 1;
            }),
            0);
  auto again = TryAcquire(guarded_);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value());
}

TEST_F(FileLockTest, MissingDirectoryFailsWithTheSystemError) {
  const std::string missing = (dir_ / "no-such-dir" / "state.json").string();
  const int fds_before = OpenFdCount();

  auto blocking = Acquire(missing);
  ASSERT_FALSE(blocking.ok());
  EXPECT_EQ(blocking.error().message(), "open " + missing + ".lock: no such file or directory");
  EXPECT_TRUE(blocking.error().is(base::ErrorKind::NotFound));

  auto trying = TryAcquire(missing);
  ASSERT_FALSE(trying.ok());
  EXPECT_EQ(trying.error().message(), blocking.error().message());
  EXPECT_EQ(OpenFdCount(), fds_before);
}

TEST_F(FileLockTest, LockFileIsASiblingThatOutlivesTheLock) {
  {
    auto lock = Acquire(guarded_);
    ASSERT_TRUE(lock.ok());
    // The guarded file itself is never created or touched.
    EXPECT_FALSE(fs::exists(guarded_));
    struct stat st {};
    ASSERT_EQ(stat(LockPath(guarded_).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~GetUmask());
    lock->Release();
    lock->Release();  // a second release does nothing
    EXPECT_FALSE(lock->held());
  }
  EXPECT_TRUE(fs::exists(LockPath(guarded_)));
  EXPECT_EQ(fs::file_size(LockPath(guarded_)), 0u);

  // The remaining lock file is reused.
  auto again = TryAcquire(guarded_);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value());
}

TEST_F(FileLockTest, MovedLockKeepsHoldingAndReleasesOnDestruction) {
  {
    Lock outer;
    {
      auto lock = Acquire(guarded_);
      ASSERT_TRUE(lock.ok());
      outer = std::move(*lock);
    }
    auto probe = TryAcquire(guarded_);
    ASSERT_TRUE(probe.ok());
    EXPECT_FALSE(probe->has_value());
  }
  auto probe = TryAcquire(guarded_);
  ASSERT_TRUE(probe.ok());
  EXPECT_TRUE(probe->has_value());
}

}  // namespace
}  // namespace tarvo::filelock
