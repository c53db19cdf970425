// The snapshot run: begin, prepare the store, walk, extract, then either a
// deferred publication or link, explain, build, render and publish.
#include "internal/engine/run.h"

#include <algorithm>
#include <future>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/heap.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/version.h"
#include "internal/calltarget/undeclared.h"
#include "internal/engine/cache.h"
#include "internal/engine/facts_text.h"
#include "internal/engine/generated.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/output.h"
#include "internal/engine/reuse.h"
#include "internal/engine/stage_helpers.h"
#include "internal/facts/graph.h"
#include "internal/parallel/map_files.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kParseErrorSample = 20;
constexpr std::string_view kRepoIntentFile = "tarvo-intent.yaml";

std::string Ms(std::chrono::nanoseconds d) { return base::format_duration(RoundToMillis(d)); }

// The label a published single-repository snapshot gave its facts.
std::string OldLabelOf(const facts::SnapshotMeta& meta) {
  return meta.repo_label.empty() ? base::path::base(meta.repo_path) : meta.repo_label;
}

// The path that already holds label in the union an append run adds to, or
// nullopt. A published single-repository snapshot that the run will carry
// holds its own label too, although it has no repository paths yet.
std::optional<std::string> LabelOwner(const SnapshotBundle& prev, const std::string& label) {
  if (prev.repo_paths) {
    if (auto it = prev.repo_paths->find(label); it != prev.repo_paths->end()) return it->second;
  }
  if (prev.snapshot && prev.snapshot->meta.extractor_version == kExtractorVersion &&
      OldLabelOf(prev.snapshot->meta) == label) {
    return prev.snapshot->meta.repo_path;
  }
  return std::nullopt;
}

std::vector<FileOwnerEntry> FileOwners(const extractors::Registry& registry, const config::Config& cfg) {
  std::vector<FileOwnerEntry> owners;
  for (const auto& ex : registry.All()) {
    const std::string name = ex->Name();
    if (!cfg.IsExtractorEnabled(name)) continue;
    if (dynamic_cast<plugin::FileOwner*>(ex.get()) == nullptr) continue;
    owners.push_back({name, [ex](std::string_view file) {
                        return dynamic_cast<plugin::FileOwner*>(ex.get())->OwnsFile(file);
                      }});
  }
  return owners;
}

std::string FilePrefix(const SnapshotRun& run) { return run.append_mode ? run.repo_label + "/" : ""; }

}  // namespace

void SettleGit(SnapshotRun& run) {
  if (!run.git_probe.valid()) return;
  GitProbe probe = run.git_probe.get();
  run.repo_label = RepoLabelFor(run.abs_repo, probe);
  run.git = std::move(probe.state);
}

base::Result<std::shared_ptr<const facts::Snapshot>> Engine::GenerateSnapshot(const base::Context& ctx,
                                                                              std::string_view repo_path,
                                                                              bool append) {
  std::lock_guard lock(mu_);
  auto begun = BeginRun(ctx, repo_path, append);
  if (!begun.ok()) return begun.error();
  SnapshotRun& run = *begun;
  PrepareStore(run);
  ReadAhead(run);
  std::vector<DetectAnswer> detected;
  if (auto st = Walk(run, detected); !st.ok()) return st.error();
  ExtractorPlan plan = PlanRun(run, std::move(detected));
  std::shared_ptr<facts::Snapshot> reused = ReuseUnchanged(run);
  // Untaken, the facts read ahead are dropped before the extractors start.
  run.read_ahead.reset();
  if (reused) {
    Render(run, *reused);
    if (auto st = NotCancelled(run); !st.ok()) {
      staged_facts_.Drop(run.work);
      return st.error();
    }
    return PublishRun(run, std::move(reused));
  }
  // A cancelled run publishes nothing: what the plug-ins gathered before
  // they stopped is only part of the repository, and the snapshot served
  // before the run stays as it was. Extract ends so; each later step that
  // hands the run to plug-ins is followed by the same check.
  if (auto st = Extract(run, plan); !st.ok()) return st.error();
  if (defer_linking_) return PublishDeferred(run);
  Link(run);
  auto [insights, explainers] = Explain(run);
  if (auto st = NotCancelled(run); !st.ok()) return st.error();
  auto snapshot = BuildSnapshot(run, std::move(insights), std::move(explainers));
  if (!snapshot.ok()) return snapshot.error();
  if (auto st = NotCancelled(run); !st.ok()) {
    staged_facts_.Drop(run.work);
    return st.error();
  }
  return PublishRun(run, std::move(*snapshot));
}

