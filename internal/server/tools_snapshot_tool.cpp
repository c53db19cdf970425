// generate_snapshot: runs the engine over one repository, several named in
// one call, or a folder of repositories, writes the artifacts and receipts,
// records the run for the usage tracker and answers with the summary that
// tells the agent what it got and what to call next.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/engine/output.h"
#include "internal/facts/vocab.h"
#include "internal/server/server.h"
#include "internal/server/tools_snapshot.h"
#include "internal/workspace/workspace.h"

namespace tarvo::server {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDescription =
    "Index a repository into queryable architecture facts (module, symbol, route, storage, dependency, "
    "service). Run it first, and again after code changes. Supports Go, TypeScript/JavaScript (incl. Vue, "
    "Svelte, Ember), Python, Java, Kotlin, Scala, Dart/Flutter, Ruby, PHP, Swift, Rust, C/C++, .NET "
    "(C#/VB.NET/F#/Razor/XAML), Terraform/HCL, Ansible, gRPC/Protobuf, OpenAPI, AsyncAPI and GraphQL. To "
    "verify a change, call set_baseline after this first snapshot, BEFORE editing. A folder holding several "
    "git repositories is indexed as a linked cluster (no_cluster=true for one repository). Several "
    "repositories go in ONE call as repo_paths. append=true adds a repository to what is loaded, and is "
    "enabled automatically when you switch repos; fresh=true discards what is loaded when you have moved to "
    "a different project.";

// Between a warning that opens the answer and the answer itself.
constexpr std::string_view kSeparator = "\n\n---\n\n";
// The warning sign is followed by the variation selector that asks for its emoji form, then a
// space.
constexpr std::string_view kWarningPrefix = "\u26a0\ufe0f ";

// The directory whose snapshot.meta.json a run compares itself with,
// whatever output directory is configured.
constexpr std::string_view kPreviousMetaDir = ".tarvo";

// A null list becomes an empty one, so callers can format it without a check.
std::vector<std::string> ListOf(const facts::NullableStringList& list) {
  return list ? *list : std::vector<std::string>{};
}

// The closing hint: what to do next, depending on whether a baseline is
// pinned.
std::string LoopHint(const Server& s, const std::string& repo_path) {
  // Without an engine there is no configured output directory to ask for, so the default one under
  // the repository is used.
  const std::string out_dir = s.Eng() ? s.Eng()->OutputDir(repo_path) : base::path::join(repo_path, ".tarvo");
  std::error_code ec;
  // The error_code overload keeps a file system error from throwing; such an error reads as no
  // baseline, and the hint falls through to set_baseline.
  if (fs::exists(base::path::join(out_dir, "baseline", "facts.jsonl"), ec)) {
    return "\n\n**Verify your change:** a baseline is pinned \u2014 call diff_snapshot to see exactly what changed "
           "since set_baseline (new/resolved findings, new coupling, added/removed symbols). Re-pin from here "
           "with set_baseline if you're starting a new change.";
  }
  return "\n\n**About to change code?** Call set_baseline now to freeze this snapshot as the baseline, then "
         "after editing re-run generate_snapshot and diff_snapshot to see exactly what your change did \u2014 no "
         "need to re-read files to confirm it.";
}

// Fills the call's record, when the request carries one, with what this
// run generated; in a set the last repository wins.
void RecordSnapshot(const mcp::CallContext& ctx, const std::string& path, const SnapshotValue& value) {
  const auto record = ctx.value<CallRecord>();
  if (!record) return;
  // The record is shared through the call context, so both fields are written under its own mutex
  // and a reader taking the same lock sees a matching pair.
  std::lock_guard lock(record->mu);
  record->repo = path;
  record->snapshot = value;
}

// One engine run plus its bookkeeping. Under the generation lock.
base::Result<std::shared_ptr<const facts::Snapshot>> IndexRepo(Server& s, const mcp::CallContext& ctx,
                                                               const std::string& path, bool append) {
  // Read before the run because the callers write new artifacts afterwards, which would replace
  // this metadata when the output directory is .tarvo.
  const PreviousSnapshot previous = ReadPreviousSnapshot(path);
  // Sums what the other loaded repositories hold. The path's own entry is left out, so indexing
  // the same repository again does not count it as prior. In a set of a and b, the run of b sees
  // the tokens of a, which the run before it has remembered.
  int64_t prior = 0;
  if (const auto corpus = s.Corpus()) {
    for (const auto& [repo, tokens] : *corpus) {
      if (repo != path) prior += tokens;
    }
  }
  auto generated = s.Eng()->GenerateSnapshot(ctx.ctx(), path, append);
  // Returning here leaves the generated flag, the corpus and the call's record as they were, so a
  // failed run does not count as one.
  if (!generated) return generated.error();
  const std::shared_ptr<const facts::Snapshot> snapshot = *generated;
  // Generate reads this flag later to tell a graph indexed by this server from one that was loaded
  // without a run.
  s.MarkSnapshotGenerated();

  // Tokens are estimated at four source bytes each, rounded down: 4,003 bytes count as 1,000
  // tokens.
  const int64_t tokens = snapshot->meta.source_bytes / 4;
  s.RememberCorpus(path, tokens);
  SnapshotValue value;
  value.corpus_tokens = tokens;
  value.prior_corpus_tokens = prior;
  value.append = append;
  // The check for an empty id keeps a first run, which has no earlier metadata, from being
  // reported as unchanged.
  value.unchanged = !previous.id.empty() && previous.id == snapshot->meta.snapshot_id;
  value.changed_fraction = ChangedFraction(previous.hashes, snapshot->meta.file_hashes);
  RecordSnapshot(ctx, path, value);
  return snapshot;
}

// Carries the path along with the error, so the answer can say which member of the set stopped it.
struct SetFailure {
  std::string path;
  base::Error error;
};

// Every run publishes unlinked but the last, which links the union; the
// switch is off again however the set ends.
class DeferLinking {
 public:
  // Construction does not touch the switch; IndexSet calls Set before each run, and the destructor
  // covers the early return as well. The engine must outlive this object.
  explicit DeferLinking(engine::Engine& e) : e_(e) {}
  ~DeferLinking() { e_.SetDeferLinking(false); }
  void Set(bool on) { e_.SetDeferLinking(on); }

