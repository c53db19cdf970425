// The change gate's git work: rule dates over blame, and authorship over the
// log, each beside the git it runs:
//   build/bench/tarvo_gate_git_bench
// Two repositories are built once (untimed) in a temporary directory with
// git fast-import, fixed identities and back-dated commits:
// - a blame repository of 100 witness files of 200 lines, 60 commits deep,
//   and 500 dated strict constraint failures (5 per file) against a rule
//   dated 2024-06-01;
// - an authorship repository of 10,000 files in 100 modules and 520
//   commits by three authors touching three files each.
// Git runs with the system and global configuration left out.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/fs.h"
#include "internal/base/git.h"
#include "internal/base/heap.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "pkg/check/blame.h"
#include "pkg/check/reviewers.h"
#include "pkg/check/ruledates.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

namespace fs = std::filesystem;

constexpr int kGateGitWitnessFiles = 100;
constexpr int kGateGitWitnessLines = 200;
constexpr int kGateGitBlameCommits = 60;
constexpr int kGateGitFailures = 500;
constexpr int kGateGitModules = 100;
constexpr int kGateGitFilesPerModule = 100;  // 10,000 files
constexpr int kGateGitLogCommits = 520;
constexpr int kGateGitWindow = 500;
constexpr int64_t kGateGitEpoch = 1704067200;  // 2024-01-01T00:00:00Z

[[noreturn]] void gateGitDie(const std::string& what) {
  std::fprintf(stderr, "gate_git_bench: %s\n", what.c_str());
  std::abort();
}

void gateGitMust(const base::Result<std::string>& r, const std::string& what) {
  if (!r) gateGitDie(what + ": " + r.error().message());
}

// A temporary directory removed when the program ends.
class GateGitTree {
 public:
  GateGitTree() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-gate-git-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) gateGitDie("mkdtemp");
    path_ = pattern;
  }
  ~GateGitTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One commit of a fast-import stream: its author and time, and the files it
// writes whole.
struct GateGitCommit {
  std::string author;
  int64_t at = 0;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
};

void gateGitData(std::string& out, const std::string& bytes) {
  out += "data " + std::to_string(bytes.size()) + "\n";
  out += bytes;
  out += "\n";
}

std::string gateGitStream(const std::vector<GateGitCommit>& commits) {
  std::string out;
  for (size_t i = 0; i < commits.size(); ++i) {
    const GateGitCommit& c = commits[i];
    const std::string who = c.author + " <" + c.author + "@example.com> " + std::to_string(c.at) + " +0000";
    out += "commit refs/heads/main\n";
    out += "author " + who + "\n";
    out += "committer " + who + "\n";
    gateGitData(out, "change " + std::to_string(i));
    for (const auto& [path, content] : c.files) {
      out += "M 100644 inline " + path + "\n";
      gateGitData(out, content);
    }
    out += "\n";
  }
  return out;
}

// A repository in dir holding the commits on main, checked out.
void gateGitBuild(const std::string& dir, const std::vector<GateGitCommit>& commits) {
  if (!base::make_dirs(dir, 0755)) gateGitDie("mkdir " + dir);
  gateGitMust(base::RunGit(dir, {"init", "-q", "-b", "main"}), "git init");
  const std::string stream = gateGitStream(commits);
  const std::string cmd = "git -C '" + dir + "' fast-import --quiet";
  FILE* pipe = ::popen(cmd.c_str(), "w");
  if (pipe == nullptr) gateGitDie("popen fast-import");
  if (std::fwrite(stream.data(), 1, stream.size(), pipe) != stream.size()) gateGitDie("write fast-import");
  if (::pclose(pipe) != 0) gateGitDie("fast-import failed");
  gateGitMust(base::RunGit(dir, {"reset", "-q", "--hard", "main"}), "git reset");
}

std::string gateGitWitnessPath(int file) { return "src/witness" + std::to_string(file) + ".ts"; }