base::Status Engine::NotCancelled(SnapshotRun& run) {
  auto err = run.ctx->err();
  if (!err) return {};
  return base::Error::wrap("snapshot cancelled, nothing published", *err);
}

base::Result<SnapshotRun> Engine::BeginRun(const base::Context& ctx, std::string_view repo_path,
                                           bool append) {
  SnapshotRun run;
  run.start = Clock::now();
  auto abs = base::path::abs(repo_path.empty() ? std::string_view(cfg_->repo) : repo_path);
  if (!abs.ok()) return base::Error::wrap("resolving repo path", abs.error());
  run.abs_repo = std::move(*abs);
  // A run reads the extractor cache there and may write the snapshot: an
  // output directory that leads elsewhere ends it before any work.
  if (auto st = CheckOutputDir(run.abs_repo); !st) return st.error();
  RemoveStaleTemps(OutputDir(run.abs_repo), std::chrono::system_clock::now());
  run.git_probe = std::async(std::launch::async, ProbeGit, run.abs_repo, cfg_->output.dir);

  auto own = intent::LoadRepoFile(run.abs_repo);
  if (!own.ok()) return own.error();
  run.resolved = std::move(*own);
  run.ctx = &ctx;
  run.append_mode = append;
  // A plain run without intent first needs its label when it tags its
  // facts; the union's bookkeeping and the intent need it now.
  if (!append && !run.resolved && cfg_->intent.empty()) return run;
  SettleGit(run);

  if (append) {
    const auto cur = Current();
    if (auto owner = LabelOwner(*cur, run.repo_label); owner && *owner != run.abs_repo) {
      // Two repositories must never share a label: the second would erase
      // the first one's facts. The directory name is tried first; should it
      // be taken as well, a numbered form of it.
      const std::string dir = base::path::base(run.abs_repo);
      std::string label = dir;
      for (int n = 2;; ++n) {
        auto other = LabelOwner(*cur, label);
        if (!other || *other == run.abs_repo) break;
        label = dir + "-" + std::to_string(n);
      }
      base::logf("[engine] repo label from remote collides with {}; using directory name {}",
                 base::quote(*owner), base::quote(label));
      run.repo_label = std::move(label);
    }
  }

  if (auto it = cfg_->intent.find(run.repo_label); it != cfg_->intent.end() && it->second) {
    intent::Declaration configured = *it->second;
    configured.source = "cluster-config";
    if (run.resolved) configured.overridden = true;
    run.resolved = std::move(configured);
  }
  if (run.resolved && run.resolved->overridden) {
    base::logf("[engine] intent for {}: cluster config overrides {} (wholesale)", base::quote(run.repo_label),
               kRepoIntentFile);
  }
  return run;
}