 private:
  engine::Engine& e_;
};

// The runs of a linked set, then the artifacts and receipts. Nothing is
// written when a run fails.
std::variant<IndexedSet, SetFailure> IndexSet(Server& s, const mcp::CallContext& ctx,
                                              const std::vector<std::string>& paths, bool append) {
  // Cleared before the first run, so that its prior token count starts at 0 unless the set is
  // added to what is loaded.
  if (!append) s.ResetCorpus();
  const auto start = std::chrono::steady_clock::now();
  IndexedSet set;
  {
    // The inner scope ends the deferral before the time is taken and the artifacts are written.
    DeferLinking defer(*s.Eng());
    for (size_t i = 0; i < paths.size(); ++i) {
      // True for all but the last index: three paths give true, true, false, and a single path is
      // linked at once.
      defer.Set(i + 1 < paths.size());
      // Only the first run follows the caller's choice. Later runs must append, or each would
      // discard the repositories indexed just before it.
      auto snapshot = IndexRepo(s, ctx, paths[i], i == 0 ? append : true);
      if (!snapshot) return SetFailure{paths[i], snapshot.error()};
      set.paths.push_back(paths[i]);
      set.snapshots.push_back(*snapshot);
    }
  }
  set.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // The statuses are matched to the paths by index, so they have to come back in the order of
  // paths, one for each.
  const std::vector<base::Status> written = s.Eng()->WriteArtifactsOf(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    // A failed write is logged and does not fail the call, since the graph is already published in
    // memory and can be queried.
    if (!written[i]) {
      base::logf("[server] warning: failed to write artifacts for {}: {}", paths[i], written[i].error().message());
    }
  }
  if (auto st = s.Eng()->WriteGlobalReceipt(); !st) {
    base::logf("[server] warning: failed to write global receipt: {}", st.error().message());
  }
  return set;
}

// Labels follow the order of the snapshots, which is the order in which the paths were indexed.
std::vector<std::string> SetLabels(const IndexedSet& set) {
  std::vector<std::string> labels;
  for (const auto& snapshot : set.snapshots) labels.push_back(snapshot->meta.Label());
  return labels;
}

// The caller must hold the generation lock. The answer is put together from the front: headline,
// separator, the summary of the set, then the multi-repo paragraph.
mcp::ToolResult GenerateSet(Server& s, const mcp::CallContext& ctx, const std::vector<std::string>& paths,
                            bool append) {
  auto indexed = IndexSet(s, ctx, paths, append);
  if (auto* failed = std::get_if<SetFailure>(&indexed)) {
    return mcp::ErrorResult(
        fmt::format("snapshot generation failed for {}: {}", failed->path, failed->error.message()));
  }
  const IndexedSet& set = std::get<IndexedSet>(indexed);
  const std::vector<std::string> labels = SetLabels(set);
  std::string out = fmt::format(
      "**Indexed {} repositories in one call ({}).** Each one is a service node and the calls between them are "
      "linked.",
      paths.size(), fmt::join(labels, ", "));
  if (append) out += " They were added to the repositories already loaded.";
  out += kSeparator;
  out += s.SetSummary(set);
  // The last snapshot stands for the set because its run is the one that linked the union.
  if (!set.snapshots.empty()) out += s.MultiRepoSummary(*set.snapshots.back(), "", labels);
  return mcp::TextResult(std::move(out));
}

// Runs under the caller's generation lock. The cluster config is settled first, because a file
// that already exists decides which repositories are indexed; the names found in the folder are
// used otherwise.
mcp::ToolResult GenerateCluster(Server& s, const mcp::CallContext& ctx, const std::string& folder,
                                const std::vector<std::string>& names) {
  const auto ensured = workspace::EnsureClusterConfig(folder, names);
  std::vector<std::string> paths;
  // An existing config wins over the folder scan. If it cannot be read or its repositories cannot
  // be resolved, the call fails before anything is indexed rather than falling back to the names.
  if (ensured && ensured->existed) {
    auto cfg = config::LoadFound(ensured->path);
    if (!cfg) {
      return mcp::ErrorResult(fmt::format("reading the cluster config in {}: {}", folder, cfg.error().message()));
    }
    auto repos = cfg->RepoPaths();
    if (!repos) {
      return mcp::ErrorResult(
          fmt::format("resolving the repositories of {}: {}", ensured->path, repos.error().message()));
    }
    paths = std::move(*repos);
  } else {
    // Reached both when the config was just written and when writing it failed; indexing needs
    // only the names.
    for (const auto& name : names) paths.push_back(base::path::join(folder, name));
  }

  // A cluster replaces whatever is loaded, so append is false. That is also why Generate can let
  // fresh through to this path.
  auto indexed = IndexSet(s, ctx, paths, false);
  if (auto* failed = std::get_if<SetFailure>(&indexed)) {
    return mcp::ErrorResult(
        fmt::format("snapshot generation failed for {}: {}", failed->path, failed->error.message()));
  }
  const IndexedSet& set = std::get<IndexedSet>(indexed);
  std::string out = fmt::format(
      "**{} holds {} git repositories ({}), indexed as a cluster.** Each one is a service node and the calls "
      "between them are linked.",
      folder, names.size(), workspace::Names(names));
  // The three outcomes of the config step are told apart for the agent: not written, already
  // there, or newly written.
  if (!ensured) {
    out += fmt::format(" No cluster config could be written ({}).", ensured.error().message());
  } else if (ensured->existed) {
    out += fmt::format(" Repositories were read from the cluster config already there, {}.", ensured->path);
  } else {
    out += fmt::format(" Wrote {} listing them.", ensured->path);
  }
  out += fmt::format(" To index {} as one repository instead, call generate_snapshot(repo_path={}, no_cluster=true).",
                     folder, base::quote(folder));
  out += kSeparator;
  out += s.SetSummary(set);
  if (!set.snapshots.empty()) {
    out += s.MultiRepoSummary(*set.snapshots.back(), " (folder of repositories)", SetLabels(set));
  }
  return mcp::TextResult(std::move(out));
}

// Checks arguments first, then takes the generation lock and decides in this order: a named set, a
// cluster, and last a single repository, which may be appended to the one being served. The two
// set forms return early, so everything after the cluster check concerns one path.
mcp::ToolResult Generate(Server& s, const mcp::CallContext& ctx, const mcp::Arguments& args) {
  const std::string repo_path = args.string("repo_path");
  const std::vector<std::string> repo_paths = args.strings("repo_paths");
  bool append = args.boolean("append");
  const bool fresh = args.boolean("fresh");
  const bool no_cluster = args.boolean("no_cluster");
  const std::string configured = s.Cfg() ? s.Cfg()->repo : std::string(".");

  if (!repo_paths.empty()) {
    // Validation happens before the lock, so a call with bad arguments gets its error without
    // waiting for a running generation.
    auto paths = ResolveRepoPaths(repo_path, repo_paths, fresh);
    if (!paths) return mcp::ErrorResult(paths.error().message());
    std::lock_guard lock(s.GenMu());
    return GenerateSet(s, ctx, *paths, append);
  }
  // Placed after the repo_paths branch, since a set with append=true names its repositories there
  // and needs no repo_path.
  if (append && repo_path.empty()) {
    return mcp::ErrorResult(fmt::format(
        "append=true needs repo_path (or repo_paths): the repository to add to the current store. Without it, "
        "tarvo would index the default path ({}) instead.",
        configured));
  }
  // The path is made absolute because it is later compared as a string with the served snapshot's
  // path; a relative one would look like a different repository.
  auto absolute = base::path::abs(repo_path.empty() ? configured : repo_path);
  if (!absolute) return mcp::ErrorResult(fmt::format("invalid repo path: {}", absolute.error().message()));
  const std::string path = std::move(*absolute);
  if (fresh && append) {
    return mcp::ErrorResult(
        "fresh and append are mutually exclusive: fresh forces a single-repo reset; append adds to the existing "
        "store. Pick one.");
  }

  // Held until the function returns, so the served snapshot looked at below cannot be replaced by
  // another generation before this run has finished and its artifacts are written.
  std::lock_guard lock(s.GenMu());
  if (!append && !no_cluster) {
    // An appended path is not expanded into a cluster, and no_cluster turns the expansion off.
    // fresh does not, because a cluster starts a new store anyway.
    if (const auto children = workspace::Clusterable(path, ""); !children.empty()) {
      return GenerateCluster(s, ctx, path, children);
    }
  }

  engine::Engine& eng = *s.Eng();
  const auto served = eng.Snapshot();
  const bool has_facts = eng.Store()->Count() > 0;
  const std::string served_path = served ? served->meta.repo_path : std::string();
  // All of these must hold before the run counts as a switch: there are facts, a snapshot is
  // served, it names its repository, and that path differs from the requested one. Indexing the
  // same path again is therefore a plain replacement.
  const bool other_repo_served = has_facts && served && !served_path.empty() && served_path != path;
  bool auto_append = false;
  std::string previous_path;
  // Only a graph that this server generated itself is worth keeping on a switch. After indexing
  // /work/a, a call for /work/b turns append on here; with fresh=true it stays off and /work/a is
  // dropped.
  if (!fresh && !append && s.SnapshotsGenerated() && other_repo_served) {
    base::logf("[server] auto-enabled append mode: switching from {} to {}", served_path, path);
    append = true;
    auto_append = true;
    previous_path = served_path;
  }
  // This branch only logs. Since append stays false, the run below replaces the graph that was
  // loaded without a generation.
  if (!append && !s.SnapshotsGenerated() && other_repo_served) {
    base::logf("[server] discarding auto-loaded snapshot from {}; generating fresh single-repo snapshot for {}",
               served_path, path);
  }
  // Done after the append decision, because an automatic append has to keep the token counts of
  // the repositories already loaded.
  if (!append) s.ResetCorpus();

  auto generated = IndexRepo(s, ctx, path, append);
  if (!generated) return mcp::ErrorResult(fmt::format("snapshot generation failed: {}", generated.error().message()));
  // A reference into the object owned by generated, which stays in scope until the answer is
  // complete.
  const facts::Snapshot& snapshot = **generated;
  if (auto st = eng.WriteArtifacts(path); !st) {
    base::logf("[server] warning: failed to write artifacts: {}", st.error().message());
  }
  if (auto st = eng.WriteGlobalReceipt(); !st) {
    base::logf("[server] warning: failed to write global receipt: {}", st.error().message());
  }

  std::string out = s.SnapshotSummaryOf(snapshot, "Repository: " + snapshot.meta.repo_path, snapshot.meta.duration,
                                        ListOf(snapshot.meta.extractors));
  // An appended run describes the combined store; the baseline hint is given only for a run that
  // replaced the store.
  if (append) {
    out += s.MultiRepoSummary(snapshot, auto_append ? " (auto-enabled: different repo detected)" : "", {});
  } else {
    out += LoopHint(s, path);
  }
  if (auto_append) {
    const std::string now = base::path::base(path);
    // The warning goes in front of the finished summary, so the agent reads first that two
    // repositories now share a store.
    out = fmt::format(
              "{}**Auto-appended to the existing multi-repo store.** You snapshotted {} while {} was loaded, without "
              "append=true, so tarvo merged them into one store. If you meant a FRESH single-repo snapshot of {}, "
              "re-run with fresh=true.{}",
              kWarningPrefix, base::quote(now), base::quote(base::path::base(previous_path)), base::quote(now),
              kSeparator) +
          out;
  }
  // An automatic append has set append by now, so at most one of the two warnings opens the
  // answer.
  if (!append) {
    if (const auto folded = workspace::Folded(path, ""); !folded.empty()) {
      out = fmt::format(
                "{}**{} holds {} git repositories ({}), indexed here as ONE repository.** It has no service nodes "
                "and no edges between them. To analyse them as a cluster, index them in one call: "
                "generate_snapshot(repo_paths={}).{}",
                kWarningPrefix, path, folded.size(), workspace::Names(folded), QuotedPaths(path, folded), kSeparator) +
            out;
    }
  }
  return mcp::TextResult(std::move(out));
}

}  // namespace

