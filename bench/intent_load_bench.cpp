// Loading a repository's intent from disk, against the parsers underneath:
// a temporary repository declares 1,000 rules and 300 components, spread
// over tarvo-intent.yaml, 8 YAML and 4 Ruby constraints files, and 3 recipe
// instances (one of them of a repository recipe). Measured: the whole load,
// the load with the compilation into intent facts, the compilation alone,
// yaml-cpp's own parsing of every YAML text the load reads (the built-in
// recipes included), and the Ruby surface against a bare tree-sitter parse
// of the same .rb files. Run on one core:
//   taskset -c 2 build/bench/tarvo_intent_load_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "bench/intent_corpus.h"
#include "internal/base/heap.h"
#include "internal/grammars/grammars.h"
#include "internal/intent/intent.h"
#include "internal/intent/rubysurface.h"

namespace tarvo::intent {
namespace {

constexpr int kYamlComponents = 240;  // the other 60 are Ruby parts
constexpr int kYamlRules = 800;       // the other 200 are Ruby laws
constexpr int kIntentFileComponents = 40;
constexpr int kIntentFileRules = 100;
constexpr int kYamlFiles = 8;
// Four files of 15 parts and 50 laws give the 60 parts and 200 laws counted on above; the numbers
// have to change together.
constexpr int kRubyFiles = 4;
constexpr int kRubyParts = 15;
constexpr int kRubyLaws = 50;

// The corpus split into its top-level header and its component and rule
// entries, each entry a run of lines starting with "  - ".
struct CorpusParts {
  std::string header;
  std::vector<std::string> components;
  std::vector<std::string> rules;
};

// Cuts in front of each line that opens with two spaces and a dash. The newline stays with the
// entry before it, so joining the entries gives the section back byte for byte. List items inside
// an entry are indented by six spaces and do not match, and an empty section yields no entries.
std::vector<std::string> splitEntries(std::string_view section) {
  std::vector<std::string> entries;
  size_t at = 0;
  while (at < section.size()) {
    size_t next = section.find("\n  - ", at);
    next = next == std::string_view::npos ? section.size() : next + 1;
    entries.emplace_back(section.substr(at, next - at));
    at = next;
  }
  return entries;
}

// Finds both headings by the newline before them, so an indented key cannot match, and adds 1 to
// point at the heading itself. The text must hold both, components first and rules last: each body
// runs from the end of its heading to the next heading or the end of the text.
CorpusParts splitCorpus(const std::string& yaml) {
  const size_t components = yaml.find("\ncomponents:\n") + 1;
  const size_t rules = yaml.find("\nrules:\n") + 1;
  const size_t components_body = components + std::string_view("components:\n").size();
  const size_t rules_body = rules + std::string_view("rules:\n").size();
  CorpusParts parts;
  parts.header = yaml.substr(0, components);
  parts.components = splitEntries(std::string_view(yaml).substr(components_body, rules - components_body));
  parts.rules = splitEntries(std::string_view(yaml).substr(rules_body));
  return parts;
}

std::string yamlSections(const std::vector<std::string>& components, size_t c_from, size_t c_to,
                         const std::vector<std::string>& rules, size_t r_from, size_t r_to) {
  std::string out = "components:\n";
  for (size_t i = c_from; i < c_to; ++i) out += components[i];
  out += "rules:\n";
  for (size_t i = r_from; i < r_to; ++i) out += rules[i];
  return out;
}

// One law of a Ruby file over its own parts, cycling through ten verbs.
std::string rubyLaw(int file, int law) {
  // Part numbers wrap at 15, so each law names parts that its own file declares: law 14 uses parts
  // 14, 0 and 1.
  auto part = [file](int i) { return fmt::format("rb{}_p{:02}", file, i % kRubyParts); };
  const std::string subject = part(law);
  const std::string other = part(law + 1);
  const std::string third = part(law + 2);
  std::string body;
  switch (law % 10) {
    case 0: body = fmt::format("{}.must_not_call {}", subject, other); break;
    case 1: body = fmt::format("{}.may_only_call {}, {}", subject, other, third); break;
    case 2: body = fmt::format("{}.must_not_reach :{}", subject, other); break;
    case 3: body = fmt::format("{}.stays_inside except: [:{}]", subject, other); break;
    case 4: body = fmt::format("{}.at_most {}", subject, 20 + law); break;
    case 5: body = fmt::format("{}.must_be_empty", subject); break;
    case 6: body = fmt::format("{}.must_define :call", subject); break;
    case 7: body = fmt::format("{}.must_not_cycle_with {}, {}", subject, other, third); break;
    case 8: body = fmt::format("{}.is_reached_only_by {}, {}", subject, other, third); break;
    default: body = fmt::format("{}.must_follow {}, {}", subject, other, third); break;
  }
  std::string extra;
  // A law never gets both lines: the first needs an odd number, the second an even one. The 4 in
  // the growth test is the at_most case of the switch, so the two have to move together.
  if (law % 4 == 1) extra += "    mode :advisory\n";
  if (law % 10 == 4) extra += "    growth 2\n";  // cap only
  return fmt::format("  law \"File {} law {:03} keeps part {} in its place\" do\n    {}\n{}  end\n", file, law,
                     law % kRubyParts, body, extra);
}

// The file number in each part name keeps the names apart across the four files; parts 0 to 14 are
// declared ahead of the laws that use them.
std::string rubyFile(int file) {
  std::string out = fmt::format("# Generated architecture {}.\narchitecture do\n", file);
  for (int i = 0; i < kRubyParts; ++i) {
    out += fmt::format("  part :rb{}_p{:02}, files: \"lib/rb{}/p{:02}/**\"\n", file, i, file, i);
  }
  for (int law = 0; law < kRubyLaws; ++law) out += rubyLaw(file, law);
  out += "end\n";
  return out;
}

// One whole use_recipe section for each of the first three constraints files. The third refers to
// the recipe below by its name and binds the role declared there, so the two texts have to agree.
constexpr std::string_view kRecipeUses[] = {
    "use_recipe:\n  - recipe: supply-chain\n    as: deps\n",
    "use_recipe:\n  - recipe: layered\n    as: tiers\n    bind:\n"
    "      presentation: {match: [src/web/**]}\n      application: {match: [src/app/**]}\n"
    "      domain: {match: [src/domain/**]}\n      infrastructure: {match: ['src\\infra\\**']}\n",
    "use_recipe:\n  - recipe: house-style\n    as: house\n    bind:\n      code: {match: [src/**]}\n",
};

constexpr std::string_view kHouseRecipe =
    "recipe: house-style\nroles:\n  - name: code\nrules:\n"
    "  - id: no-helpers\n    forbid_name: code\n    pattern: \"*Helper\"\n    because: Name the thing it helps with.\n"
    "  - id: thin-code\n    cap: code\n    max_members: 400\n    because: Split before it sprawls.\n";

// The repository on disk, written once and removed at exit.
class LoadCorpus {
 public:
  // Writes the files and keeps each text in memory as well, so the parser benchmarks run without
  // touching the disk while the load benchmarks read the files.
  LoadCorpus() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-load-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the finished
    // path is copied afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    const CorpusParts parts = splitCorpus(bench::IntentCorpusYaml(kYamlComponents, kYamlRules));
    // The header goes into this file alone, so the layers and dependencies are declared once.
    writeYaml("tarvo-intent.yaml", parts.header + yamlSections(parts.components, 0, kIntentFileComponents,
                                                               parts.rules, 0, kIntentFileRules));
    // 200 components left over 8 files make 25 each; should the division leave a remainder, the
    // last file takes it, since its range runs to the end.
    const size_t components_per_file = (parts.components.size() - kIntentFileComponents) / kYamlFiles;
    const size_t rules_left = parts.rules.size() - kIntentFileRules;
    for (int f = 0; f < kYamlFiles; ++f) {
      const size_t c_from = kIntentFileComponents + f * components_per_file;
      const size_t c_to = f + 1 == kYamlFiles ? parts.components.size() : c_from + components_per_file;
      // Multiplying before dividing spreads the 700 rules evenly: the files get 87 or 88 each,
      // every range starts where the one before ended, and the last ends at 800.
      const size_t r_from = kIntentFileRules + rules_left * f / kYamlFiles;
      const size_t r_to = kIntentFileRules + rules_left * (f + 1) / kYamlFiles;
      std::string text = yamlSections(parts.components, c_from, c_to, parts.rules, r_from, r_to);
      if (f < 3) text += kRecipeUses[f];
      writeYaml(fmt::format("tarvo/constraints/part-{}.yaml", f), text);
    }
    for (int f = 0; f < kRubyFiles; ++f) {
      ruby_.push_back({fmt::format("tarvo/constraints/arch-{}.rb", f), rubyFile(f)});
      write(ruby_.back().first, ruby_.back().second);
    }
    writeYaml("tarvo/recipes/house-style.yaml", std::string(kHouseRecipe));
    // The loader parses every built-in recipe as well.
    for (const auto& entry : std::filesystem::directory_iterator(TARVO_BUILTIN_RECIPES_DIR)) {
      std::ifstream in(entry.path(), std::ios::binary);
      // These texts are only kept for measuring; nothing of them is written to the temporary
      // repository.
      yaml_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ~LoadCorpus() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& root() const { return root_; }
  const std::vector<std::string>& yaml() const { return yaml_; }
  const std::vector<std::pair<std::string, std::string>>& ruby() const { return ruby_; }
  // Counts the built-in recipes too, since they are in yaml_, so the sum covers more than the
  // files written here.
  size_t bytes() const {
    size_t n = 0;
    for (const std::string& t : yaml_) n += t.size();
    for (const auto& [path, text] : ruby_) n += text.size();
    return n;
  }

 private:
  void write(const std::string& rel, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Every YAML file of the repository goes through here, so that the copy parsed in memory matches
  // the one on disk.
  void writeYaml(const std::string& rel, const std::string& text) {
    write(rel, text);
    yaml_.push_back(text);
  }

  std::string root_;
  std::vector<std::string> yaml_;
  std::vector<std::pair<std::string, std::string>> ruby_;
};

// Built on the first call and kept until exit, when its destructor removes the directory.
const LoadCorpus& Corpus() {
  static const LoadCorpus corpus;
  return corpus;
}

// The loaded declaration, or the load's error for SkipWithError.
std::optional<Declaration> LoadedOrSkip(benchmark::State& state) {
  // There are two layers: the load can fail, or succeed and find no declaration. Both mark the run
  // as skipped and return an empty optional, which the caller must test before using the value.
  auto loaded = LoadRepoFile(Corpus().root());
  if (!loaded.ok()) {
    state.SkipWithError(loaded.error().message().c_str());
    return std::nullopt;
  }
  if (!loaded->has_value()) state.SkipWithError("the corpus declares nothing");
  return std::move(*loaded);
}

void SetDeclarationCounters(benchmark::State& state, const Declaration& d) {
  state.counters["components"] = static_cast<double>(d.components.size());
  state.counters["rules"] = static_cast<double>(d.rules.size());
}

void BM_LoadRepoFile(benchmark::State& state) {
  // Lives outside the loop so the counters can read the final result. Each assignment also frees
  // the declaration of the round before, so that cost is part of the time measured.
  std::optional<Declaration> last;
  for (auto _ : state) {
    last = LoadedOrSkip(state);
    if (!last) return;
    benchmark::DoNotOptimize(last);
  }
  SetDeclarationCounters(state, *last);
}
BENCHMARK(BM_LoadRepoFile)->Unit(benchmark::kMillisecond);

// What every snapshot run of a repository that declares nothing pays: the
// stats of the three places and the built-in recipes parsed once more.
void BM_LoadRepoFileNothingDeclared(benchmark::State& state) {
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "tarvo-intent-bench-empty";
  std::filesystem::create_directories(empty);
  for (auto _ : state) {
    auto loaded = LoadRepoFile(empty.string());
    if (!loaded.ok() || loaded->has_value()) {
      state.SkipWithError("an empty repository should declare nothing");
      // Leaves the loop instead of returning, so the directory is still removed.
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  std::filesystem::remove_all(empty);
}
BENCHMARK(BM_LoadRepoFileNothingDeclared)->Unit(benchmark::kMillisecond);

void BM_LoadRepoFileAndCompileFacts(benchmark::State& state) {
  size_t facts = 0;
  for (auto _ : state) {
    // Loaded anew each round, so the time holds the load, the compilation and the freeing of both
    // results.
    std::optional<Declaration> d = LoadedOrSkip(state);
    if (!d) return;
    auto compiled = CompileFacts(&*d);
    facts = compiled.size();
    benchmark::DoNotOptimize(compiled);
  }
  state.counters["facts"] = static_cast<double>(facts);
}
BENCHMARK(BM_LoadRepoFileAndCompileFacts)->Unit(benchmark::kMillisecond);

void BM_CompileFacts(benchmark::State& state) {
  // One load ahead of the timed loop; every round then compiles this same declaration.
  std::optional<Declaration> d = LoadedOrSkip(state);
  if (!d) return;
  size_t facts = 0;
  for (auto _ : state) {
    auto compiled = CompileFacts(&*d);
    facts = compiled.size();
    benchmark::DoNotOptimize(compiled);
  }
  SetDeclarationCounters(state, *d);
  state.counters["facts"] = static_cast<double>(facts);
}
BENCHMARK(BM_CompileFacts)->Unit(benchmark::kMillisecond);

// yaml-cpp alone over every YAML text the load decodes: the repository's
// files and the built-in recipes.
void BM_YamlCppParse(benchmark::State& state) {
  size_t bytes = 0;
  for (const std::string& text : Corpus().yaml()) bytes += text.size();
  for (auto _ : state) {
    for (const std::string& text : Corpus().yaml()) {
      YAML::Node root = YAML::Load(text);
      benchmark::DoNotOptimize(root);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_YamlCppParse)->Unit(benchmark::kMillisecond);

void BM_RubySurface(benchmark::State& state) {
  size_t bytes = 0;
  for (const auto& [path, text] : Corpus().ruby()) bytes += text.size();
  size_t rules = 0;
  for (auto _ : state) {
    // Reset for each round, so the counter reports one pass over the four files and not a sum that
    // grows with the iterations.
    rules = 0;
    for (const auto& [path, text] : Corpus().ruby()) {
      RubySurface surface = ParseRubySurface(text, path);
      if (!surface.problems.empty()) {
        state.SkipWithError(surface.problems.front().c_str());
        return;
      }
      rules += surface.file.rules.size();
      benchmark::DoNotOptimize(surface);
    }
  }
  state.counters["rules"] = static_cast<double>(rules);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RubySurface)->Unit(benchmark::kMillisecond);

// What the surface costs at least: a parser made, the file parsed and
// everything freed, as the surface does once per file.
void BM_TreeSitterRubyParse(benchmark::State& state) {
  // The same texts as in BM_RubySurface, so the two byte rates compare directly.
  size_t bytes = 0;
  for (const auto& [path, text] : Corpus().ruby()) bytes += text.size();
  for (auto _ : state) {
    for (const auto& [path, text] : Corpus().ruby()) {
      TSParser* parser = ts_parser_new();
      ts_parser_set_language(parser, grammars::ruby());
      // No earlier tree is passed, so the whole text is parsed afresh each time; the language has
      // to be set before this call.
      TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
      ts_parser_delete(parser);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TreeSitterRubyParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvo::intent

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  // This first use of Corpus() writes the repository before any benchmark starts, so no timing
  // includes it. Returning from main, with 1 as well, leads to the destructor that removes it.
  std::printf("repository: %s, %zu bytes of declarations\n", tarvo::intent::Corpus().root().c_str(),
              tarvo::intent::Corpus().bytes());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
