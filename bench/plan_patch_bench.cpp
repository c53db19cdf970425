// Unified-diff patches for the plan's counterfactual:
//   build/bench/tarvo_plan_patch_bench
// BM_ParsePatch parses a generated 10 MB patch (1,350 file sections of ten
// hunks each). The tree benchmarks share one generated repository under
// /tmp (20,000 files, 500 MB, 15,000 of the files under node_modules,
// written once, about 1 GB of free space needed while a copy exists):
// BM_CounterfactualCopy is the plan's own work on it (the scratch copy, a
// small patch applied, the copy removed), BM_CpArchive the same tree copied
// by `cp -a`, run from this binary so that the two are measured side by side.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/process.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {
namespace {

constexpr int kPatchBenchSections = 1350;
constexpr int kPatchBenchHunks = 10;
constexpr int kTreeBenchFiles = 20'000;
// Indexes below this go under node_modules, and the other 5,000 under src.
constexpr int kTreeBenchNodeModules = 15'000;
constexpr size_t kTreeBenchFileBytes = 25 * 1000;  // 20,000 of them: 500 MB

// The text depends only on its two arguments. The tree's patch relies on that: its context line is
// made by the same call as the second line of the files it is applied to.
std::string patchBenchLine(int section, int line) {
  return "  const value" + std::to_string(line) + " = compute(" + std::to_string(section) +
         ", \"some argument text\");  // trailing words";
}

// Built on the first call and kept for the whole run. The benchmark asks for it before its loop,
// so generating the text is not timed.
const std::string& TheBenchPatch() {
  static const std::string* patch = [] {
    auto* p = new std::string;
    for (int s = 0; s < kPatchBenchSections; ++s) {
      const std::string name = "src/pkg" + std::to_string(s / 50) + "/file" + std::to_string(s) + ".ts";
      *p += "diff --git a/" + name + " b/" + name + "\nindex 0123456..789abcd 100644\n";
      *p += "--- a/" + name + "\n+++ b/" + name + "\n";
      for (int h = 0; h < kPatchBenchHunks; ++h) {
        const int at = 1 + h * 20;
        *p += "@@ -" + std::to_string(at) + ",7 +" + std::to_string(at) + ",7 @@ function f" + std::to_string(h) + "() {\n";
        // The body must add up to the seven lines the header announces for both sides: three of
        // context, two replaced, two of context. The old side counts 3 + 2 + 2, and so does the
        // new one. Changing one of these loops means changing the header too.
        for (int l = 0; l < 3; ++l) *p += " " + patchBenchLine(s, at + l) + "\n";
        *p += "-" + patchBenchLine(s, at + 3) + "\n-" + patchBenchLine(s, at + 4) + "\n";
        *p += "+" + patchBenchLine(s, at + 3) + " // edited\n+" + patchBenchLine(s, at + 4) + " // edited\n";
        for (int l = 5; l < 7; ++l) *p += " " + patchBenchLine(s, at + l) + "\n";
      }
    }
    return p;
  }();
  return *patch;
}

void BM_ParsePatch(benchmark::State& state) {
  const std::string& patch = TheBenchPatch();
  size_t sections = 0;
  for (auto _ : state) {
    auto files = ParsePatch(patch);
    if (!files) {
      state.SkipWithError(files.error().message().c_str());
      return;
    }
    sections = files->size();
    benchmark::DoNotOptimize(files);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * patch.size()));
  state.counters["MB"] = static_cast<double>(patch.size()) / 1e6;
  state.counters["sections"] = static_cast<double>(sections);
}

// Maps an index to a path, 100 files to a package and 200 to a source directory. File 14,999 is in
// node_modules/pkg149/lib, and file 15,000 starts src/dir75, as the directory number comes from
// the whole index.
std::string treeBenchFile(int i) {
  if (i < kTreeBenchNodeModules) {
    return "node_modules/pkg" + std::to_string(i / 100) + "/lib/file" + std::to_string(i) + ".js";
  }
  return "src/dir" + std::to_string(i / 200) + "/file" + std::to_string(i) + ".ts";
}