void Engine::PrepareStore(SnapshotRun& run) {
  run.prev = Current();
  run.work = std::make_shared<facts::Store>();
  run.intent.clear();
  const SnapshotBundle& prev = *run.prev;
  const std::string& label = run.repo_label;

  if (run.append_mode && prev.snapshot && prev.snapshot->meta.extractor_version != kExtractorVersion) {
    base::logf("[engine] discarding prior state (extractor version {} != {}) — append would mislabel "
               "carried facts",
               base::quote(prev.snapshot->meta.extractor_version), base::quote(kExtractorVersion));
    run.append_mode = false;
  }

  if (run.append_mode) {
    run.repo_paths = prev.repo_paths ? *prev.repo_paths : RepoPathMap{};
    if (prev.intent) run.intent = *prev.intent;
    run.work->Add(prev.store->All());
    int64_t dropped = -1;
    if (prev.repo_paths && prev.repo_paths->contains(label)) {
      dropped = run.work->RemoveWhere([&](const facts::Fact& f) { return f.repo == label; });
    } else if (prev.snapshot && OldLabelOf(prev.snapshot->meta) == label) {
      // The published snapshot is this repository on its own: its facts are
      // replaced like a member's, so they never stand twice in the union.
      dropped = run.work->RemoveWhere(
          [&](const facts::Fact& f) { return f.repo.empty() || f.repo == label; });
    }
    if (dropped > 0) {
      base::logf("[engine] replacing {} in the union: dropped its {} prior facts", base::quote(label), dropped);
    }
    (*run.repo_paths)[label] = run.abs_repo;
  }

  if (run.resolved) {
    run.intent[label] = *run.resolved;
  } else if (run.append_mode) {
    // A plain run's map starts empty (and its label may not be settled yet).
    run.intent.erase(label);
  }

  if (run.append_mode && prev.snapshot && run.work->Count() > 0) {
    const std::string old = OldLabelOf(prev.snapshot->meta);
    if (!run.repo_paths->contains(old)) {
      const int64_t n = run.work->TagUntagged(old, old + "/");
      if (n > 0) {
        (*run.repo_paths)[old] = prev.snapshot->meta.repo_path;
        base::logf("[engine] retroactively tagged {} existing facts with repo label {}", n, base::quote(old));
      }
    }
  }

  store_ = run.work;
}

base::Status Engine::Walk(SnapshotRun& run, std::vector<DetectAnswer>& detected) {
  const auto t0 = Clock::now();
  WalkResult walked = WalkRepo(*run.ctx, run.abs_repo, cfg_->ignore, cfg_->test_globs, cfg_->output.dir);
  if (walked.error) return base::Error::wrap("walking repo", *walked.error);
  run.files = std::move(walked.files);
  run.test_files = std::move(walked.test_files);
  run.all_names = std::move(walked.all_names);
  run.skips = std::move(walked.skips);
  run.t.walk = Clock::now() - t0;
  base::logf("[engine] found {} files ({} test files, {} skipped) in {}", run.files.size(),
             run.test_files.size(), run.skips.count, run.abs_repo);

  auto detecting = std::async(std::launch::async, [&] { return DetectAll(run.abs_repo, &run.all_names); });
  const auto t1 = Clock::now();
  run.hashes = ComputeFileHashes(*run.ctx, run.abs_repo, run.files);
  run.test_hashes = ComputeFileHashes(*run.ctx, run.abs_repo, run.test_files);
  run.t.hash = Clock::now() - t1;
  detected = detecting.get();
  if (auto err = run.ctx->err()) return *err;
  return {};
}

