// The dead-code analysis as a run over a corpus does it: the annotator's
// analysis (the finder's gathering, the source guard over the walked files,
// the library API marks) over the facts of the corpus's last snapshot, then
// the explainer's insights.
//
//   tarvo --generate CORPUS
//   taskset -c 0-7 build/bench/tarvo_deadcode_corpus_bench CORPUS [--repeat N]
//
// The snapshot's facts carry what the analysis wrote (orphan_class,
// named_elsewhere, library_api, inert_marker): those props are taken off
// before it runs again, so each round starts from the store the run's
// annotator was given. Prints, for the gathering from the facts alone, the
// whole analysis and the explainer's insights, the median and the best of N
// rounds of the wall time, of the calling thread's own processor time (what
// runs on one thread, which a loaded machine stretches least) and of the
// process's processor time (the work on every core).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/corpus_bench.h"
#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/facts/store.h"
#include "internal/orphans/collect.h"
#include "internal/orphans/orphans.h"
#include "pkg/plugin/optional.h"

namespace {

using namespace tarvo;

double ClockSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall, thread and process seconds of one timed step.
struct Times {
  std::vector<double> wall, thread, process;
};

template <class Fn>
void Timed(Times& into, Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  const double thread = ClockSeconds(CLOCK_THREAD_CPUTIME_ID), process = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  fn();
  into.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  into.thread.push_back(ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread);
  into.process.push_back(ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process);
}

void Report(const char* what, Times t) {
  const auto line = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return std::pair{v[v.size() / 2] * 1e3, v.front() * 1e3};
  };
  const auto [wall, wallBest] = line(t.wall);
  const auto [thread, threadBest] = line(t.thread);
  const auto [process, processBest] = line(t.process);
  std::printf("%-9s wall %7.1f ms (best %7.1f)  thread cpu %7.1f ms (best %7.1f)  process cpu %7.1f ms (best %7.1f)\n",
              what, wall, wallBest, thread, threadBest, process, processBest);
}

}  // namespace

int main(int argc, char** argv) {
  base::UseLargeHeapPages();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS [--repeat N]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  int repeat = 5;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  facts::Store read;
  if (auto r = read.ReadJSONLFile(root + "/.tarvo/facts.jsonl"); !r.ok()) {
    std::fprintf(stderr, "%s/.tarvo/facts.jsonl: %s (run tarvo --generate first)\n", root.c_str(),
                 r.error().message().c_str());
    return 1;
  }
  // The store as the annotator was given it.
  std::vector<facts::Fact> list(read.FactsRef().begin(), read.FactsRef().end());
  for (facts::Fact& f : list) {
    if (f.kind != "symbol" || f.props.get() == nullptr) continue;
    for (const std::string_view key : {"orphan_class", "named_elsewhere", "library_api", "inert_marker"}) {
      if (f.Prop(key) != nullptr) f.props.mut().erase(key);
    }
  }
  const std::string label = list.empty() ? std::string() : list.front().repo.str();
  const config::Config cfg = config::Default();
  const engine::WalkResult walk =
      engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  const plugin::WalkedSources sources{root, label, "", walk.files, walk.test_files};
  std::printf("%s: %zu facts, %zu files, %zu test files\n", root.c_str(), list.size(), walk.files.size(),
              walk.test_files.size());

  Times gather, analysis, insights;
  for (int round = 0; round < repeat; ++round) {
    facts::Store store;
    store.Add(list);
    Timed(gather, [&] { const orphans::collected c = orphans::collect(store); });
    orphans::Explainer ex;
    base::Result<plugin::StoreEdit> edit = plugin::StoreEdit();
    Timed(analysis, [&] { edit = ex.Prepare(base::Context(), store, &sources); });
    if (!edit.ok()) {
      std::fprintf(stderr, "analysis: %s\n", edit.error().message().c_str());
      return 1;
    }
    if (*edit) (*edit)(store);
    size_t count = 0;
    Timed(insights, [&] {
      auto out = ex.Explain(base::Context(), store);
      count = out.ok() ? out->size() : 0;
    });
    if (round == 0) std::printf("%zu insights\n", count);
  }
  Report("collect", gather);
  Report("analysis", analysis);
  Report("explain", insights);
  return 0;
}
