// The Ruby extractor against tree-sitter alone, over a corpus of Ruby code
// from pinned Debian packages (scripts/bench-corpus ruby lays it out).
//
//   tarvo_ruby_bench CORPUS [--tarvo BIN] [--repeat N]
//
// Measures, each in a child process of its own so that each peak memory is
// its own:
//   parse     read every Ruby source file (the files Extract parses: by
//             name, or extension-less with a Ruby shebang line) and parse it
//             with the Ruby grammar on all cores;
//   extract   the extractor's whole Extract over the walked files;
//   generate  (with --tarvo) a full `tarvo --generate CORPUS`, cold: the
//             output directory is removed first, HOME is a scratch folder.
// Prints wall time (best of N), processor time and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tree_sitter/api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "bench/child_run.h"

namespace {

using tarvo::bench::ChildRun;
using tarvo::bench::RunChild;

using namespace tarvo;
using Clock = std::chrono::steady_clock;

struct Counted {
  size_t files = 0;
  size_t bytes = 0;
  size_t facts = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> RubyFiles(const std::string& root, const std::vector<std::string>& walked) {
  std::vector<std::string> out;
  for (const std::string& f : walked) {
    if (rubyextractor::isRubySourceFile(root, f)) out.push_back(f);
  }
  return out;
}

Counted Parse(const std::string& root, const std::vector<std::string>& files) {
  struct One {
    size_t bytes = 0;
    bool parsed = false;
  };
  auto results = parallel::MapFiles(base::Context(), files, [&](const std::string& file) {
    One one;
    auto src = factpath::ReadInRoot(root, file);
    if (!src) return one;
    one.bytes = src->size();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, rubyextractor::rubyLanguage());
    TSTree* tree = ts_parser_parse_string(parser, nullptr, src->data(), static_cast<uint32_t>(src->size()));
    one.parsed = tree != nullptr;
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return one;
  });
  Counted c;
  for (const One& one : results) {
    c.files += one.parsed;
    c.bytes += one.bytes;
  }
  return c;
}

Counted Extract(const std::string& root, const std::vector<std::string>& walked) {
  rubyextractor::RubyExtractor rb;
  auto facts = rb.Extract(base::Context(), root, walked);
  Counted c;
  c.facts = facts.ok() ? facts->size() : 0;
  return c;
}

// The child side: one measurement, its figures on standard output. The
// walk and the choice of files are outside the timed part, as the engine
// walks once for every extractor.
int Measure(const std::string& mode, const std::string& root) {
  const std::vector<std::string> walked = detectnames::Walk(root);
  if (mode == "parse") {
    const std::vector<std::string> files = RubyFiles(root, walked);
    const auto start = Clock::now();
    Counted c = Parse(root, files);
    std::printf("%.3f %zu %zu %zu\n", Seconds(Clock::now() - start), c.files, c.bytes, c.facts);
    return 0;
  }
  const auto start = Clock::now();
  Counted c = Extract(root, walked);
  std::printf("%.3f %zu %zu %zu\n", Seconds(Clock::now() - start), c.files, c.bytes, c.facts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--measure") return Measure(args[1], args[2]);
  if (args.empty()) {
    std::fprintf(stderr, "usage: tarvo_ruby_bench CORPUS [--tarvo BIN] [--repeat N]\n");
    return 2;
  }
  const std::string root = std::filesystem::absolute(args[0]).string();
  std::string tarvo;
  int repeat = 3;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--tarvo") tarvo = std::filesystem::absolute(args[i + 1]).string();
    if (args[i] == "--repeat") repeat = std::max(1, std::atoi(args[i + 1].c_str()));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("corpus %s, %u cores, best of %d\n", root.c_str(), static_cast<unsigned>(parallel::Parallelism()),
              repeat);

  // The measurements take turns, round by round, so that a machine whose
  // speed drifts slows each of them alike and the ratios stay fair.
  const std::string home =
      std::filesystem::temp_directory_path() / ("tarvo-ruby-bench-" + std::to_string(::getpid()));
  const std::vector<std::string> generate = {tarvo, "--generate", root};
  const std::vector<std::string> env = {"HOME=" + home, "TARVO_NO_UPDATE_CHECK=1"};
  ChildRun parse, extract, cold;
  double parse_inner = 0, extract_inner = 0;
  Counted parsed, extracted;
  auto keep = [](ChildRun run, ChildRun& best, double& best_inner, Counted& counted) {
    double inner = 0;
    Counted c;
    std::sscanf(run.out.c_str(), "%lf %zu %zu %zu", &inner, &c.files, &c.bytes, &c.facts);
    if (best.out.empty() || inner < best_inner) {
      best = std::move(run);
      best_inner = inner;
      counted = c;
    }
  };
  for (int i = 0; i < repeat; ++i) {
    keep(RunChild({self, "--measure", "parse", root}), parse, parse_inner, parsed);
    keep(RunChild({self, "--measure", "extract", root}), extract, extract_inner, extracted);
    if (tarvo.empty()) continue;
    std::filesystem::remove_all(root + "/.tarvo");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ChildRun run = RunChild(generate, env);
    if (i == 0 || run.wall < cold.wall) cold = std::move(run);
  }
  std::filesystem::remove_all(home);

  const double ratio_base = parse_inner > 0 ? parse_inner : 1;
  std::printf("parse     %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu files, %.1f MiB parsed\n", parse_inner,
              parse.cpu, parse.max_rss_kib / 1024, parsed.files, static_cast<double>(parsed.bytes) / (1 << 20));
  std::printf("extract   %7.3f s wall (%7.2f s cpu), peak %5ld MiB: %zu facts, %.2fx parse\n", extract_inner,
              extract.cpu, extract.max_rss_kib / 1024, extracted.facts, extract_inner / ratio_base);
  if (!tarvo.empty()) {
    std::printf("generate  %7.3f s wall (%7.2f s cpu), peak %5ld MiB: exit %d, %.2fx parse\n", cold.wall, cold.cpu,
                cold.max_rss_kib / 1024, WIFEXITED(cold.status) ? WEXITSTATUS(cold.status) : -1,
                cold.wall / ratio_base);
  }
  return 0;
}