std::string gateGitText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The first commit writes every witness file; each later one, five days
// after the one before, rewrites ten lines in each of twenty files.
std::vector<GateGitCommit> gateGitBlameHistory() {
  const char* const authors[] = {"ann", "bob", "cem"};
  std::vector<std::vector<std::string>> files(kGateGitWitnessFiles);
  GateGitCommit first{"ann", kGateGitEpoch, {}};
  for (int f = 0; f < kGateGitWitnessFiles; ++f) {
    for (int l = 0; l < kGateGitWitnessLines; ++l) {
      files[f].push_back("export const v" + std::to_string(l) + " = " + std::to_string(f * 1000 + l) + ";");
    }
    first.files.emplace_back(gateGitWitnessPath(f), gateGitText(files[f]));
  }
  std::vector<GateGitCommit> commits{std::move(first)};
  for (int k = 1; k < kGateGitBlameCommits; ++k) {
    GateGitCommit c{authors[k % 3], kGateGitEpoch + int64_t{k} * 5 * 86400, {}};
    for (int j = 0; j < 20; ++j) {
      const int f = (k * 7 + j * 5) % kGateGitWitnessFiles;
      for (int n = 0; n < 10; ++n) {
        const int l = (k * 13 + j * 17 + n * 19) % kGateGitWitnessLines;
        files[f][l] = "export const v" + std::to_string(l) + " = " + std::to_string(k) + "; // rev " +
                      std::to_string(k);
      }
      c.files.emplace_back(gateGitWitnessPath(f), gateGitText(files[f]));
    }
    commits.push_back(std::move(c));
  }
  return commits;
}

facts::Evidence gateGitMark(std::string fact) {
  facts::Evidence e;
  e.fact = std::move(fact);
  return e;
}

// 500 strict constraint breaches dated 2024-06-01, five witness lines per
// file, in a graded verdict.
Verdict gateGitDatedVerdict() {
  Verdict v;
  v.Status = Status(kRegression);
  for (int i = 0; i < kGateGitFailures; ++i) {
    const int file = i % kGateGitWitnessFiles;
    const int line = 1 + (i * 41) % kGateGitWitnessLines;
    Insight f;
    f.source = "constraints";
    f.title = "Strict constraint no-witness-calls violated: witness" + std::to_string(file) + ".v" +
              std::to_string(line) + " calls db.Query";
    f.description = "A strict rule forbids this call.";
    f.confidence = 1;
    facts::Evidence witness;
    witness.file = gateGitWitnessPath(file);
    witness.line = line;
    f.evidence = std::vector<facts::Evidence>{gateGitMark("since: 2024-06-01"), gateGitMark("rule: no-witness-calls"),
                                              std::move(witness)};
    v.Failures.push_back(std::move(f));
  }
  return v;
}

std::string gateGitModule(int m) { return "src/mod" + std::to_string(m); }

// An initial commit of every file, then commits of three files each by
// three authors in shares of 6:3:1, an hour apart.
std::vector<GateGitCommit> gateGitLogHistory() {
  GateGitCommit first{"ann", kGateGitEpoch, {}};
  for (int m = 0; m < kGateGitModules; ++m) {
    for (int f = 0; f < kGateGitFilesPerModule; ++f) {
      first.files.emplace_back(gateGitModule(m) + "/file" + std::to_string(f) + ".ts",
                               "export const f = " + std::to_string(f) + ";\n");
    }
  }
  std::vector<GateGitCommit> commits{std::move(first)};
  for (int k = 1; k <= kGateGitLogCommits; ++k) {
    const int r = k % 10;
    GateGitCommit c{r < 6 ? "ann" : r < 9 ? "bob" : "cem", kGateGitEpoch + int64_t{k} * 3600, {}};
    for (int j = 0; j < 3; ++j) {
      const int m = (k * 3 + j * 37) % kGateGitModules;
      const int f = (k * 11 + j) % kGateGitFilesPerModule;
      c.files.emplace_back(gateGitModule(m) + "/file" + std::to_string(f) + ".ts",
                           "export const f = " + std::to_string(k) + ";\n");
    }
    commits.push_back(std::move(c));
  }
  return commits;
}

struct GateGitFixture {
  GateGitTree tree;
  std::string blame_repo;
  std::string log_repo;
  std::string warm_out;  // an output directory whose cache holds every witness file
  std::string cold_out;  // an output directory without a cache
  Verdict dated;
  facts::Store store;
};

