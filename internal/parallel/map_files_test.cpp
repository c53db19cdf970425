#include "internal/parallel/map_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::parallel {
namespace {

std::vector<std::string> NumberedPaths(std::size_t n) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < n; i++) paths.push_back("f" + std::to_string(i) + ".go");
  return paths;
}

struct Visit {
  std::string path;
  int call = -1;  // which call produced it, in start order; -1 when skipped
};

TEST(MapFiles, EmptyListReturnsEmptyWithoutCalls) {
  std::atomic<int> calls{0};
  const auto out = MapFiles(base::Context(), std::vector<std::string>{}, [&](const std::string&) {
    calls++;
    return 1;
  });
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(calls.load(), 0);
}

// Each result sits at its path's position even when a later file finishes
// first, and a path listed twice is processed by two calls.
TEST(MapFiles, ResultsFollowInputOrderWhateverFinishesFirst) {
  const std::vector<std::string> paths{"slow.go", "fast.go", "a.go", "b.go", "a.go", "c.go"};
  const bool two_workers = Parallelism() >= 2;
  std::mutex mu;
  std::condition_variable cv;
  bool fast_done = false;
  bool stuck = false;
  std::vector<std::string> finished;
  std::atomic<int> calls{0};

  const auto out = MapFiles(base::Context(), paths, [&](const std::string& p) {
    Visit v{p, calls++};
    std::unique_lock lock(mu);
    // The first file waits for the second, which another worker is free to take.
    // (The time limit guards against a hang; it measures nothing.)
    if (p == "slow.go" && two_workers &&
        !cv.wait_for(lock, std::chrono::seconds(60), [&] { return fast_done; })) {
      stuck = true;
    }
    if (p == "fast.go") fast_done = true;
    finished.push_back(p);
    cv.notify_all();
    return v;
  });

  EXPECT_FALSE(stuck) << "a second file never started while the first was running";
  ASSERT_EQ(out.size(), paths.size());
  std::set<int> call_ids;
  for (std::size_t i = 0; i < paths.size(); i++) {
    EXPECT_EQ(out[i].path, paths[i]) << i;
    call_ids.insert(out[i].call);
  }
  EXPECT_EQ(call_ids.size(), paths.size()) << "every slot, duplicates included, has its own call";
  if (two_workers) {
    const auto pos = [&](const std::string& p) { return std::find(finished.begin(), finished.end(), p); };
    EXPECT_LT(pos("fast.go"), pos("slow.go"));
  }
}

// One worker per processor and never more than files: the first w calls meet
// before any of them returns, which only w distinct workers can do, and a
// (w+1)-th worker would show up as one more thread while they wait.
TEST(MapFiles, RunsOneWorkerPerProcessorAtMostOnePerFile) {
  const std::size_t procs = Parallelism();
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, procs, 3 * procs}) {
    const std::size_t want = std::min(n, procs);
    std::mutex mu;
    std::condition_variable cv;
    std::size_t arrived = 0;
    bool stuck = false;
    std::set<std::thread::id> threads;

    const auto out = MapFiles(base::Context(), NumberedPaths(n), [&](const std::string& p) {
      std::unique_lock lock(mu);
      threads.insert(std::this_thread::get_id());
      if (++arrived <= want) {
        cv.notify_all();
        // A guard against a hang, not a measure: fewer workers never meet.
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= want; })) stuck = true;
      }
      return p;
    });

    EXPECT_FALSE(stuck) << n << " files: fewer than " << want << " workers";
    EXPECT_EQ(threads.size(), want) << n << " files";
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "the caller does no per-file work";
    EXPECT_EQ(out, NumberedPaths(n));
  }
}

TEST(MapFiles, CancelledBeforeTheCallReturnsEmptyValuesWithoutCalls) {
  const base::Context ctx = base::Context::background().child();
  ctx.cancel();
  std::atomic<int> calls{0};
  const auto out = MapFiles(ctx, NumberedPaths(50), [&](const std::string& p) {
    calls++;
    return p;
  });
  EXPECT_EQ(out, std::vector<std::string>(50));
  EXPECT_EQ(calls.load(), 0);
}

// The file that cancels, and files already running, keep their results;
// files started afterwards are skipped but still take their slots.
TEST(MapFiles, CancelledMidwayKeepsStartedFilesAndSkipsTheRest) {
  const std::size_t n = 200;
  const std::size_t k = 10;
  const base::Context ctx = base::Context::background().child();
  std::mutex mu;
  std::set<std::string> called;
  std::atomic<bool> cancelled{false};
  std::atomic<int> started_after_cancel{0};

  const auto out = MapFiles(ctx, NumberedPaths(n), [&](const std::string& p) {
    if (cancelled.load()) started_after_cancel++;
    {
      std::lock_guard lock(mu);
      called.insert(p);
    }
    if (p == "f" + std::to_string(k) + ".go") {
      ctx.cancel();
      cancelled.store(true);
    }
    return p;
  });

  ASSERT_EQ(out.size(), n);
  const auto paths = NumberedPaths(n);
  EXPECT_EQ(out[k], paths[k]);
  for (std::size_t i = 0; i < n; i++) {
    // A slot is filled exactly when its file was started, with its own result.
    if (called.count(paths[i])) {
      EXPECT_EQ(out[i], paths[i]) << i;
    } else {
      EXPECT_EQ(out[i], "") << i;
    }
  }
  // After the cancel, each other worker can start at most the one file it
  // had already taken; how far the others got before it depends on
  // scheduling alone.
  EXPECT_LE(started_after_cancel.load(), static_cast<int>(Parallelism()) - 1);
}

