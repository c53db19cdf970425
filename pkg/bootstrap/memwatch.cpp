/*
 * Samples the live heap on a background thread, keeps its maximum and prints one summary on
 * request. StartMemWatchFromArgs picks out the flags, and StartMemWatch creates the State and
 * starts its thread, which loops in Run and calls Sample. The peak is atomic so that other threads
 * can read it during a run, while mu guards the stop flag. The thread works on State through a raw
 * pointer, so Stop has to join it before State is destroyed.
 */
#include "pkg/bootstrap/memwatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "internal/base/heap.h"
#include "pkg/bootstrap/memlimit.h"
#include "pkg/bootstrap/memprofile.h"

namespace tarvo::bootstrap {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEarlyPeriod = std::chrono::milliseconds(10);
constexpr auto kLatePeriod = std::chrono::milliseconds(150);
constexpr auto kEarlySpan = std::chrono::seconds(2);

}  // namespace

struct MemWatch::State {
  std::string profile_path;
  Clock::time_point start = Clock::now();
  std::atomic<uint64_t> peak{0};

  std::mutex mu;
  std::condition_variable wake;
  bool stop = false;
  std::thread sampler;

  void Run() {
    auto period = std::chrono::duration_cast<Clock::duration>(kEarlyPeriod);
    std::unique_lock lock(mu);
    // A timeout yields false and leads to a sample; a set stop flag yields true and ends the loop.
    // If stop is set before the first wait, no sample is taken and the peak stays 0.
    while (!wake.wait_for(lock, period, [this] { return stop; })) {
      // Sampling may write a profile, so the lock is released to let Stop set its flag meanwhile.
      lock.unlock();
      Sample();
      lock.lock();
      period = Clock::now() - start < kEarlySpan ? std::chrono::duration_cast<Clock::duration>(kEarlyPeriod)
                                                 : std::chrono::duration_cast<Clock::duration>(kLatePeriod);
    }
  }

  void Sample() {
    const base::HeapFigures stats = base::ReadHeapFigures();
    // An equal figure does not rewrite the profile. Only the sampler thread stores the peak, so a
    // separate load and store are enough.
    if (stats.in_use() <= peak.load(std::memory_order_relaxed)) return;
    peak.store(stats.in_use(), std::memory_order_relaxed);
    WriteHeapProfile(profile_path, stats);
  }
};

MemWatch::MemWatch() = default;
MemWatch::MemWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
MemWatch::MemWatch(MemWatch&&) noexcept = default;

MemWatch& MemWatch::operator=(MemWatch&& other) noexcept {
  if (this != &other) {
    // Replacing a State whose thread is still joinable would end the program through
    // std::terminate.
    Stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

MemWatch::~MemWatch() { Stop(); }

uint64_t MemWatch::peak() const { return state_ ? state_->peak.load(std::memory_order_relaxed) : 0; }

void MemWatch::Stop() {
  // After a join the thread is no longer joinable, so the destructor's call following Report
  // returns here.
  if (!state_ || !state_->sampler.joinable()) return;
  {
    // Without the lock, the notification could fall between Run's check and its sleep, and the
    // join would wait out the period.
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  state_->wake.notify_all();
  state_->sampler.join();
}

void MemWatch::Report(base::ByteSink& out, int64_t fact_count) {
  if (!state_) return;
  Stop();
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state_->start);
  base::ReleaseFreeHeap();
  const base::HeapFigures steady = base::ReadHeapFigures();
  const std::string& path = state_->profile_path;
  if (!path.empty()) WriteHeapProfile(path + ".final", steady);

  constexpr uint64_t kTotalAlloc = 0, kMallocs = 0;  // not measured
  std::string text = fmt::format(
      "[memwatch] peakHeapMiB={} steadyHeapMiB={} sysMiB={} totalAllocMiB={} mallocs={} facts={} wallMs={}\n",
      state_->peak.load() / kMiB, steady.in_use() / kMiB, steady.resident / kMiB, kTotalAlloc / kMiB, kMallocs,
      fact_count, wall.count());
  if (!path.empty()) text += fmt::format("[memwatch] wrote {} (peak) and {}.final (steady state)\n", path, path);
  (void)out.Write(text);
}

MemWatch StartMemWatch(std::string profile_path) {
  auto state = std::make_unique<MemWatch::State>();
  state->profile_path = std::move(profile_path);
  // Moving the unique_ptr leaves the State at the same address, so this pointer stays valid for
  // the thread.
  MemWatch::State* s = state.get();
  s->sampler = std::thread([s] { s->Run(); });
  return MemWatch(std::move(state));
}

base::Result<MemWatchArgs> StartMemWatchFromArgs(std::vector<std::string> args) {
  bool on = false;
  std::string path;
  std::vector<std::string> rest;
  rest.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--memstats") {
      on = true;
    } else if (args[i] == "--memprofile") {
      if (i + 1 == args.size()) return base::Error("--memprofile needs a path, e.g. --memprofile heap.pb.gz");
      on = true;
      // The increment consumes the path, so it is neither kept in rest nor read as a flag.
      path = std::move(args[++i]);
    } else {
      rest.push_back(std::move(args[i]));
    }
  }
  MemWatchArgs out{std::move(rest), on ? StartMemWatch(std::move(path)) : MemWatch()};
  return out;
}

}  // namespace tarvo::bootstrap
