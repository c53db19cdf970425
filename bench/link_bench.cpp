// The link stage over a generated cluster: ten repositories, 2,000,000
// facts (modules, symbols with calls, import facts, HTTP routes and calls,
// GraphQL operations, Kafka topics, shared contract types), the five
// cross-repository signals registered as the program registers them, and a
// source tree holding the files of the shared types so that the shared-code
// signal compares files. Peak resident memory covers the store, the
// linker's copy of the facts and everything the signals build.
//   build/bench/tarvo_link_bench
//   build/bench/tarvo_link_bench --benchmark_filter=OneSignal
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/stage_helpers.h"
#include "internal/linkers/crossrepo/crossrepo.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/signals/graphqlsig/signal.h"
#include "internal/linkers/crossrepo/signals/http/signal.h"
#include "internal/linkers/crossrepo/signals/imports/signal.h"
#include "internal/linkers/crossrepo/signals/kafka/signal.h"
#include "internal/linkers/crossrepo/signals/sharedcode/signal.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

constexpr int kRepos = 10;
constexpr int kFactsPerRepo = 200'000;
constexpr int kModules = 1'000;
constexpr int kSharedPerPair = 150;  // contract types each neighbour pair declares

std::string Label(int r) { return fmt::format("svc-{}", r); }

facts::Fact Make(std::string_view kind, std::string name, std::string file, int r) {
  facts::Fact f;
  f.kind = kind;
  f.name = std::move(name);
  f.file = Label(r) + "/" + file;
  f.line = 1;
  f.repo = Label(r);
  return f;
}

// The cluster and the source files of its shared types (the other files
// are missing, which the reader remembers as misses).
class Cluster {
 public:
  static const Cluster& Get() {
    static Cluster c;
    return c;
  }
  ~Cluster() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A fresh copy of the cluster's facts.
  std::vector<facts::Fact> Facts() const {
    std::vector<facts::Fact> out;
    out.reserve(static_cast<size_t>(kRepos) * kFactsPerRepo);
    for (int r = 0; r < kRepos; ++r) Repo(r, out);
    return out;
  }
  const std::map<std::string, std::string>& paths() const { return paths_; }

 private:
  Cluster() {
    root_ = (fs::temp_directory_path() / "tarvo-link-bench").string();
    std::error_code ec;
    fs::remove_all(root_, ec);
    for (int r = 0; r < kRepos; ++r) {
      paths_[Label(r)] = (fs::path(root_) / Label(r)).string();
      // The source files of the shared contract types.
      for (int side : {r, (r + kRepos - 1) % kRepos}) {
        for (int i = 0; i < kSharedPerPair; ++i) {
          const std::string type = fmt::format("Contract{}x{}", side, i);
          Write(r, fmt::format("src/contracts/{}.ts", type),
                fmt::format("export class {} {{\n  id: string;\n  amount{}: number;\n}}\n", type, i));
        }
      }
    }
  }

