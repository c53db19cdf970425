// The backfill against the engine alone, over the same commits of the
// backfill corpus (scripts/bench-corpus backfill: ts-packages, then 199
// commits each editing 1% of its files):
//
//   tarvo_backfill_bench REPO [--commits K]
//
// engine    each of the newest K first-parent commits extracted into a
//           scratch tree (not timed), then one engine's GenerateSnapshot of
//           it, summed; the engine is built once, its cache not saved, as
//           the backfill builds it;
// backfill  `log --backfill -n K` over the same commits into an empty
//           history under a scratch HOME, wall time from the call to its
//           return (engine construction included).
// push      `history push` of the backfilled history into an empty store;
// verify    `history verify` of that store (target: under 60 s for 200
//           revisions);
// pull      `history pull` of the store into the empty history of a second
//           HOME, as a teammate's machine would.
// Prints the backfill against the engine, their ratio (target: at most
// 1.25), whether the backfill left a scratch tree in the temporary
// directory, and the three store figures.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/base/git.h"
#include "internal/base/heap.h"
#include "internal/base/str.h"
#include "internal/engine/engine.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/runner.h"

namespace {

using namespace tarvo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

base::Result<std::shared_ptr<engine::Engine>> NewEngine(std::string_view config_path) {
  auto assembled = bootstrap::NewEngine(config_path);
  if (!assembled) return assembled.error();
  std::shared_ptr<bootstrap::Engine> holder(std::move(assembled->engine));
  return std::shared_ptr<engine::Engine>(holder, &holder->Inner());
}

std::string ConfigPathFor(const std::string& repo) {
  const std::string own = repo + "/skelda.yaml";
  return fs::is_regular_file(own) ? own : "skelda.yaml";
}

// The scratch trees the backfill makes, so that a leftover one shows.
int ScratchTrees() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    if (e.path().filename().string().starts_with("tarvo-backfill-")) ++n;
  }
  return n;
}

bool Extract(const std::string& repo, const std::string& commit, const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = fmt::format("git -C '{}' archive --format=tar {} | tar -x -C '{}'", repo, commit, dir);
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::UseLargeHeapPages();
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvo_backfill_bench REPO [--commits K]\n");
    return 2;
  }
  const std::string repo = fs::absolute(argv[1]).lexically_normal().string();
  int commits_wanted = 200;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--commits") commits_wanted = std::atoi(argv[i + 1]);
  }

  auto listed = base::RunGit(repo, {"rev-list", "--first-parent", "--reverse", "HEAD"});
  if (!listed) {
    std::fprintf(stderr, "listing commits: %s\n", listed.error().message().c_str());
    return 1;
  }
  std::vector<std::string> commits;
  for (const auto line : base::split_views(*listed, '\n')) {
    if (!line.empty()) commits.emplace_back(line);
  }
  if (static_cast<int>(commits.size()) > commits_wanted) commits.erase(commits.begin(), commits.end() - commits_wanted);

  char tmpl[] = "/tmp/tarvo-backfill-bench-XXXXXX";
  const std::string scratch = mkdtemp(tmpl);
  fs::create_directories(scratch + "/home");
  setenv("HOME", (scratch + "/home").c_str(), 1);
  const base::Context ctx;

  // The engine alone, over trees named as the repository, so that labels match.
  double engine_seconds = 0;
  {
    auto eng = NewEngine(ConfigPathFor(repo));
    if (!eng) {
      std::fprintf(stderr, "engine: %s\n", eng.error().message().c_str());
      return 1;
    }
    (*eng)->SetPersistCache(false);
    // Each tree at a path of its own, as the backfill extracts them.
    for (size_t i = 0; i < commits.size(); ++i) {
      const std::string& commit = commits[i];
      const std::string tree = fmt::format("{}/trees/{}/{}", scratch, i, fs::path(repo).filename().string());
      if (!Extract(repo, commit, tree)) {
        std::fprintf(stderr, "extracting %s failed\n", commit.c_str());
        return 1;
      }
      const auto start = Clock::now();
      auto snap = (*eng)->GenerateSnapshot(ctx, tree, false);
      engine_seconds += Seconds(Clock::now() - start);
      if (!snap) {
        std::fprintf(stderr, "snapshot of %s: %s\n", commit.c_str(), snap.error().message().c_str());
        return 1;
      }
      fs::remove_all(fs::path(tree).parent_path());
    }
    fs::remove_all(scratch + "/trees");
  }

  const int scratch_before = ScratchTrees();
  command::Runner runner;
  runner.new_engine = NewEngine;
  const auto start = Clock::now();
  const int status = runner.Log(ctx, {"--backfill", "-n", std::to_string(commits.size()), repo});
  const double backfill_seconds = Seconds(Clock::now() - start);
  const int left = ScratchTrees() - scratch_before;

  auto timed = [&](std::vector<std::string> args) {
    const auto t0 = Clock::now();
    const int code = runner.History(args);
    return std::pair{Seconds(Clock::now() - t0), code};
  };
  const std::string store = scratch + "/store";
  const auto [push_seconds, push_status] = timed({"push", store, repo});
  const auto [verify_seconds, verify_status] = timed({"verify", store, repo});
  fs::create_directories(scratch + "/teammate");
  setenv("HOME", (scratch + "/teammate").c_str(), 1);
  const auto [pull_seconds, pull_status] = timed({"pull", store, repo});

  std::printf("commits    %zu\n", commits.size());
  std::printf("engine     %.1f s (GenerateSnapshot, summed)\n", engine_seconds);
  std::printf("backfill   %.1f s (status %d)\n", backfill_seconds, status);
  std::printf("ratio      %.3f (target <= 1.25)\n", engine_seconds > 0 ? backfill_seconds / engine_seconds : 0.0);
  std::printf("scratch    %d tree(s) left behind\n", left);
  std::printf("push       %.1f s (status %d)\n", push_seconds, push_status);
  std::printf("verify     %.1f s (status %d; target < 60 s for 200 revisions)\n", verify_seconds, verify_status);
  std::printf("pull       %.1f s (status %d)\n", pull_seconds, pull_status);
  fs::remove_all(scratch);
  return status;
}
