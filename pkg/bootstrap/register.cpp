#include "pkg/bootstrap/register.h"

#include <utility>

#include "internal/base/log.h"
#include "internal/engine/census.h"

namespace tarvo::bootstrap {

HistoryRecorder NewHistoryRecorder(const HistoryOptions&) {
  return [](const HistoryEntry&) {};
}

std::optional<HistoryOptions> HistoryOptionsFor(const config::Config& cfg) {
  if (!cfg.HistoryEnabled()) return std::nullopt;
  HistoryOptions o;
  o.dir = cfg.history.dir;
  o.blobs = cfg.history.blobs.value_or(true);
  o.working_keep = cfg.history.working_keep;
  o.revision_keep = cfg.history.revision_keep;
  o.blob_keep = cfg.history.blob_keep;
  return o;
}

void RecordHistory(engine::Engine& e, const config::Config& cfg) { RecordHistoryWith(e, cfg, NewHistoryRecorder); }

void RecordHistoryWith(engine::Engine& e, const config::Config& cfg, const HistoryRecorderMaker& make) {
  const std::optional<HistoryOptions> options = HistoryOptionsFor(cfg);
  if (!options) return;
  e.SetSnapshotRecorder([recorder = make(*options)](const engine::SnapshotRecord& rec) {
    HistoryEntry entry{rec.repo_path, rec.meta, rec.snapshot, rec.facts_path, rec.previous_dir, rec.parents, {}};
    entry.repos = [states = rec.repos] {
      std::vector<HistoryRepoRef> refs;
      if (!states) return refs;
      for (const engine::RepoState& s : states()) refs.push_back({s.label, s.commit, s.dirty});
      return refs;
    };
    recorder(entry);
  });
}

vocab::Set LinkingVocabulary(const config::Config& cfg) {
  auto set = cfg.LinkingVocab();
  if (set) return std::move(*set);
  base::logf("[bootstrap] invalid linking vocabulary, using defaults: {}", set.error());
  return vocab::Default();
}

int64_t ContextTokenBudget(const config::Config& cfg) {
  return cfg.output.max_context_tokens >= 1 ? cfg.output.max_context_tokens : 16000;
}

// Registration order is run order. Each slot names the plug-in that takes
// it; a slot is filled by one line once its plug-in exists.
void RegisterOSSPlugins(engine::Engine& e, const config::Config& cfg) {
  RecordHistory(e, cfg);

  // Extractors. All but "typescript" are stateless, so one shared value
  // serves every engine; "typescript" holds the configured client
  // specifications and is a new value per engine.
  //   1 "cpp"         2 "asyncapi"    3 "dotnet"      4 "go"
  //   5 "manifests"   6 "mdintent"    7 "grpc"        8 "hcl"
  //   9 "ansible"    10 "java"       11 "kotlin"     12 "openapi"
  //  13 "php"        14 "python"     15 "typescript" 16 "swift"
  //  17 "ruby"       18 "rust"       19 "scala"      20 "dart"

  // One vocabulary value, shared by every linking plug-in below that takes it.
  [[maybe_unused]] const vocab::Set vocabulary = LinkingVocabulary(cfg);

  // Binders (stage):
  //   1 "client-seam" (pre-link)        2 "grpc-client-fqn" (pre-link)
  //   3 "ember-resolver" (post-link)    4 "grpc-impl" (post-link; its gRPC server-base list)
  //   5 "http-handler" (post-link)      6 "mixin-owner" (post-link)
  //   7 "framework-roots" (post-link)   8 "module-edges" (post-link)
  //   9 "stimulus-resolver" (post-link) 10 "vendored-specs" (pre-link)
  //  11 "messaging-contract" (post-link)
  //  12 "unmatched-routes" (post-link; a route matcher over the vocabulary)
  //  13 "import-aliases" (post-link; an index binder)

  // Cross-repository signals (phase):
  //   1 "http" (directional; a second route matcher over the vocabulary)
  //   2 "import" (directional)   3 "kafka" (directional; the vocabulary)
  //   4 "graphql" (directional)  5 "shared-code" (symmetric; the vocabulary)

  // Explainers, all stateless:
  //   1 "cycles"              2 "layers"             3 "crossrepo"
  //   4 "coverage"            5 "unused-routes"      6 "domain"
  //   7 "query-loops"         8 "dead-methods"       9 "entry-points"
  //  10 "messaging-coverage" 11 "god-class"         12 "hotspots"
  //  13 "dependency-depth"   14 "exported-surface"  15 "complexity-outliers"
  //  16 "intent"             17 "constraints"       18 "vendored-candidates"
  //  19 "import-closure"     20 "package-metrics"   21 "dead-code"
  //  22 "performance"

  // Renderer: "llm_context" with ContextTokenBudget(cfg).
}

}  // namespace tarvo::bootstrap