base::Status Engine::Extract(SnapshotRun& run, ExtractorPlan& plan) {
  const auto t0 = Clock::now();
  // Destroying an open cache abandons its spool, so a failed run never
  // writes it.
  std::unique_ptr<ExtractorCache> cache;
  if (cfg_->IncrementalEnabled()) cache = ExtractorCache::Load(CachePath(run.abs_repo), persist_cache_);
  facts::Store& work = *run.work;
  run.pre_count = work.Count();

  // The test-reference pass reads only the walked files: it parses the test
  // files while the extractors work (filling the cores their serial parts
  // leave idle), and its facts still enter the store after theirs. What
  // the cache holds of it is served, keyed by the hashes of every walked
  // and test file.
  TestRefPlan test_plan =
      PlanTestRefs(run.test_files, run.files, run.hashes, run.test_hashes, &run.all_names, cache.get());
  auto test_refs = std::async(std::launch::async, [&] {
    return ExtractTestRefs(*run.ctx, run.abs_repo, run.test_files, run.files, &run.all_names, &test_plan.served);
  });
  // The generated-file marks judge the files of an extractor's output
  // while its facts are added to the store.
  GeneratedVerdicts verdicts(run.abs_repo);
  auto stage =
      RunExtractors(*run.ctx, run.abs_repo, run.files, run.hashes, &run.all_names, cache.get(), &plan, &verdicts);
  if (!stage.ok()) return base::Error::wrap("extraction", stage.error());
  run.used_extractors = std::move(stage->used);
  run.shadowed = std::move(stage->shadowed);
  run.parse_errs = std::move(stage->parse_errors);
  ReportShadowed(run.abs_repo, run.shadowed);
  std::vector<TestRefOutput> extracted_refs = test_refs.get();
  // A cancelled pass may have left files out: nothing of it is kept.
  AddTestRefs(JoinTestRefs(std::move(test_plan), std::move(extracted_refs), run.ctx->err() ? nullptr : cache.get()));
  if (run.resolved) work.Add(intent::CompileFacts(&*run.resolved));

  providers::Input input;
  input.files = run.files;
  input.files.insert(input.files.end(), run.test_files.begin(), run.test_files.end());
  input.hashes = run.hashes;
  std::map<std::string, std::string> test_hashes = run.test_hashes;
  input.hashes.merge(test_hashes);
  if (cache) input.cache = &cache->ForProviders();
  run.prov_records = RunProviders(*run.ctx, run.abs_repo, run.pre_count, std::move(input));

  // Entries of a cancelled run may miss files: the cache is abandoned, and
  // its spool removed, as the cache goes.
  if (auto st = NotCancelled(run); !st.ok()) return st;
  if (cache) {
    base::logf("[engine] extractor cache: {} reused", cache->Hits());
    if (auto st = cache->Save(); !st.ok()) {
      base::logf("[engine] could not write extractor cache: {}", st.error());
    }
  }

  run.t.extract += Clock::now() - t0;
  const size_t count = work.Count();
  base::logf("[engine] extracted {} facts using {} extractors", count, run.used_extractors.size());

  SettleGit(run);
  MarkGeneratedFacts(work, run.abs_repo, run.pre_count, &verdicts);
  work.SetRepoRange(run.pre_count, run.repo_label);
  if (run.append_mode) {
    const std::string prefix = run.repo_label + "/";
    work.TagRange(run.pre_count, run.repo_label, prefix);
    base::logf("[engine] prefixed {} facts with repo label {}", count - run.pre_count,
               base::quote(run.repo_label));
  }
  return {};
}

namespace {

// The metadata both publications share: where, when, what was walked and
// parsed, and the file census.
facts::SnapshotMeta CommonMeta(const Engine& engine, const SnapshotRun& run, std::chrono::nanoseconds elapsed) {
  const facts::Store& work = *run.work;
  const std::string prefix = FilePrefix(run);
  facts::SnapshotMeta m;
  m.repo_path = run.abs_repo;
  m.repo_label = run.repo_label;
  m.generated_at = base::format_rfc3339_utc(std::chrono::system_clock::now());
  m.duration = base::format_duration(elapsed);
  m.extractors = run.used_extractors;
  m.renderers = facts::StringList{};
  m.file_hashes = FileHashesOf(run.abs_repo, run.hashes);
  m.fact_count = static_cast<int64_t>(work.Count());
  m.providers = run.prov_records;
  m.tarvo_version = base::kProductVersion;
  m.git = run.git;
  m.extractor_version = kExtractorVersion;
  m.files_seen = static_cast<int64_t>(run.files.size());
  m.files_parsed = work.CountFilesWithFacts(run.files, prefix);
  m.source_bytes = work.SourceBytesWithFacts(run.files, prefix, run.abs_repo, parallel::Parallelism());
  m.files_skipped = run.skips.count;
  m.dirs_skipped = run.skips.dir_count;
  m.skipped_sample = run.skips.sample;
  m.shadowed_extractors = run.shadowed;
  m.parse_errors = static_cast<int64_t>(run.parse_errs.size());
  const size_t sampled = std::min(run.parse_errs.size(), kParseErrorSample);
  m.parse_error_sample.assign(run.parse_errs.begin(),
                              run.parse_errs.begin() + static_cast<std::ptrdiff_t>(sampled));
  m.census = FileCensusOf(work, run.files, prefix, FileOwners(engine.ExtractorRegistry(), engine.Config()),
                          run.used_extractors, run.skips.count, run.parse_errs);
  return m;
}

// prev's member metadata in append mode, else none, with this run's entry.
std::shared_ptr<const std::map<std::string, facts::SnapshotMeta>> MembersOf(const SnapshotRun& run,
                                                                          const facts::SnapshotMeta& meta) {
  auto members = std::make_shared<std::map<std::string, facts::SnapshotMeta>>();
  if (run.append_mode && run.prev->members) *members = *run.prev->members;
  (*members)[run.abs_repo] = meta;
  return members;
}

// Everything a run publishes: its store, the snapshot and the union's state.
std::shared_ptr<const SnapshotBundle> RunBundle(const SnapshotRun& run,
                                                std::shared_ptr<const facts::Snapshot> snapshot) {
  auto bundle = std::make_shared<SnapshotBundle>();
  bundle->store = run.work;
  bundle->inputs_key = run.inputs_key;
  if (run.repo_paths) bundle->repo_paths = std::make_shared<const RepoPathMap>(*run.repo_paths);
  bundle->intent = std::make_shared<const std::map<std::string, intent::Declaration>>(run.intent);
  bundle->members = MembersOf(run, snapshot->meta);
  bundle->snapshot = std::move(snapshot);
  return bundle;
}

}  // namespace

