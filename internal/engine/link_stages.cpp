// The stages that bring in facts no extractor made: the external fact
// providers, the binders before and after linking, and the links between the
// repositories of a union.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/stage_helpers.h"
#include "internal/engine/walk.h"
#include "internal/factpath/factpath.h"
#include "internal/linkers/crossrepo/crossrepo.h"
#include "internal/linkers/vocab/vocab.h"
#include "internal/parallel/map_files.h"
#include "internal/pathglob/pathglob.h"

namespace tarvo::engine {
namespace {

// Extends the engine's store after extraction. RunProviders gives the providers two predicates,
// one over the kind and name pairs the run already has and one over ignored paths, then adds their
// facts and lets two link passes annotate the extracted ones. RunBinders hands the store to the
// binders of one stage, and LinkCrossRepo replaces its own earlier facts with newly computed
// links. The predicates and the source reader hold their state through shared pointers, so they
// outlive the calls that made them.
struct TransparentHash {
  using is_transparent = void;
  // The standard gives a string and a view of the same characters equal hashes, so a lookup by
  // view finds a stored string key without building a temporary string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// The reader answers from memory after the first request for a file, success or failure. Nothing
// locks its two containers, so one reader and its copies must not be called from several threads
// at once.
crossrepo::SourceReader SourceReaderFor(std::map<std::string, std::string> repo_paths) {
  struct State {
    std::map<std::string, std::string> roots;
    std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> contents;
    std::unordered_set<std::string, TransparentHash, std::equal_to<>> failed;
  };
  auto state = std::make_shared<State>();
  state->roots = std::move(repo_paths);
  return [state](const facts::Fact& fact) -> std::pair<std::string, bool> {
    const std::string_view file = fact.file;
    if (file.empty() || fact.repo.empty()) return {"", false};
    // The key is the file alone and is looked up before the repository's root, so two facts with
    // the same file get the same answer whatever their labels.
    if (auto it = state->contents.find(file); it != state->contents.end()) return {it->second, true};
    if (state->failed.contains(file)) return {"", false};
    if (auto root = state->roots.find(std::string(fact.repo.view())); root != state->roots.end()) {
      std::string_view rest = file;
      // With label api, api/src/x.py becomes src/x.py, while src/x.py is read as it stands.
      const std::string prefix = fact.repo.str() + "/";
      if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
      // The file comes from analysed input: it is read only when it stays
      // inside the repository root.
      if (auto bytes = factpath::ReadInRoot(root->second, rest); bytes.ok()) {
        auto [pos, _] = state->contents.emplace(std::string(file), std::move(*bytes));
        return {pos->second, true};
      }
    }
    // An unknown label ends here as well as a failed read; either way this reader does not try the
    // file again.
    state->failed.emplace(file);
    return {"", false};
  };
}

std::function<bool(std::string_view, std::string_view)> TakenBy(const facts::FactList& facts,
                                                                 size_t start) {
  auto ids = std::make_shared<std::unordered_set<std::string, TransparentHash, std::equal_to<>>>();
  // With 3 facts and a start of 5 the unsigned subtraction would wrap to a huge reservation; the
  // loop below then runs zero times and nothing counts as taken.
  if (start < facts.size()) ids->reserve(facts.size() - start);
  for (size_t i = start; i < facts.size(); ++i) ids->insert(base::pair_key(facts[i].kind, facts[i].name));
  return [ids](std::string_view kind, std::string_view name) {
    return ids->contains(base::pair_key(kind, name));
  };
}

std::function<bool(std::string_view)> IgnoredBy(const std::vector<std::string>& ignore, std::string root) {
  auto globs = std::make_shared<const pathglob::Set>(pathglob::Compile(ignore));
  auto exemption = std::make_shared<OutputDirExemption>(std::move(root), ignore);
  return [globs, exemption](std::string_view path) {
    const auto glob = globs->Match(path);
    return glob.has_value() && !exemption->Exempt(path, *glob, false);
  };
}

// pre_count is the store index where this run's extracted facts begin; facts before it are left
// out of the taken check and the overlap join.
std::vector<facts::ProviderRecord> Engine::RunProviders(const base::Context& ctx, std::string_view root,
                                                        size_t pre_count, providers::Input input) {
  if (cfg_->providers.empty()) return {};

  const facts::FactList all = store_->FactsRef();
  input.providers = cfg_->providers;
  input.repo_path = std::string(root);
  input.taken = TakenBy(all, pre_count);
  input.ignored = IgnoredBy(cfg_->ignore, std::string(root));
  if (!cfg_->RunsProviderCommands()) {
    input.commands_withheld = config::ProviderCommandWithheldReason();
    input.repository_code_withheld = config::ProviderCommandLeave();
  }

  providers::Output out = providers::RunWith(ctx, input);

  // Only a provider that ran records the commit its facts describe; git is
  // asked before the join is timed.
  const bool any_ran =
      std::any_of(out.records.begin(), out.records.end(), [](const facts::ProviderRecord& r) { return !r.skipped; });
  const auto git = any_ran ? GitState(std::string(root), cfg_->output.dir) : std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  const std::span<const facts::Fact> extracted(all.begin() + std::min(pre_count, all.size()), all.end());
  providers::Account(out.records, out.facts, extracted, git ? &*git : nullptr);
  base::logf("[providers] overlap join over {} provider fact(s) took {}", out.facts.size(),
             base::format_duration(RoundToMillis(std::chrono::steady_clock::now() - start)));

  // The link passes get nothing but the store and pre_count, so the provider facts must be in it
  // before they run.
  store_->Add(std::move(out.facts));
  if (const int64_t n = providers::LinkRuntimeObservations(*store_, pre_count); n > 0) {
    base::logf("[providers] runtime observations annotated {} extracted route fact(s)", n);
  }
  if (const int64_t n = providers::LinkDeclaredContracts(*store_, pre_count); n > 0) {
    base::logf("[providers] declared contracts typed {} extracted symbol fact(s)", n);
  }
  return std::move(out.records);
}

void Engine::RunBinders(const base::Context& ctx, plugin::BindStage stage) {
  for (const auto& binder : binders_.Stage(stage)) {
    // An error is logged and the next binder still runs; what the failed one already changed in
    // the store is not undone here.
    if (auto st = binder->Bind(ctx, *store_); !st.ok()) {
      base::logf("[engine] binder {} ({}) error: {}", binder->Name(), stage, st.error());
    }
  }
}

void Engine::LinkCrossRepo(const RepoPathMap& repo_paths) {
  // The previous link step's output goes first, so links never pile up and
  // a store that is down to one repository keeps none.
  const auto synthetic = [](const facts::Fact& f) { return f.PropString("synthetic") == "crossrepo"; };
  // The list lives only inside the lambda, so it is gone before RemoveWhere changes the store.
  const bool any_links = [&] {
    const facts::FactList all = store_->FactsRef();
    return parallel::AnyOf(all.size(), 4096, [&](size_t i) { return synthetic(all[i]); });
  }();
  if (any_links) store_->RemoveWhere(synthetic);
  if (store_->RepoLabels().size() < 2) return;

  auto vocabulary = cfg_->LinkingVocab();
  if (!vocabulary.ok()) {
    base::logf("[engine] invalid linking vocabulary, using defaults: {}", vocabulary.error());
    vocabulary = vocab::Default();
  }
  const std::vector<facts::Fact> all = store_->All();
  crossrepo::SourceReader reader;
  if (!repo_paths.empty()) reader = SourceReaderFor(repo_paths);
  // Borrowed pointers: signals_ has to keep the signals alive until ComputeLinks returns.
  std::vector<plugin::CrossRepoSignal*> signals;
  for (const auto& s : signals_.All()) signals.push_back(s.get());

  std::vector<facts::Fact> links = crossrepo::ComputeLinks(all, reader, signals, *vocabulary);
  if (links.empty()) return;
  // Counted before the links are moved into the store; links of other kinds are added but not
  // counted.
  int64_t services = 0, dependencies = 0;
  for (const auto& f : links) {
    if (f.kind == "service") ++services;
    if (f.kind == "dependency") ++dependencies;
  }
  store_->Add(std::move(links));
  base::logf("[engine] cross-repo links: {} service nodes, {} dependency edges", services, dependencies);
}

}  // namespace tarvo::engine
