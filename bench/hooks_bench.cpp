// The hook commands as an agent client runs them, each a whole process of
// the built program fed its hook input on standard input.
//
//   tarvo_hooks_bench --tarvo BIN [--corpus DIR] [--repeat N]
//
// Measures:
//   session-start  the foreground `hook session-start` over a small git
//                  repository whose baseline the hook pinned itself, so each
//                  detached copy it starts finds nothing to do; the next run
//                  waits for that copy to count its run, so none overlap.
//                  Goal: 50 ms.
//   generate       (with --corpus) `tarvo --generate DIR`: cold (output
//                  directory removed), then warm (run again right after);
//   stop           `hook stop` over DIR with the warm run's snapshot pinned
//                  as the baseline: warm (the extractor cache of the warm
//                  generate kept), then cold (the cache removed first). Goal:
//                  within 1.5x of the generate of the same kind, and under
//                  the clients' 60 s hook time-out.
// Rounds take turns, so a machine whose speed drifts slows each alike; the
// best of N is kept. HOME is a scratch folder and CI=1 keeps the update
// check off.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/child_run.h"
#include "internal/hookstate/hookstate.h"

namespace {

using tarvo::bench::ChildRun;
using tarvo::bench::RunChild;

struct Args {
  std::string tarvo;
  std::string corpus;
  int repeat = 3;
};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs a command for its effect, failing the benchmark when it fails.
void mustRun(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const ChildRun run = RunChild(argv, env);
  if (run.status != 0) {
    std::fprintf(stderr, "hooks_bench: %s failed (status %d)\n", argv.front().c_str(), run.status);
    std::exit(1);
  }
}

// Waits until the detached copy of the last session start has counted its run.
void awaitSessionStarts(const std::string& out_dir, int64_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < give_up) {
    const tarvo::hookstate::State s = tarvo::hookstate::Load(out_dir);
    const tarvo::hookstate::Record* r = s.Get("session-start");
    if (r != nullptr && r->count >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fprintf(stderr, "hooks_bench: the detached session start never finished\n");
  std::exit(1);
}

double ms(double seconds) { return seconds * 1000; }

void sessionStart(const Args& a, const std::string& scratch, const std::vector<std::string>& env) {
  const std::string repo = scratch + "/repo";
  std::filesystem::create_directories(repo + "/src");
  writeFile(repo + "/src/index.ts", "export function main(): number { return 1; }\n");
  writeFile(repo + "/.gitignore", ".tarvo/\n");
  std::vector<std::string> git_env = env;
  for (const char* e : {"GIT_AUTHOR_NAME=bench", "GIT_AUTHOR_EMAIL=bench@localhost", "GIT_COMMITTER_NAME=bench",
                        "GIT_COMMITTER_EMAIL=bench@localhost"}) {
    git_env.emplace_back(e);
  }
  mustRun({"/usr/bin/git", "-C", repo, "init", "-q"}, git_env);
  mustRun({"/usr/bin/git", "-C", repo, "add", "."}, git_env);
  mustRun({"/usr/bin/git", "-C", repo, "commit", "-q", "-m", "bench"}, git_env);
  // The pin the later runs find in place.
  mustRun({a.tarvo, "hook", "session-start", "--detached-run", repo}, env);

  const std::string input = scratch + "/session-start.json";
  writeFile(input, "{\"cwd\":\"" + repo + "\",\"session_id\":\"bench\"}");
  const int runs = std::max(20, a.repeat);
  std::vector<double> walls;
  for (int i = 0; i < runs; ++i) {
    const ChildRun run = RunChild({a.tarvo, "hook", "session-start"}, env, input);
    if (run.status != 0 || !run.out.empty()) {
      std::fprintf(stderr, "hooks_bench: session-start answered status %d, %zu bytes\n", run.status, run.out.size());
      std::exit(1);
    }
    walls.push_back(run.wall);
    awaitSessionStarts(repo + "/.tarvo", 2 + i);
  }
  std::sort(walls.begin(), walls.end());
  const double median = walls[walls.size() / 2];
  std::printf("session-start  %d runs: best %.1f ms, median %.1f ms, worst %.1f ms (goal 50 ms: %s)\n", runs,
              ms(walls.front()), ms(median), ms(walls.back()), median <= 0.050 ? "met" : "NOT met");
}

struct Best {
  ChildRun run;
  bool set = false;
  void keep(const ChildRun& r) {
    if (!set || r.wall < run.wall) run = r;
    set = true;
  }
};

void printRun(const char* label, const ChildRun& r) {
  std::printf("%-14s %.2f s wall (%.2f s cpu), peak %ld MiB", label, r.wall, r.cpu, r.max_rss_kib / 1024);
}

void corpusRounds(const Args& a, const std::string& scratch, const std::vector<std::string>& env) {
  const std::string corpus = std::filesystem::absolute(a.corpus).lexically_normal().string();
  const std::string out = corpus + "/.tarvo";
  const std::string input = scratch + "/stop.json";
  writeFile(input, "{\"cwd\":\"" + corpus + "\",\"session_id\":\"bench\"}");
  Best cold_generate, warm_generate, warm_stop, cold_stop;
  for (int round = 0; round < a.repeat; ++round) {
    std::filesystem::remove_all(out);
    cold_generate.keep(RunChild({a.tarvo, "--generate", corpus}, env));
    warm_generate.keep(RunChild({a.tarvo, "--generate", corpus}, env));
    mustRun({a.tarvo, "baseline", "pin", corpus}, env);
    warm_stop.keep(RunChild({a.tarvo, "hook", "stop"}, env, input));
    std::filesystem::remove(out + "/extractor_cache.json");
    cold_stop.keep(RunChild({a.tarvo, "hook", "stop"}, env, input));
  }
  const tarvo::hookstate::State s = tarvo::hookstate::Load(out);
  const tarvo::hookstate::Record* stop = s.Get("stop");
  const std::string outcome = stop != nullptr ? stop->last_outcome : "none";

  printRun("generate cold", cold_generate.run);
  std::printf("\n");
  printRun("generate warm", warm_generate.run);
  std::printf("\n");
  for (const auto& [label, stop_run, generate] :
       {std::tuple{"stop warm", &warm_stop, &warm_generate}, std::tuple{"stop cold", &cold_stop, &cold_generate}}) {
    const double ratio = stop_run->run.wall / generate->run.wall;
    printRun(label, stop_run->run);
    std::printf(": %.2fx its generate (within 1.5x: %s; under 60 s: %s), last outcome %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met", stop_run->run.wall < 60 ? "met" : "NOT met", outcome.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tarvo" && i + 1 < argc) {
      a.tarvo = argv[++i];
    } else if (arg == "--corpus" && i + 1 < argc) {
      a.corpus = argv[++i];
    } else if (arg == "--repeat" && i + 1 < argc) {
      a.repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: tarvo_hooks_bench --tarvo BIN [--corpus DIR] [--repeat N]\n");
      return 2;
    }
  }
  if (a.tarvo.empty()) {
    std::fprintf(stderr, "usage: tarvo_hooks_bench --tarvo BIN [--corpus DIR] [--repeat N]\n");
    return 2;
  }
  a.tarvo = std::filesystem::absolute(a.tarvo).string();
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("tarvo-hooks-bench-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(scratch + "/home");
  const std::vector<std::string> env = {"HOME=" + scratch + "/home", "CI=1"};

  sessionStart(a, scratch, env);
  if (!a.corpus.empty()) corpusRounds(a, scratch, env);
  std::filesystem::remove_all(scratch);
  return 0;
}