std::shared_ptr<const facts::Snapshot> Engine::PublishDeferred(SnapshotRun& run) {
  run.work->Freeze(parallel::Parallelism());
  const auto elapsed = Clock::now() - run.start;
  auto snapshot = std::make_shared<facts::Snapshot>();
  snapshot->meta = CommonMeta(*this, run, elapsed);
  snapshot->facts = run.work->FactsRef();

  Publish(RunBundle(run, snapshot));

  base::logf("[engine] {} extracted into the union in {} ({} facts so far); linking and explaining "
             "deferred to the cluster's last turn",
             run.repo_label, Ms(elapsed), run.work->Count());
  base::logf("[engine] timings: walk={} hash={} extract={}", Ms(run.t.walk), Ms(run.t.hash), Ms(run.t.extract));
  return snapshot;
}

void Engine::Link(SnapshotRun& run) {
  const auto t0 = Clock::now();
  RunBinders(*run.ctx, plugin::kBindPreLink);
  LinkCrossRepo(run.repo_paths ? *run.repo_paths : RepoPathMap{});
  RunBinders(*run.ctx, plugin::kBindPostLink);
  // Once every binder has named what it can, a call into one of the
  // repository's modules that still names no symbol there is a guess that
  // missed: it stays unresolved, so no finding is computed from it.
  if (const int64_t dropped = calltarget::DropUndeclaredCalls(*run.work); dropped > 0) {
    base::logf("[engine] {} calls name no symbol of their module: left unresolved", dropped);
  }
  run.t.link = Clock::now() - t0;
}

std::pair<std::vector<facts::Insight>, std::vector<std::string>> Engine::Explain(SnapshotRun& run) {
  const auto t0 = Clock::now();
  const std::string prefix = FilePrefix(run);
  const plugin::WalkedSources sources{run.abs_repo, run.repo_label, prefix, run.files, run.test_files};
  // The annotators' analyses read no graph: it is built beside them. Its
  // readers wait for the build to end, so it is read only after it.
  const auto build_graph = [&run] {
    const auto t1 = Clock::now();
    run.work->BuildGraph(parallel::Parallelism());
    run.t.graph = Clock::now() - t1;
  };
  auto result = RunExplainers(*run.ctx, run.all_names, &sources, build_graph);
  const auto graph = run.work->GetGraph();
  base::logf("[engine] built graph index ({} nodes, {} edges) in {}", graph ? graph->NodeCount() : 0,
             graph ? graph->EdgeCount() : 0, Ms(run.t.graph));
  PositionInsights(result.first, *run.work);
  run.t.explain = Clock::now() - t0;
  base::logf("[engine] produced {} insights using {} explainers", result.first.size(), result.second.size());
  return result;
}