// Works through the entries in order and stops at the first bad one. Each is made absolute,
// dropped if seen before, checked for being a directory and then compared by label with those
// accepted so far.
base::Result<std::vector<std::string>> ResolveRepoPaths(std::string_view repo_path,
                                                        const std::vector<std::string>& repo_paths, bool fresh) {
  if (!repo_path.empty()) return base::Error("pass repo_path or repo_paths, not both");
  if (fresh) return base::Error("repo_paths already starts a fresh store unless append=true; drop fresh");
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::string>> labels;  // label, the path that has it
  for (const auto& entry : repo_paths) {
    auto absolute = base::path::abs(entry);
    if (!absolute) {
      return base::Error(fmt::format("invalid repo path {}: {}", base::quote(entry), absolute.error().message()));
    }
    const std::string path = std::move(*absolute);
    // Entries are compared after they are made absolute, so /work/a and /work/a/ count as one, and
    // the repeat is skipped without an error. This has to come before the label check, where a
    // repeat would clash with itself.
    if (!seen.insert(path).second) continue;
    std::error_code ec;
    // With the error_code overload a missing path yields false and ends in this message instead of
    // an exception.
    if (!fs::is_directory(path, ec)) return base::Error(fmt::format("repo path {} is not a directory", path));
    const std::string label = facts::RepoDirName(path);
    for (const auto& [other_label, other_path] : labels) {
      // /x/api and /y/api are different paths with the same label `api`. The path is kept beside
      // the label so that the message can name both.
      if (other_label == label) {
        return base::Error(fmt::format(
            "{} and {} would share the repo label {} (a repository is labelled by its directory name) and merge "
            "into one service node; list only one of them",
            other_path, path, base::quote(label)));
      }
    }
    labels.emplace_back(label, path);
    out.push_back(path);
  }
  return out;
}

