// The Ruby HTTP-client scans over a generated client file of 5,000 lines
// with 200 wrapper methods that take the path as a parameter, each called
// from the same file: the caller search runs once per wrapper over the
// file's lines, so this is the shape where it costs most. Cases:
//   scan     the per-file client scans of one file (literal calls, wrappers,
//            parameters, constant assignments and sinks);
//   decls    the declarations walk of the same file, for comparison;
//   extract  the extractor's whole Extract over a scratch repository that
//            holds the file (parse, declarations, calls, scans, resolution).
// The goal is under 50 ms for the whole Extract. Run on one core:
//   taskset -c 0 build/bench/tarvo_ruby_clients_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

constexpr int kClientsBenchWrappers = 200;
constexpr int kClientsBenchLines = 5000;

std::string clientsBenchScratchBase() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-ruby-clients-bench-" + std::to_string(getpid());
}

// A client class: constants, 200 wrappers, then methods that call them
// with literals, variables and keyword options, mixed with direct calls
// and ordinary code, until the file has 5,000 lines.
std::string clientsBenchFile() {
  std::string out = "class OrdersClient < BaseClient\n  BASE = ENV.fetch(\"ORDERS_SERVICE_URL\")\n";
  int lines = 2;
  for (int i = 0; i < 50; ++i, ++lines) out += "  PATH_" + std::to_string(i) + " = \"/things/" + std::to_string(i) + "\".freeze\n";
  for (int i = 0; i < kClientsBenchWrappers; ++i, lines += 4) {
    const std::string n = std::to_string(i);
    out += "  def fetch_" + n + "(id, path, opts = {})\n    conn.get(path, opts)\n  end\n\n";
  }
  for (int i = 0; lines < kClientsBenchLines - 1; ++i) {
    const std::string n = std::to_string(i);
    const std::string w = std::to_string(i % kClientsBenchWrappers);
    out += "  def call_" + n + "(id)\n";
    out += "    fetch_" + w + "(id, \"/orders/#{id}/items" + n + "\")\n";
    out += "    fetch_" + w + "(id, path_for(id), timeout: 5)\n";
    out += "    client.get(PATH_" + std::to_string(i % 50) + ")\n";
    out += "    conn.post(\"/orders/" + n + "\", body)\n";
    out += "    total = items.map { |x| x * 2 }.sum\n";
    out += "    log(\"done #{total}\")\n";
    out += "  end\n\n";
    lines += 9;
  }
  out += "end\n";
  return out;
}

void BM_ClientScansOfOneFile(benchmark::State& state) {
  static const std::string src = clientsBenchFile();
  size_t facts = 0;
  for (auto _ : state) {
    rubyClientScan clients = extractRubyHTTPClientFactsCounted(src, "app/clients/orders_client.rb");
    rubyConstScan consts = scanRubyClientConstants(src, "app/clients/orders_client.rb");
    facts = clients.facts.size();
    benchmark::DoNotOptimize(consts);
  }
  state.counters["facts"] = static_cast<double>(facts);
  state.counters["lines"] = static_cast<double>(std::count(src.begin(), src.end(), '\n'));
}
BENCHMARK(BM_ClientScansOfOneFile)->Unit(benchmark::kMillisecond);

// The declarations walk alone (parse, declarations, calls, metrics): the
// part of Extract that is no client scan.
void BM_DeclarationsOfOneFile(benchmark::State& state) {
  static const std::string src = clientsBenchFile();
  for (auto _ : state) benchmark::DoNotOptimize(extractFileAST(src, "app/clients/orders_client.rb", false, true));
}
BENCHMARK(BM_DeclarationsOfOneFile)->Unit(benchmark::kMillisecond);

void BM_ExtractClientFile(benchmark::State& state) {
  static const std::string root = [] {
    std::string dir = clientsBenchScratchBase() + "/repo";
    std::filesystem::create_directories(dir + "/app/clients");
    std::ofstream(dir + "/app/clients/orders_client.rb", std::ios::binary) << clientsBenchFile();
    return dir;
  }();
  const std::vector<std::string> files = {"app/clients/orders_client.rb"};
  RubyExtractor rb;
  size_t facts = 0;
  for (auto _ : state) {
    auto out = rb.Extract(base::Context(), root, files);
    facts = out.ok() ? out->size() : 0;
  }
  state.counters["facts"] = static_cast<double>(facts);
}
BENCHMARK(BM_ExtractClientFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::rubyextractor

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(tarvo::rubyextractor::clientsBenchScratchBase());
  return 0;
}