base::Result<std::shared_ptr<facts::Snapshot>> Engine::BuildSnapshot(SnapshotRun& run,
                                                                     std::vector<facts::Insight> insights,
                                                                     std::vector<std::string> explainers) {
  run.duration = Clock::now() - run.start;
  const std::string config_hash = ComputeConfigHash(ConfigHashInputsOf(*cfg_));
  // The id's hash is one chain over the whole facts text: the rest of the
  // metadata, and the renderers that do not show the id, are worked out
  // beside it.
  auto id = std::async(std::launch::async, [&] { return IdentifyFacts(run, config_hash); });
  auto snapshot = std::make_shared<facts::Snapshot>();
  facts::SnapshotMeta& m = snapshot->meta;
  m = CommonMeta(*this, run, run.duration);
  m.explainers = std::move(explainers);
  m.insight_count = static_cast<int64_t>(insights.size());
  m.config_hash = config_hash;
  m.ignore_glob_hash = ComputeIgnoreGlobHash(cfg_->ignore, cfg_->test_globs);
  m.heuristic_insights = std::count_if(insights.begin(), insights.end(),
                                       [](const facts::Insight& i) { return i.confidence < 1.0; });
  m.coverage = CoverageSummaryOf(*run.work);
  m.unseen = UnseenCensusOf(*run.work, run.skips.count, run.skips.dir_count, run.prov_records, insights);
  snapshot->facts = run.work->FactsRef();
  snapshot->insights = std::move(insights);
  snapshot->artifacts = std::vector<facts::Artifact>{};
  const bool beside = RenderersShowNoSnapshotID();
  if (beside) Render(run, *snapshot);
  auto identified = id.get();
  if (!identified.ok()) return identified.error();
  m.snapshot_id = std::move(identified->snapshot_id);
  if (!beside) Render(run, *snapshot);
  return snapshot;
}

bool Engine::RenderersShowNoSnapshotID() const {
  for (const auto& renderer : renderers_.All()) {
    if (cfg_->IsRendererEnabled(renderer->Name()) &&
        dynamic_cast<const plugin::RendersWithoutSnapshotID*>(renderer.get()) == nullptr) {
      return false;
    }
  }
  return true;
}

void Engine::Render(SnapshotRun& run, facts::Snapshot& snapshot) {
  const auto t0 = Clock::now();
  std::vector<std::string> names = RunRenderers(*run.ctx, snapshot);
  run.t.render = Clock::now() - t0;
  const size_t artifacts = snapshot.artifacts ? snapshot.artifacts->size() : 0;
  const size_t renderers = names.size();
  snapshot.meta.renderers = std::move(names);
  base::logf("[engine] produced {} artifacts using {} renderers", artifacts, renderers);
}

std::shared_ptr<const facts::Snapshot> Engine::PublishRun(SnapshotRun& run,
                                                          std::shared_ptr<facts::Snapshot> snapshot) {
  // The facts.jsonl being written beside the meta and the renderers is
  // done first: its text goes before the freeze and the heap's handing back.
  staged_facts_.Wait(run.work);
  // Freezing shares the store's equal maps and lists, memory a server keeps
  // for as long as it serves them; a batch run (a served one too) writes
  // its files and ends, so it would only wait for it.
  if (!batch_run_) {
    const auto t0 = Clock::now();
    run.work->Freeze(parallel::Parallelism());
    base::logf("[engine] froze fact store in {}", Ms(Clock::now() - t0));
  }

  Publish(RunBundle(run, snapshot));

  const StageTimings& t = run.t;
  base::logf("[engine] snapshot generated in {}", base::format_duration(run.duration));
  base::logf("[engine] timings: walk={} hash={} extract={} link={} graph={} explain={} render={}", Ms(t.walk),
             Ms(t.hash), Ms(t.extract), Ms(t.link), Ms(t.graph), Ms(t.explain), Ms(t.render));

  // The peak of a run is not kept: a long-lived server would hold it, and
  // a batch run's writing could not reuse the pages the workers' heaps
  // freed, so its peak would grow by them.
  base::ReleaseFreeHeap();
  const base::HeapFigures heap = base::ReadHeapFigures();
  constexpr size_t kMiB = 1024 * 1024;
  base::logf("[engine] memory after snapshot: heap={} MiB sys={} MiB ({} facts)", heap.in_use() / kMiB,
             heap.system / kMiB, snapshot->meta.fact_count);
  return snapshot;
}

}  // namespace tarvo::engine