// The result is pasted into the suggested generate_snapshot call as its repo_paths argument: /work
// with api and web gives ["/work/api","/work/web"].
std::string QuotedPaths(const std::string& folder, const std::vector<std::string>& names) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_array();
  for (const auto& name : names) w.string(base::path::join(folder, name));
  w.end_array();
  return out;
}

double ChangedFraction(const std::map<std::string, std::string>& previous,
                       const std::vector<facts::FileHash>& current) {
  // Returns -1 where there is nothing to compare, which differs from 0 for no change, and keeps
  // the division below from having a zero divisor.
  if (previous.empty() || current.empty()) return -1;
  size_t changed = 0;
  // The views point into the paths of current, which outlives this set.
  std::set<std::string_view> now;
  for (const auto& fh : current) {
    now.insert(fh.path);
    const auto it = previous.find(fh.path);
    if (it == previous.end() || it->second != fh.hash) ++changed;
  }
  // Files that disappeared count as changes too. With a, b and c before and an unchanged a and b
  // now, the one missing file gives 1 of 2, or 0.5.
  for (const auto& [path, hash] : previous) {
    if (!now.contains(path)) ++changed;
  }
  const double fraction = static_cast<double>(changed) / static_cast<double>(current.size());
  // The divisor counts only present files, so many removals can push the share above 1: five
  // changes over four files would be 1.25.
  return fraction > 1 ? 1 : fraction;
}