// The generated repository, removed when the program ends.
struct TreeBench {
  // The scratch directory that holds everything: the repository in tree and the copies the
  // benchmarks make beside it. Removing it therefore also clears a copy left behind by a run that
  // stopped early.
  std::string root;
  std::string tree;
  std::vector<PatchFile> patch;
  // Empty when the setup succeeded. The tree benchmarks check it before their loop and skip with
  // this message otherwise.
  std::string error;
  ~TreeBench() {
    // The error code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

// The first tree benchmark to run pays for writing the files, before its timed loop; later ones
// and their repetitions reuse the result. For that reason the tree itself must stay unchanged, and
// patches go to copies only.
TreeBench& TheTree() {
  static TreeBench bench = [] {
    TreeBench b;
    std::string tmpl = "/tmp/tarvo-plan-patch-bench-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      b.error = "mkdtemp failed";
      return b;
    }
    // mkdtemp has replaced the X characters in place, so the template now holds the real path.
    b.root = tmpl;
    b.tree = b.root + "/repo";
    std::string body;
    for (int l = 0; body.size() < kTreeBenchFileBytes; ++l) body += patchBenchLine(0, l) + "\n";
    // The loop above stops at or past the wanted size, usually in the middle of a line. Cutting to
    // one byte less and adding a newline gives exactly 25,000 bytes that still end a line.
    body.resize(kTreeBenchFileBytes - 1);
    body += "\n";
    for (int i = 0; i < kTreeBenchFiles; ++i) {
      const std::filesystem::path p = b.tree + "/" + treeBenchFile(i);
      std::filesystem::create_directories(p.parent_path());
      std::ofstream out(p, std::ios::binary);
      // The index on the first line makes the files differ, and the patch below names that line as
      // the one to remove.
      out << "// " << i << "\n" << body;
      if (!out) {
        b.error = "writing the tree failed";
        return b;
      }
    }
    std::filesystem::create_directories(b.tree + "/.git/objects");
    std::ofstream(b.tree + "/.git/HEAD") << "ref: refs/heads/main\n";
    // The last index, 19,999, falls in the source part: src/dir99/file19999.ts. The patch replaces
    // its first line, "// 19999", and keeps the second as context, which gives the two lines on
    // both sides of the hunk header.
    const std::string target = treeBenchFile(kTreeBenchFiles - 1);
    auto files = ParsePatch("--- a/" + target + "\n+++ b/" + target + "\n@@ -1,2 +1,2 @@\n-// " +
                            std::to_string(kTreeBenchFiles - 1) + "\n+// edited\n " + patchBenchLine(0, 0) + "\n");
    if (!files) {
      b.error = files.error().message();
      return b;
    }
    b.patch = std::move(*files);
    return b;
  }();
  return bench;
}

void BM_CounterfactualCopy(benchmark::State& state) {
  TreeBench& b = TheTree();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  std::chrono::duration<double, std::milli> removing{};
  for (auto _ : state) {
    std::string tmpl = b.root + "/tarvo-plan-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      state.SkipWithError("mkdtemp failed");
      return;
    }
    const std::string copy = tmpl + "/repo";
    if (auto s = copyTree(b.tree, copy, {".tarvo"}); !s) {
      state.SkipWithError(s.error().message().c_str());
      return;
    }
    // Applied to the fresh copy, so the next repetition finds the original first line again and
    // the same patch still fits.
    if (auto s = applyPatch(copy, b.patch); !s) {
      state.SkipWithError(s.error().message().c_str());
      return;
    }
    // The removal counts towards the benchmark's time and is also added up separately, so that
    // remove_ms can be subtracted when comparing with cp, whose cleanup is not timed.
    const auto removal = std::chrono::steady_clock::now();
    std::filesystem::remove_all(tmpl);
    removing += std::chrono::steady_clock::now() - removal;
  }
  state.counters["remove_ms"] = removing.count() / static_cast<double>(state.iterations());
}

void BM_CpArchive(benchmark::State& state) {
  TreeBench& b = TheTree();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : state) {
    // The same path is used every time, so it must be gone before cp starts: given an existing
    // directory, cp would put the tree inside it as cp-copy/repo.
    const std::string copy = b.root + "/cp-copy";
    auto r = base::run_process({"cp", "-a", b.tree, copy});
    // Covers both a process that could not be run and a cp that ran but reported failure.
    if (!r || r->exit_code != 0) {
      state.SkipWithError("cp -a failed");
      return;
    }
    state.PauseTiming();
    std::filesystem::remove_all(copy);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ParsePatch)->Unit(benchmark::kMillisecond);
// A single copy per repetition, five times over, so the spread between whole copies shows in the
// results.
BENCHMARK(BM_CounterfactualCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_CpArchive)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace tarvo::plan