TEST(MapFiles, ExceptionReachesTheCallerAfterAllWorkersExited) {
  std::atomic<int> running{0};
  std::atomic<int> running_at_catch{-1};
  try {
    (void)MapFiles(base::Context(), NumberedPaths(100), [&](const std::string& p) {
      running++;
      struct Leave {
        std::atomic<int>& r;
        ~Leave() { r--; }
      } leave{running};
      if (p == "f7.go") throw std::runtime_error("bad file " + p);
      return p;
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    running_at_catch = running.load();
    EXPECT_STREQ(e.what(), "bad file f7.go");
  }
  EXPECT_EQ(running_at_catch.load(), 0);
}

// Every item of a chunked pass is visited exactly once, in ranges that
// tile the whole, whatever the chunk size (zero counts as one).
TEST(ForEachChunk, RangesTileTheItemsOnce) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{5000}}) {
      std::vector<std::atomic<int>> seen(n);
      ForEachChunk(n, chunk, [&](std::size_t begin, std::size_t end) {
        EXPECT_LT(begin, end);
        EXPECT_LE(end - begin, std::max<std::size_t>(chunk, 1));
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << n << " " << chunk << " " << i;
    }
  }
}

// A match anywhere is found, first or last of any range; none is none.
TEST(AnyOf, FindsAMatchWhereverItLies) {
  constexpr std::size_t n = 10000;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{20000}}) {
    EXPECT_FALSE(AnyOf(0, chunk, [](std::size_t) { return true; }));
    EXPECT_FALSE(AnyOf(n, chunk, [](std::size_t) { return false; })) << chunk;
    for (const std::size_t at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, n - 1}) {
      EXPECT_TRUE(AnyOf(n, chunk, [at](std::size_t i) { return i == at; })) << chunk << " " << at;
    }
  }
}

// Small passes run inline in one range; large ones in ranges of at least
// the minimum; either way every item once.
TEST(ForEachRange, RangesTileTheItemsOnce) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{20000}}) {
    for (const std::size_t min : {std::size_t{0}, std::size_t{3}, std::size_t{4096}}) {
      std::vector<std::atomic<int>> seen(n);
      std::atomic<int> ranges = 0;
      ForEachRange(n, min, [&](std::size_t begin, std::size_t end) {
        EXPECT_LT(begin, end);
        if (end != n) EXPECT_GE(end - begin, std::max<std::size_t>(min, 1));
        ranges.fetch_add(1);
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << n << " " << min << " " << i;
      if (n > 0 && n < 2 * std::max<std::size_t>(min, 1)) EXPECT_EQ(ranges.load(), 1) << n << " " << min;
    }
  }
}

// Every position that holds, once, in increasing order, however the items
// are split.
TEST(PositionsWhere, EveryMatchInOrder) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{30000}}) {
    for (const std::size_t min : {std::size_t{1}, std::size_t{4096}}) {
      std::vector<std::size_t> want;
      for (std::size_t i = 0; i < n; ++i) {
        if (i % 7 == 3 || i + 1 == n) want.push_back(i);
      }
      EXPECT_EQ(PositionsWhere(n, min, [&](std::size_t i) { return i % 7 == 3 || i + 1 == n; }), want)
          << n << " " << min;
    }
  }
}

// Every task has a thread of its own, even past the processor count: all
// of them meet before any returns, which tasks handed out to fewer threads
// could not do. An exception waits for the others and then reaches the
// caller, the first by index.
TEST(ForEachTask, AllTasksRunAtOnceAndTheFirstExceptionComesBack) {
  const std::size_t n = Parallelism() + 3;
  std::mutex mu;
  std::condition_variable cv;
  std::size_t arrived = 0;
  bool stuck = false;
  std::set<std::thread::id> threads;
  std::vector<std::size_t> ran(n, 0);
  const bool together = Parallelism() >= 2;
  try {
    ForEachTask(n, [&](std::size_t i) {
      std::unique_lock lock(mu);
      threads.insert(std::this_thread::get_id());
      ++ran[i];
      ++arrived;
      cv.notify_all();
      // A guard against a hang, not a measure: tasks on fewer threads never meet.
      if (together && !cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == n; })) stuck = true;
      if (i == 2 || i == 5) throw std::runtime_error("task " + std::to_string(i));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
  EXPECT_FALSE(stuck) << "some task started only after another returned";
  EXPECT_EQ(ran, std::vector<std::size_t>(n, 1));
  if (together) {
    EXPECT_EQ(threads.size(), n);
  }
}

}  // namespace
}  // namespace tarvo::parallel
