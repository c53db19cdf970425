// The Ember resolver binder over a generated cluster of 10 repositories and
// 200,000 Ember facts, 20,000 per repository, shaped as the TypeScript
// extractor's Ember recognisers write them: 3,000 classic components with
// a member each and a co-located template, 1,000 helpers, 1,500 router-map
// routes with their route classes and route templates, 2,500 template-tag
// components, 500 services, 1,000 ember-data models (a class and a storage
// fact) and 500 serializers. Templates invoke components, helpers and
// template literals (one name in four resolves nowhere), link to routes,
// yield and use contextual components; files and names carry the
// repository's "<label>/" prefix, as in a union. Run on one core:
//   taskset -c 0 build/bench/tarvo_emberresolver_bench
// BM_EmberResolver binds a fresh copy (made outside the timing) and reports
// the peak memory the run adds; BM_EmberResolverRebind binds an already
// bound store again, as append mode does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/emberresolver/emberresolver.h"

namespace tarvo::emberbench {
namespace {

using base::Str;
using base::StringList;
using base::Value;
using facts::Fact;

// The per-repository counts add up to 20,000 facts: 3,000 components give 9,000 (class, member,
// template), 1,500 routes give 4,500 (route, class, template), 1,000 models give 2,000, and the
// helpers, tag components, services and serializers give 4,500. BM_EmberResolver reports that
// total as a literal, so a change here must be carried over to its facts counter.
constexpr int kRepos = 10;
constexpr int kComponents = 3000;
constexpr int kHelpers = 1000;
constexpr int kRoutes = 1500;
constexpr int kTagComponents = 2500;
constexpr int kServices = 500;
constexpr int kModels = 1000;
constexpr int kSerializers = 500;

// The part common to all generated facts; callers add the props that tell the kinds apart. The
// line is 1 throughout, so facts of one file differ by kind or name only.
Fact Make(std::string_view kind, const std::string& name, const std::string& file, const Str& repo) {
  Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  f.line = 1;
  return f;
}

Fact Class(const std::string& name, const std::string& file, const Str& repo) {
  Fact f = Make("symbol", name, file, repo);
  f.SetProp("symbol_kind", "class");
  f.SetProp("exported", true);
  f.SetProp("ember_default_export", true);
  return f;
}

// The capital comes from the stem the caller passes, so Pascal("C", 12) gives C12 while the
// matching file is c12.js.
std::string Pascal(std::string_view stem, int i) { return std::string(stem) + std::to_string(i); }

// Symbol names and files start with p, which ends in a slash, while the repo field holds the bare
// label. The names inside invocations, links and relationships carry no prefix, so every
// repository uses the same ones.
void AddRepo(std::vector<Fact>& out, int r) {
  const std::string p = "repo" + std::to_string(r) + "/";
  const Str repo("repo" + std::to_string(r));
  for (int i = 0; i < kServices; ++i) {
    // The file stem, not the symbol name, matches what components inject: s12 corresponds to
    // s12.js, whose class is Service12.
    out.push_back(Class(p + "app/services.Service" + std::to_string(i), p + "app/services/s" + std::to_string(i) + ".js", repo));
  }
  for (int i = 0; i < kHelpers; ++i) {
    Fact f = Class(p + "app/helpers.helper" + std::to_string(i), p + "app/helpers/h-" + std::to_string(i) + ".js", repo);
    f.SetProp("symbol_kind", "function");
    out.push_back(std::move(f));
  }
  for (int i = 0; i < kComponents; ++i) {
    const std::string file = p + "app/components/c" + std::to_string(i) + ".js";
    Fact f = Class(p + "app/components." + Pascal("C", i), file, repo);
    f.SetProp("web_component", "component");
    f.SetProp("framework", "ember");
    // Component 501 injects s1, s7 (3507 % 500) and store. No service called store is generated,
    // and when i is a multiple of 250 the first two names are equal, so the list also holds
    // duplicates.
    f.SetProp("ember_injected_services",
              StringList{Str("s" + std::to_string(i % kServices)), Str("s" + std::to_string((i * 7) % kServices)),
                         Str("store")});
    out.push_back(std::move(f));
    Fact member = Make("symbol", p + "app/components." + Pascal("C", i) + ".save", file, repo);
    member.SetProp("receiver", Pascal("C", i));
    member.SetProp("symbol_kind", "method");
    out.push_back(std::move(member));
  }
  for (int i = 0; i < kModels; ++i) {
    const std::string file = p + "app/models/m" + std::to_string(i) + ".js";
    out.push_back(Class(p + "app/models." + Pascal("M", i), file, repo));
    // The storage fact has the same name, file and repo as the class before it; only the kind and
    // the props separate the two.
    Fact s = Make("storage", p + "app/models." + Pascal("M", i), file, repo);
    s.SetProp("storage_kind", "model");
    s.SetProp("framework", "ember-data");
    s.SetProp("table", "m" + std::to_string(i));
    // Model 999 wraps round to has_many:m0 and belongs_to:m997. The last entry names a model that
    // is not generated, and models 0 and 500 belong to themselves.
    s.SetProp("ember_relationships", StringList{Str("has_many:m" + std::to_string((i + 1) % kModels)),
                                                Str("belongs_to:m" + std::to_string((i * 3) % kModels)),
                                                Str("belongs_to:missing")});
    s.SetProp("ember_attr_transforms", StringList{Str("string"), Str("date")});
    out.push_back(std::move(s));
  }
  // There are half as many serializers as models, so M0 to M499 have one and the others have none.
  for (int i = 0; i < kSerializers; ++i) {
    Fact f = Class(p + "app/serializers." + Pascal("M", i) + "Serializer", p + "app/serializers/m" + std::to_string(i) + ".js", repo);
    f.SetProp("ember_data_role", "serializer");
    out.push_back(std::move(f));
  }
  for (int i = 0; i < kRoutes; ++i) {
    // Ten routes share a parent: route 1234 is named r123.s1234, its path is /r123/s1234, and its
    // class and template lie in a directory r123.
    const std::string route = "r" + std::to_string(i / 10) + ".s" + std::to_string(i);
    Fact f = Make("route", "/r" + std::to_string(i / 10) + "/s" + std::to_string(i), p + "app/router.js", repo);
    f.SetProp("method", "GET");
    f.SetProp("type", "page");
    f.SetProp("router", "map");
    f.SetProp("framework", "ember");
    f.SetProp("ember_route_name", route);
    out.push_back(std::move(f));
    const std::string dir = "r" + std::to_string(i / 10);
    out.push_back(Class(p + "app/routes/" + dir + "." + Pascal("S", i) + "Route",
                        p + "app/routes/" + dir + "/s" + std::to_string(i) + ".js", repo));
    const std::string tpl = p + "app/templates/" + dir + "/s" + std::to_string(i) + ".hbs";
    Fact t = Make("file_ref", tpl, tpl, repo);
    t.SetProp("language", "handlebars");
    t.SetProp("ember_template", true);
    // Template 1234 invokes C1234, h-234 and no-such-1234, the last of which matches nothing
    // generated.
    t.SetProp("ember_invocations", StringList{Str(Pascal("C", i % kComponents)), Str("h-" + std::to_string(i % kHelpers)),
                                              Str("no-such-" + std::to_string(i))});
    // The operators apply from left to right, so the remainder is taken before the division:
    // template 1234 links to r123.index and template 1499 to r0.index. The second link stays
    // within r0.s0 to r0.s9, which all exist.
    t.SetProp("ember_route_links", StringList{Str("r" + std::to_string((i + 1) % kRoutes / 10) + ".index"),
                                              Str("r0.s" + std::to_string((i * 3) % 10))});
    out.push_back(std::move(t));
  }
  for (int i = 0; i < kComponents; ++i) {
    const std::string tpl = p + "app/components/c" + std::to_string(i) + ".hbs";
    Fact t = Make("file_ref", tpl, tpl, repo);
    t.SetProp("language", "handlebars");
    t.SetProp("ember_template", true);
    // Dropping the four characters of .hbs and adding .js gives exactly the file of component i,
    // made in the loop above.
    t.SetProp("ember_owner_file", tpl.substr(0, tpl.size() - 4) + ".js");
    // The four entries differ in form: a class-style name, a component: literal, a helper: literal
    // and a name that matches nothing. Template 2999 wraps to C0 and component:c1.
    t.SetProp("ember_invocations",
              StringList{Str(Pascal("C", (i + 1) % kComponents)), Str("component:c" + std::to_string((i + 2) % kComponents)),
                         Str("helper:h-" + std::to_string(i % kHelpers)), Str("Missing" + std::to_string(i))});
    // Every tenth template yields an Item and the nine after it use that one, so each contextual
    // use has a yielding template. The integer division finds it: template 1237 uses C1230#Item,
    // and template 1230 yields Item=c1233.
    if (i % 10 == 0) {
      t.SetProp("ember_yield_hash", StringList{Str("Item=c" + std::to_string((i + 3) % kComponents))});
    } else {
      t.SetProp("ember_contextual", StringList{Str(Pascal("C", i / 10 * 10) + "#Item")});
    }
    out.push_back(std::move(t));
  }
  for (int i = 0; i < kTagComponents; ++i) {
    const std::string file = p + "app/templates/t" + std::to_string(i) + ".gts";
    Fact f = Make("symbol", p + "app/templates." + Pascal("T", i), file, repo);
    f.SetProp("symbol_kind", "function");
    f.SetProp("exported", true);
    f.SetProp("ember_default_export", true);
    f.SetProp("web_component", "component");
    f.SetProp("framework", "ember");
    f.SetProp("ember_invocations", StringList{Str(Pascal("C", i % kComponents)), Str("h-" + std::to_string(i % kHelpers))});
    f.SetProp("ember_route_links", StringList{Str("r" + std::to_string(i % (kRoutes / 10)) + ".s" + std::to_string(i % kRoutes))});
    out.push_back(std::move(f));
  }
}

std::vector<Fact> Facts() {
  std::vector<Fact> out;
  for (int r = 0; r < kRepos; ++r) AddRepo(out, r);
  return out;
}

// Facts made afresh, so that, as in a run, no fact shares its props or
// relations with another copy.
std::unique_ptr<facts::Store> FreshStore() {
  auto store = std::make_unique<facts::Store>();
  store->Add(Facts());
  return store;
}

void BM_EmberResolver(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = FreshStore();
    binders::emberresolver::Binder binder;
    state.ResumeTiming();
    peak = std::max(peak, bench::PeakAddedMiB([&] { (void)binder.Bind(base::Context::background(), *store); }));
    state.PauseTiming();
    // The store is freed while the clock is stopped; left to the end of the loop body, its
    // destruction would be timed.
    store.reset();
    state.ResumeTiming();
  }
  state.counters["facts"] = kRepos * 20000.0;
  state.counters["peak_added_MiB"] = peak;
}

// The untimed first Bind puts the store in its bound state. The store and the binder are then kept
// across iterations, so each timed pass starts from what the earlier ones left.
void BM_EmberResolverRebind(benchmark::State& state) {
  auto store = FreshStore();
  binders::emberresolver::Binder binder;
  (void)binder.Bind(base::Context::background(), *store);
  for (auto _ : state) (void)binder.Bind(base::Context::background(), *store);
}

}  // namespace
}  // namespace tarvo::emberbench

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  using namespace tarvo::emberbench;
  // The fixed iteration count keeps the library from searching for one, which would rebuild the
  // large store in further trial runs.
  benchmark::RegisterBenchmark("BM_EmberResolver", BM_EmberResolver)->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark("BM_EmberResolverRebind", BM_EmberResolverRebind)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