const GateGitFixture& gateGitFixture() {
  // Destroyed at exit, which removes the temporary directory.
  static const std::unique_ptr<GateGitFixture> fx = [] {
    auto f = std::make_unique<GateGitFixture>();
    // Only the repositories' own configuration counts.
    ::setenv("HOME", f->tree.path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("XDG_CONFIG_HOME", (f->tree.path() + "/xdg").c_str(), 1);
    f->blame_repo = f->tree.path() + "/blame";
    f->log_repo = f->tree.path() + "/log";
    f->warm_out = f->tree.path() + "/warm";
    f->cold_out = f->tree.path() + "/cold";
    gateGitBuild(f->blame_repo, gateGitBlameHistory());
    gateGitBuild(f->log_repo, gateGitLogHistory());
    f->dated = gateGitDatedVerdict();
    {
      BlameReader reader = NewBlameReader(f->blame_repo, f->warm_out);
      const Verdict v = ApplyTime(f->dated, nullptr, {}, reader.AgeLookup());
      if (v.Failures.size() + v.Advisories.size() != kGateGitFailures || v.Advisories.empty() ||
          v.Failures.empty()) {
        gateGitDie("the dated failures did not split by their witness lines' dates");
      }
      if (auto st = reader.Save(); !st) gateGitDie("saving the blame cache: " + st.error().message());
    }
    std::vector<facts::Fact> modules;
    for (int m = 0; m < kGateGitModules; ++m) {
      facts::Fact mod;
      mod.kind = "module";
      mod.name = gateGitModule(m);
      mod.file = gateGitModule(m);
      modules.push_back(std::move(mod));
    }
    f->store.Add(std::move(modules));
    base::ReleaseFreeHeap();
    return f;
  }();
  return *fx;
}

// Every witness file's cache entry is there: one hash-object per file.
void BM_ApplyTimeWarm(benchmark::State& state) {
  const GateGitFixture& fx = gateGitFixture();
  size_t excused = 0;
  for (auto _ : state) {
    BlameReader reader = NewBlameReader(fx.blame_repo, fx.warm_out);
    reader.PrimeHashes(fx.dated);
    Verdict v = ApplyTime(fx.dated, nullptr, {}, reader.AgeLookup());
    if (auto st = reader.Save(); !st) gateGitDie(st.error().message());
    excused = v.Advisories.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["excused"] = static_cast<double>(excused);
}
BENCHMARK(BM_ApplyTimeWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// The git a reader runs, timed by its first word (hash-object, blame,
// rev-parse), to show where the cold case spends its time.
struct GateGitTally {
  std::map<std::string, std::chrono::nanoseconds> spent;
  std::map<std::string, int> calls;
  GitRunner runner() {
    return [this](const std::string& dir, const std::vector<std::string>& words, const base::GitRead& read) {
      const auto start = std::chrono::steady_clock::now();
      auto out = base::RunGitRaw(dir, words, read);
      const std::string verb = words.empty() ? "" : words[0];
      spent[verb] += std::chrono::steady_clock::now() - start;
      ++calls[verb];
      return out;
    };
  }
};

// An empty cache: one hash-object and one blame per file, and the cache
// written at the end (removed again outside the timing).
void BM_ApplyTimeCold(benchmark::State& state) {
  const GateGitFixture& fx = gateGitFixture();
  GateGitTally tally;
  for (auto _ : state) {
    BlameReader reader = NewBlameReader(fx.blame_repo, fx.cold_out, tally.runner());
    reader.PrimeHashes(fx.dated);
    Verdict v = ApplyTime(fx.dated, nullptr, {}, reader.AgeLookup());
    if (auto st = reader.Save(); !st) gateGitDie(st.error().message());
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(fx.cold_out, ec);
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  for (const auto& [verb, ns] : tally.spent) {
    state.counters[verb + "_ms"] = std::chrono::duration<double, std::milli>(ns).count() / runs;
    state.counters[verb + "_calls"] = tally.calls[verb] / runs;
  }
}
BENCHMARK(BM_ApplyTimeCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference of the cold case: the same blames run by hand, one per
// witness file, with the reader's flags.
void BM_BlameByHand(benchmark::State& state) {
  const GateGitFixture& fx = gateGitFixture();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int file = 0; file < kGateGitWitnessFiles; ++file) {
      auto out = base::RunGitRaw(fx.blame_repo, {"blame", "--porcelain", "-w", "--", gateGitWitnessPath(file)});
      gateGitMust(out, "git blame");
      bytes += out->size();
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BlameByHand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAuthorship(benchmark::State& state) {
  const GateGitFixture& fx = gateGitFixture();
  int64_t commits = 0;
  size_t modules = 0;
  for (auto _ : state) {
    Authorship a = ReadAuthorship(fx.log_repo, kGateGitWindow, &fx.store);
    if (!a.Cause.empty()) gateGitDie("authorship: " + a.Cause);
    commits = a.Commits;
    modules = a.byModule.size();
    benchmark::DoNotOptimize(a);
  }
  state.counters["commits"] = static_cast<double>(commits);
  state.counters["modules"] = static_cast<double>(modules);
}
BENCHMARK(BM_ReadAuthorship)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference of the authorship: the log alone.
void BM_AuthorshipLogAlone(benchmark::State& state) {
  const GateGitFixture& fx = gateGitFixture();
  for (auto _ : state) {
    auto out = base::RunGitRaw(fx.log_repo, {"log", "-z", "--relative", "--no-merges", "-n",
                                             std::to_string(kGateGitWindow), "--format=%x00%aN", "--name-only"});
    gateGitMust(out, "git log");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AuthorshipLogAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvo::check
