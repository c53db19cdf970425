// The Rails routes pass over a generated config/routes.rb of 5,000 lines
// (namespaces, scopes, resources with member and collection blocks, verb
// routes, concerns and mounts), written once into a scratch repository and
// extracted as Extract runs it: index, jsonapi declarations pass, the DSL
// walk, coverage. A second case nests 5,000 scope blocks; a third reads
// Redmine's route file from the benchmark corpus. The goal is under
// 50 ms for the 5,000-line file; the parse-only case is the floor. Run on
// one core:
//   taskset -c 0 build/bench/tarvo_ruby_routes_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

std::string routesBenchScratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-ruby-routes-bench-" +
                    std::to_string(getpid()) + "/" + name;
  std::filesystem::create_directories(dir + "/config");
  return dir;
}

int routesBenchLines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// About 5,000 lines of the DSL as applications write it.
std::string routesBenchFlatFile() {
  std::string out = "Rails.application.routes.draw do\n";
  out += "  concern :commentable do\n    resources :comments, only: [:index, :create]\n  end\n";
  int lines = 4;
  for (int i = 0; lines < 4990; ++i) {
    const std::string n = std::to_string(i);
    out += "  namespace :area" + n + " do\n";
    out += "    resources :photos" + n + ", except: [:destroy], concerns: :commentable do\n";
    out += "      member do\n        get :preview\n        post :publish\n      end\n";
    out += "      collection do\n        get :search\n      end\n";
    out += "      resources :tags, shallow: true\n";
    out += "    end\n";
    out += "    resource :profile" + n + ", controller: 'profiles'\n";
    out += "    get 'reports/:id(.:format)', to: 'reports#show', as: :report" + n + "\n";
    out += "    match '/legacy" + n + "', to: 'legacy#show', via: [:get, :post]\n";
    out += "  end\n";
    out += "  scope '/s" + n + "', module: 'm" + n + "', controller: :things do\n";
    out += "    get :index\n    post '/items/:item_id', action: :create\n";
    out += "    if ENV['X']\n      delete '/gone', to: 'gone#destroy'\n    end\n";
    out += "  end\n";
    out += "  mount Engine" + n + "::Engine, at: '/e" + n + "'\n";
    out += "  root to: 'home#index'\n";
    lines += 24;
  }
  out += "end\n";
  return out;
}

std::string routesBenchNestedFile() {
  std::string out = "Rails.application.routes.draw do\n";
  for (int i = 0; i < 5000; ++i) out += "scope '/s' do\n";
  out += "get '/deep', to: 'deep#show'\n";
  for (int i = 0; i < 5000; ++i) out += "end\n";
  out += "end\n";
  return out;
}

void routesBenchRun(benchmark::State& state, const std::string& name, const std::string& src) {
  const std::string root = routesBenchScratch(name);
  std::ofstream(root + "/config/routes.rb", std::ios::binary) << src;
  const std::vector<std::string> files = {"config/routes.rb"};
  size_t facts = 0;
  for (auto _ : state) {
    FactVec out = extractAllRoutes(root, files);
    facts = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = routesBenchLines(src);
  state.counters["facts"] = static_cast<double>(facts);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  std::filesystem::remove_all(std::filesystem::path(root).parent_path());
}

// The floor: parsing the same file with the Ruby grammar alone.
void BM_RoutesParseOnly5000Lines(benchmark::State& state) {
  const std::string src = routesBenchFlatFile();
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, rubyLanguage());
  for (auto _ : state) {
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
    benchmark::DoNotOptimize(tree);
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_RoutesParseOnly5000Lines)->Unit(benchmark::kMillisecond);

void BM_RoutesFlat5000Lines(benchmark::State& state) { routesBenchRun(state, "flat", routesBenchFlatFile()); }
BENCHMARK(BM_RoutesFlat5000Lines)->Unit(benchmark::kMillisecond);

void BM_RoutesNested5000Scopes(benchmark::State& state) {
  routesBenchRun(state, "nested", routesBenchNestedFile());
}
BENCHMARK(BM_RoutesNested5000Scopes)->Unit(benchmark::kMillisecond);

// Redmine's config/routes.rb from the Ruby corpus (scripts/bench-corpus ruby),
// found from the working directory or under TARVO_RUBY_CORPUS: the counters
// give its route facts and how many of them have a handled_by target.
void BM_RoutesRedmine(benchmark::State& state) {
  const char* corpus = std::getenv("TARVO_RUBY_CORPUS");
  const std::string root =
      std::string(corpus && *corpus ? corpus : "bench/corpus-ruby") + "/redmine/usr/share/redmine";
  if (!std::filesystem::exists(root + "/config/routes.rb")) {
    state.SkipWithError("no Redmine tree under the corpus");
    return;
  }
  const std::vector<std::string> files = {"config/routes.rb"};
  size_t routes = 0, handled = 0;
  for (auto _ : state) {
    FactVec out = extractAllRoutes(root, files);
    routes = handled = 0;
    for (const facts::Fact& f : out) {
      if (f.kind != "route") continue;
      ++routes;
      for (const facts::Relation& r : f.Rels()) handled += r.kind == "handled_by";
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["routes"] = static_cast<double>(routes);
  state.counters["handled"] = static_cast<double>(handled);
}
BENCHMARK(BM_RoutesRedmine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::rubyextractor

BENCHMARK_MAIN();