PreviousSnapshot ReadPreviousSnapshot(const std::string& repo_path) {
  PreviousSnapshot out;
  auto bytes = engine::ReadOutputFile(base::path::join(repo_path, kPreviousMetaDir), "snapshot.meta.json");
  // Either failure returns the empty value, which IndexRepo turns into unchanged=false and a
  // changed fraction of -1.
  if (!bytes) return out;
  auto meta = facts::ParseSnapshotMeta(*bytes);
  if (!meta) return out;
  out.id = meta->snapshot_id;
  for (const auto& fh : meta->file_hashes) out.hashes[fh.path] = fh.hash;
  return out;
}

std::string DriftWarning(const DriftSource& source, std::string_view repo_path, std::string_view tool) {
  // An empty std::function throws when called, so the source is tested first.
  if (!source || repo_path.empty()) return "";
  auto drift = source(repo_path);
  if (!drift) {
    base::logf("[drift] could not determine drift for {}: {}", repo_path, drift.error().message());
    return "";
  }
  // An undetermined comparison gets its own wording before Any() is asked, so it is not passed
  // over in silence as no drift.
  if (drift->unknown) {
    return "could not verify that the current snapshot still matches the working tree \u2014 " + drift->Summary(5);
  }
  if (!drift->Any()) return "";
  return fmt::format(
      "the working tree has changed since the current snapshot was taken: {} \u2014 this result describes neither "
      "the snapshot's state nor the tree's; re-run generate_snapshot and {} again",
      drift->Summary(5), tool);
}

