// Installing into all seven agent clients, as `install --hooks --yes` does
// it: the preview (a dry run) and the run that writes, into a repository
// that holds an AGENTS.md and a Claude Code settings file of its own, and
// into a home directory where every client is present. Each iteration
// starts from a fresh copy of the directory; the files are written to disk
// (synced) in the temporary directory. Run:
//   build/bench/tarvo_install_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/install/install.h"

namespace tarvo::install {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh directory under TMPDIR with what a user would already have.
std::string freshRoot(bool global) {
  std::string tmpl = (fs::temp_directory_path() / "tarvo-install-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  if (global) {
    for (const char* dir : {".codex", ".pi", ".config/opencode"}) fs::create_directories(fs::path(root) / dir);
    write(fs::path(root) / ".claude/settings.json", "{\n  \"model\": \"opus\",\n  \"env\": {\"A\": \"1\"}\n}\n");
  } else {
    write(fs::path(root) / "AGENTS.md", "# Agents\n\nKeep changes small.\n");
    write(fs::path(root) / ".claude/settings.json", "{\n  \"model\": \"opus\",\n  \"env\": {\"A\": \"1\"}\n}\n");
  }
  return root;
}

Options optionsFor(const std::string& root, bool global, bool dry_run) {
  Options o;
  o.scope = std::string(global ? kScopeGlobal : kScopeLocal);
  (global ? o.home_dir : o.repo_dir) = root;
  o.hooks = true;
  o.command = "/usr/local/bin/tarvo";
  o.dry_run = dry_run;
  return o;
}

// arg 0: 0 local, 1 global.
void BM_InstallAllTargets(benchmark::State& state) {
  const bool global = state.range(0) == 1;
  size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string root = freshRoot(global);
    state.ResumeTiming();
    auto preview = Install(optionsFor(root, global, true));
    auto applied = Install(optionsFor(root, global, false));
    if (!preview || !applied) state.SkipWithError("install failed");
    files = applied ? applied->size() : 0;
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.counters["results"] = static_cast<double>(files);
}
BENCHMARK(BM_InstallAllTargets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second run, which finds everything in place: what `install` costs when
// it has nothing to do.
void BM_InstallAgain(benchmark::State& state) {
  const bool global = state.range(0) == 1;
  const std::string root = freshRoot(global);
  if (!Install(optionsFor(root, global, false))) state.SkipWithError("install failed");
  for (auto _ : state) {
    auto again = Install(optionsFor(root, global, true));
    benchmark::DoNotOptimize(again);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_InstallAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvo::install