  void Write(int r, const std::string& file, const std::string& text) const {
    const fs::path p = fs::path(root_) / Label(r) / file;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  static void Repo(int r, std::vector<facts::Fact>& out) {
    const std::string lang = r % 3 == 0 ? "go" : "typescript";
    const size_t start = out.size();
    auto pkg = [](int i) { return fmt::format("src/pkg{}", i % kModules); };
    for (int m = 0; m < kModules; ++m) {
      facts::Fact f = Make("module", pkg(m), pkg(m), r);
      f.SetProp("language", base::Str(lang));
      if (m == 0) f.SetProp("package_name", base::Str(fmt::format("@svc{}/core", r)));
      out.push_back(std::move(f));
    }
    // Contract types shared with the neighbouring repositories.
    for (int side : {r, (r + kRepos - 1) % kRepos}) {
      for (int i = 0; i < kSharedPerPair; ++i) {
        const std::string type = fmt::format("Contract{}x{}", side, i);
        const std::string file = fmt::format("src/contracts/{}.ts", type);
        facts::Fact f = Make("symbol", "src/contracts." + type, file, r);
        f.SetProp("symbol_kind", "class");
        f.SetProp("language", base::Str(lang));
        out.push_back(std::move(f));
      }
    }
    int n = static_cast<int>(out.size() - start);
    for (int i = 0; n < kFactsPerRepo; ++i, ++n) {
      const int other = (r + 1 + i % (kRepos - 1)) % kRepos;
      const std::string file = fmt::format("{}/file{}.ts", pkg(i), i % 50);
      switch (i % 20) {
        case 0: case 1: case 2: case 3: {  // import facts
          facts::Fact f = Make("dependency", fmt::format("{} imports {}", file, i), file, r);
          f.SetProp("language", base::Str(lang));
          f.AddRelation("imports", pkg(i + 7));
          f.AddRelation("imports", i % 3 == 0 ? "lodash" : "@svc" + std::to_string(r) + "/core/util");
          if (i % 40 == 0) f.AddRelation("imports", fmt::format("{}/client/api{}", Label(other), i % 30));
          if (i % 60 == 4) f.AddRelation("imports", fmt::format("com.svc{}.pkg{}.Model{}", other, i % 100, i % 7));
          out.push_back(std::move(f));
          break;
        }
        case 4: {  // a class with a qualified name
          facts::Fact f = Make("symbol", fmt::format("{}.Model{}", pkg(i), i), file, r);
          f.SetProp("symbol_kind", "class");
          f.SetProp("language", base::Str(lang));
          f.SetProp("fqn", base::Str(fmt::format("com.svc{}.pkg{}.Model{}", r, i % 100, i % 7)));
          out.push_back(std::move(f));
          break;
        }
        case 5: {  // a served route
          facts::Fact f = Make("route", fmt::format("/api/svc{}/items{}/{{id}}", r, i), file, r);
          f.SetProp("role", "server");
          f.SetProp("method", "GET");
          out.push_back(std::move(f));
          break;
        }
        case 6: {  // a client call into another repository
          facts::Fact f = Make("route", fmt::format("/api/svc{}/items{}/{{id}}", other, i - 1), file, r);
          f.SetProp("role", "client");
          f.SetProp("method", "GET");
          f.SetProp("source", "ts-http-client");
          out.push_back(std::move(f));
          break;
        }
        case 7: {
          facts::Fact f = Make("route", fmt::format("op{}x{}", i % 7 == 0 ? other : r, i % 500), file, r);
          f.SetProp("type", "graphql");
          f.SetProp("role", i % 7 == 0 ? "client" : "server");
          out.push_back(std::move(f));
          break;
        }
        case 8: {
          facts::Fact f = Make("storage", fmt::format("svc-{}.events.e{}", other, i % 300), file, r);
          f.SetProp("storage_kind", "topic");
          f.SetProp("messaging", "kafka");
          f.SetProp("messaging_role", i % 2 ? "consumer" : "producer");
          out.push_back(std::move(f));
          break;
        }
        default: {  // functions with calls
          facts::Fact f = Make("symbol", fmt::format("{}.fn{}", pkg(i), i), file, r);
          f.SetProp("symbol_kind", "function");
          f.SetProp("language", base::Str(lang));
          f.AddRelation("calls", fmt::format("{}.fn{}", pkg(i + 1), i + 1));
          out.push_back(std::move(f));
        }
      }
    }
  }

  std::string root_;
  std::map<std::string, std::string> paths_;
};

std::vector<std::shared_ptr<plugin::CrossRepoSignal>> Signals() {
  auto v = std::make_shared<const vocab::Set>(vocab::Default());
  return {std::make_shared<signals::http::Signal>(routeindex::Matcher(v)),
          std::make_shared<signals::imports::Signal>(), std::make_shared<signals::kafka::Signal>(v),
          std::make_shared<signals::graphqlsig::Signal>(), std::make_shared<signals::sharedcode::Signal>(v)};
}

double MaxRssMiB() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The engine's link step: remove the previous links, copy the facts, run
// the signals, add the links.
void BM_LinkStage(benchmark::State& state) {
  const Cluster& c = Cluster::Get();
  auto engine = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
  for (auto& s : Signals()) (*engine)->RegisterCrossRepoSignal(s);
  (*engine)->WorkingStore()->Add(c.Facts());
  const double rss_before = MaxRssMiB();
  for (auto _ : state) (*engine)->LinkCrossRepo(c.paths());
  const auto links = (*engine)->WorkingStore()->ByKind("service").size();
  state.counters["facts"] = static_cast<double>((*engine)->WorkingStore()->Count());
  state.counters["services"] = static_cast<double>(links);
  state.counters["store_rss_MiB"] = rss_before;
  state.counters["max_rss_MiB"] = MaxRssMiB();
}

// ComputeLinks alone with one signal (by registration slot), over a deep
// copy of a store's facts as the stage hands them over, to see where the
// stage's time goes.
void BM_OneSignal(benchmark::State& state) {
  const Cluster& c = Cluster::Get();
  facts::Store store;
  store.Add(c.Facts());
  const std::vector<facts::Fact> facts = store.All();
  auto all = Signals();
  std::vector<plugin::CrossRepoSignal*> one = {all[static_cast<size_t>(state.range(0))].get()};
  state.SetLabel(one[0]->Name());
  const crossrepo::SourceReader reader = engine::SourceReaderFor(c.paths());
  size_t n = 0;
  for (auto _ : state) n = crossrepo::ComputeLinks(facts, reader, one, vocab::Default()).size();
  state.counters["links"] = static_cast<double>(n);
}

// The stage's parts one by one: removing the previous links, the deep copy
// of the facts, the linker with all five signals, adding its facts.
void BM_StageParts(benchmark::State& state) {
  const Cluster& c = Cluster::Get();
  facts::Store store;
  store.Add(c.Facts());
  auto owned = Signals();
  std::vector<plugin::CrossRepoSignal*> signals;
  for (auto& s : owned) signals.push_back(s.get());
  const vocab::Set v = vocab::Default();
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> remove{0}, copy{0}, link{0}, add{0};
  for (auto _ : state) {
    auto t0 = Clock::now();
    store.RemoveWhere([](const facts::Fact& f) { return f.PropString("synthetic") == "crossrepo"; });
    auto t1 = Clock::now();
    std::vector<facts::Fact> all = store.All();
    auto t2 = Clock::now();
    std::vector<facts::Fact> links = crossrepo::ComputeLinks(all, engine::SourceReaderFor(c.paths()), signals, v);
    auto t3 = Clock::now();
    store.Add(std::move(links));
    auto t4 = Clock::now();
    remove += t1 - t0;
    copy += t2 - t1;
    link += t3 - t2;
    add += t4 - t3;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["remove_s"] = remove.count() / n;
  state.counters["copy_s"] = copy.count() / n;
  state.counters["link_s"] = link.count() / n;
  state.counters["add_s"] = add.count() / n;
}

BENCHMARK(BM_LinkStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StageParts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OneSignal)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace tarvo