mcp::Tool GenerateSnapshotTool(Server& s) {
  mcp::Tool tool;
  tool.name = "generate_snapshot";
  tool.description = std::string(kDescription);
  tool.args = {
      {"repo_path", mcp::ArgType::String, false, "Repository to index. Defaults to the configured repo path."},
      {"repo_paths", mcp::ArgType::StringArray, false,
       "Several repositories indexed in one call as one linked set, each a service node with the calls between "
       "them linked. Resets the store unless append=true. Not combined with repo_path or fresh."},
      {"append", mcp::ArgType::Boolean, false,
       "Keep the loaded facts and add this repository, with repo-prefixed file paths. Default false."},
      {"fresh", mcp::ArgType::Boolean, false,
       "Discard everything loaded and index only repo_path as a single repository, overriding auto-append. Not "
       "combined with append."},
      {"no_cluster", mcp::ArgType::Boolean, false,
       "Index a folder holding several git repositories as ONE repository instead of a cluster. Default false."},
  };
  // The handler keeps a reference to the server, so the server must outlive the returned tool.
  tool.handler = [&s](const mcp::CallContext& ctx, const mcp::Arguments& args) -> mcp::ToolResult {
    // Generate and the functions below it dereference the engine without a check, so a server
    // without one is turned away here.
    if (s.Eng() == nullptr) return mcp::ErrorResult("snapshot generation failed: no engine");
    return Generate(s, ctx, args);
  };
  return tool;
}

}  // namespace tarvo::server
