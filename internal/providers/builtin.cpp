#include "internal/providers/builtin.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/providers/builtin_index.h"
#include "internal/providers/rubydex/binding.h"
#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/download.h"
#include "internal/providers/rubydex/fetch_command.h"

namespace tarvo::providers {

namespace {

// What a built-in provider's run function hands back. A non-empty skip
// means it did not run and nothing else counts.
struct builtInRun {
  std::vector<facts::Fact> facts;
  std::string version;
  facts::ProviderCensus census;
  std::string skip;
};

using runFunction = builtInRun (*)(const base::Context& ctx, const Input& input);

// Indexes the repository with the Rubydex library from the user cache,
// loaded afresh for every run the index cache does not answer.
builtInRun runRubydex(const base::Context& ctx, const Input& input) {
  builtInRun out;
  const rubydex::Installation lib = rubydex::Installed();
  if (!lib.installed) {
    out.skip = fmt::format("the Rubydex library is not installed at {}; run `{}`", lib.path, rubydex::kFetchCommand);
    return out;
  }
  auto opened = rubydex::Open(lib.path);
  if (!opened.ok()) {
    out.skip = opened.error().message();
    return out;
  }
  rubydex::Collected collected = rubydex::Collect(ctx, *opened, input.repo_path, input.ignored,
                                                  {.run_bundler = input.repository_code_withheld.empty()});
  if (!collected.skip.empty()) {
    out.skip = std::move(collected.skip);
    return out;
  }
  out.facts = std::move(collected.facts);
  out.version = std::string(rubydex::kLibraryVersion);
  out.census = std::move(collected.census);
  return out;
}

// The built-in providers by name; the names are providerspec's list.
const std::map<std::string, runFunction, std::less<>>& builtIns() {
  static const std::map<std::string, runFunction, std::less<>> table{{"rubydex", runRubydex}};
  return table;
}

}  // namespace

outcome runBuiltIn(const base::Context& ctx, const providerspec::Spec& spec, const Input& input) {
  outcome out;
  out.record.name = spec.name;
  const auto run = builtIns().find(spec.name);
  if (run == builtIns().end()) {
    skip(out.record, fmt::format("no command and no built-in provider named {} (built-ins: [{}])",
                                 base::quote(spec.name), fmt::join(providerspec::BuiltinNames(), " ")));
    return out;
  }
  if (spec.name == "rubydex" && !input.repository_code_withheld.empty() && rubydex::HasGemfile(input.repo_path)) {
    // Said whether the index is computed or served: either way it holds
    // only the gems Gemfile.lock pins.
    base::logf(
        "[providers] rubydex: bundle not run: Bundler evaluates the repository's Gemfile, and the configuration was "
        "found in the repository; the gems are taken from Gemfile.lock where GEM_HOME or GEM_PATH holds them; to "
        "run it, {}",
        input.repository_code_withheld);
  }
  const bool indexed = spec.name == "rubydex" && input.cache != nullptr;
  if (indexed) {
    // A cached index was stored after the checks, the stamps and the order.
    if (auto served = serveRubydexIndex(spec, input, out.record)) {
      out.accepted = std::move(*served);
      return out;
    }
  }
  builtInRun result = run->second(ctx, input);
  if (!result.skip.empty()) {
    skip(out.record, std::move(result.skip));
    return out;
  }
  if (!gateBuiltInOutput(spec, result.version, result.census, result.facts, out.record)) return out;
  if (indexed) recordRubydexIndex(result.facts, result.census, input, out.record);
  out.accepted = std::move(result.facts);
  return out;
}

}  // namespace tarvo::providers
