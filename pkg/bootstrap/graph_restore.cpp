/*
 * Finds the graph to serve at start and loads it into the engine. AutoLoad walks from the most
 * specific source to the least: session receipt, workspace receipt, machine-wide receipt, then the
 * repository's own output directory, and stops at the first that restores. A receipt only points
 * at repositories; the facts come from the newest of their output directories, picked by
 * NewestSnapshotDir and loaded by RestoreFromDir. RestoreSnapshot is a separate way in, for a
 * given list of repositories, and reports errors instead of trying another source.
 */
#include "pkg/bootstrap/graph_restore.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/engine/output.h"
#include "internal/engine/receipts.h"
#include "internal/facts/fact_json.h"
#include "internal/workspace/workspace.h"

namespace tarvo::bootstrap {

namespace {

namespace fs = std::filesystem;

// Labels a notice names before it counts the rest.
constexpr size_t kNoticeLabels = 6;

// The path with its symbolic links resolved; the path itself when that fails.
std::string Resolved(const std::string& path) {
  // With an error code, a path that does not exist gives the fallback instead of an exception.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

// What restoring from one receipt answers: its size map and the notice for
// the agent.
AutoLoadResult FromReceipt(const facts::GraphReceipt& receipt, int64_t client, bool with_notice) {
  return AutoLoadResult{SizeMapOf(receipt), with_notice ? SiblingNotice(receipt, client) : std::string()};
}

// An absent list and an empty one count the same: neither gives anything to restore.
bool ListsRepos(const facts::GraphReceipt& receipt) { return receipt.repos && !receipt.repos->empty(); }

}  // namespace

// The division is whole-number: 400 source bytes give 100 tokens, and 3 bytes give an entry of 0.
// When a path is listed twice, the later entry's size stays.
std::optional<SizeMap> SizeMapOf(const facts::GraphReceipt& receipt) {
  SizeMap sizes;
  if (receipt.repos) {
    for (const auto& entry : *receipt.repos) {
      if (entry.path.empty() || entry.source_bytes <= 0) continue;
      sizes[entry.path] = entry.source_bytes / 4;
    }
  }
  if (sizes.empty()) return std::nullopt;
  return sizes;
}

// Each file is tried to the end before the next: one that is missing, does not parse, or has an
// empty or malformed time falls through to the other, and only then is the answer nullopt.
std::optional<std::chrono::system_clock::time_point> SnapshotGeneratedAt(const std::string& dir) {
  if (auto bytes = engine::ReadOutputFile(dir, "snapshot.meta.json")) {
    if (auto meta = facts::ParseSnapshotMeta(*bytes); meta && !meta->generated_at.empty()) {
      if (auto t = base::parse_rfc3339(meta->generated_at)) return t;
    }
  }
  if (auto bytes = engine::ReadOutputFile(dir, "receipt.json")) {
    if (auto receipt = facts::ParseReceipt(*bytes); receipt && !receipt->generated_at.empty()) {
      if (auto t = base::parse_rfc3339(receipt->generated_at)) return t;
    }
  }
  return std::nullopt;
}

std::optional<std::string> NewestSnapshotDir(const std::vector<facts::GraphRepoEntry>& entries,
                                             const std::string& output_dir_name) {
  std::optional<std::string> best;
  // Read only once best is set, so it needs no starting value.
  std::chrono::system_clock::time_point best_at;
  for (const auto& entry : entries) {
    if (entry.path.empty()) continue;
    const std::string candidate = base::path::join(entry.path, output_dir_name);
    const auto at = SnapshotGeneratedAt(candidate);
    if (!at) continue;
    // Strictly later only: among equal times the earliest entry stays.
    if (!best || *at > best_at) {
      best = candidate;
      best_at = *at;
    }
  }
  return best;
}

bool RestoreFromGlobalReceipt(Engine& engine, const config::Config& cfg, const facts::GraphReceipt& receipt) {
  engine::RepoPathMap paths;
  if (receipt.repos) {
    for (const auto& entry : *receipt.repos) {
      if (!entry.path.empty()) paths[entry.label] = entry.path;
    }
  }
  // A path in the map also proves that receipt.repos is set, which the dereference below relies
  // on.
  if (paths.empty()) return false;
  const auto dir = NewestSnapshotDir(*receipt.repos, cfg.output.dir);
  if (!dir) return false;
  // With several repositories the labels stored on the facts stay.
  const std::string label = paths.size() == 1 ? paths.begin()->first : std::string();
  // Counted now because the map is moved into the restore before the last log line needs the
  // number.
  const size_t repos = paths.size();
  if (auto st = engine.RestoreFromDir(*dir, std::move(paths), label); !st) {
    base::logf("[bootstrap] warning: multi-repo restore from {} failed: {}", *dir, st.error().message());
    return false;
  }
  // A differing count is only logged and the restore still stands. A receipt with a count of 0 is
  // not compared.
  const auto served = static_cast<int64_t>(engine.Store()->Count());
  if (receipt.fact_count > 0 && receipt.fact_count != served) {
    base::logf("[bootstrap] note: restored {} facts but global receipt records {} (partial restore from {})", served,
               receipt.fact_count, *dir);
  }
  base::logf("[bootstrap] restored graph of {} repo(s) from {}", repos, *dir);
  return true;
}

bool ReceiptCovers(const facts::GraphReceipt& receipt, const std::string& repo) {
  auto absolute = base::path::abs(repo);
  if (!absolute) return false;
  // Both sides are resolved, so a configured link /w/b-link to /w/b matches a receipt that lists
  // /w/b.
  const std::string want = Resolved(*absolute);
  if (!receipt.repos) return false;
  for (const auto& entry : *receipt.repos) {
    if (!entry.path.empty() && Resolved(entry.path) == want) return true;
  }
  return false;
}

std::string RestoredLabel(const std::string& output_dir, const std::string& repo_path) {
  if (auto bytes = engine::ReadOutputFile(output_dir, "snapshot.meta.json")) {
    if (auto meta = facts::ParseSnapshotMeta(*bytes); meta && !meta->repo_label.empty()) return meta->repo_label;
  }
  return base::path::base(repo_path);
}

std::string SiblingNotice(const facts::GraphReceipt& receipt, int64_t own_client) {
  if (!receipt.writer) return "";
  const int64_t writer = receipt.writer->client_pid;
  // The order matters: ids of 0 or less are dropped before the process check. An own_client of 0
  // equals no positive writer, so a session without a client still hears of any live one.
  if (writer <= 0 || writer == own_client || !base::ProcessLive(writer)) return "";
  return fmt::format(
      "Restored the latest graph for this workspace ({}), snapshotted by another running agent session at {}. If "
      "this session works on different code, call generate_snapshot to load it.",
      receipt.RepoLabels(kNoticeLabels), receipt.generated_at);
}

void PruneEndedSessions(const std::string& repo, int64_t own_client) {
  auto sessions = engine::SessionReceipts(repo);
  if (!sessions) return;
  for (const auto& [pid, path] : *sessions) {
    // The caller's own receipt is kept without asking whether its process lives.
    if (pid == own_client || base::ProcessLive(pid)) continue;
    std::error_code ec;
    fs::remove(path, ec);  // a receipt that will not go is harmless
  }
}

AutoLoadResult AutoLoad(Engine& engine, const config::Config& cfg) {
  const int64_t client = engine.Inner().SessionClient();
  const std::string workspace = engine::WorkspacePath(cfg);
  // This runs before any receipt is read, and also when the engine has no client.
  PruneEndedSessions(workspace, client);
  // A receipt is restored only when it describes this configuration's graph.
  const auto usable = [&](const base::Result<facts::GraphReceipt>& receipt) {
    // The load result is tested first, since the two later checks dereference it.
    return receipt && ListsRepos(*receipt) && engine::ReceiptDescribes(*receipt, cfg);
  };

  if (client > 0) {
    if (auto receipt = engine::LoadSessionReceipt(workspace, client); usable(receipt)) {
      // No notice is asked for here, as this receipt is looked up under the session's own client
      // id.
      if (RestoreFromGlobalReceipt(engine, cfg, *receipt)) return FromReceipt(*receipt, client, false);
      base::log_line("[bootstrap] session receipt present but multi-repo restore incomplete; trying the workspace receipt");
    }
  }

  if (auto receipt = engine::LoadWorkspaceReceipt(workspace); usable(receipt)) {
    if (RestoreFromGlobalReceipt(engine, cfg, *receipt)) return FromReceipt(*receipt, client, true);
    base::log_line(
        "[bootstrap] workspace receipt present but multi-repo restore incomplete; trying the machine-wide receipt");
  }

  // This receipt is not looked up by workspace, so it must also list the configured repository;
  // otherwise an unrelated graph could be served.
  if (auto receipt = engine::LoadGlobalReceipt(); usable(receipt) && ReceiptCovers(*receipt, cfg.repo)) {
    if (RestoreFromGlobalReceipt(engine, cfg, *receipt)) return FromReceipt(*receipt, client, true);
    base::log_line("[bootstrap] global receipt present but multi-repo restore incomplete; falling back to single-repo");
  }

  auto repo = base::path::abs(cfg.repo);
  if (!repo) return {};
  const std::string out_dir = base::path::join(*repo, cfg.output.dir);
  std::error_code ec;
  // Without a facts file there is nothing to restore, and the empty result is returned without a
  // log line. An error from the check counts as absent.
  if (!fs::exists(base::path::join(out_dir, "facts.jsonl"), ec)) return {};
  if (workspace::IsFolderOfRepos(*repo)) {
    base::logf(
        "[bootstrap] not restoring {}: it is a folder of repositories, and its snapshot there indexes them all as one",
        out_dir);
    return {};
  }
  const std::string label = RestoredLabel(out_dir, *repo);
  if (auto st = engine.RestoreFromDir(out_dir, {{label, *repo}}, label); !st) {
    base::logf("[bootstrap] warning: failed to restore snapshot from {}: {}", out_dir, st.error().message());
    return {};
  }
  base::logf("[bootstrap] restored single-repo snapshot for {}", label);
  AutoLoadResult result;
  // Sizes are given only when the snapshot records a positive one, keyed by the absolute path: 400
  // bytes become 100 tokens.
  if (const auto served = engine.Snapshot(); served && served->meta.source_bytes > 0) {
    result.sizes = SizeMap{{*repo, served->meta.source_bytes / 4}};
  }
  return result;
}

// The findings and the labels are checked before the engine is touched, so an error from either
// leaves it serving what it served before.
base::Status RestoreSnapshot(engine::Engine& engine, const std::vector<std::string>& repo_paths) {
  if (repo_paths.empty()) return base::Error("no repository to restore");
  const std::string dir = engine.OutputDir(repo_paths.front());
  // Only checked here: the restore reads the findings again.
  auto text = engine::ReadOutputFile(dir, "insights.json");
  if (!text) return base::Error::wrap(fmt::format("reading insights from {}", dir), text.error());
  if (auto insights = facts::ParseInsights(*text); !insights) {
    return base::Error::wrap(fmt::format("reading insights from {}", dir), insights.error());
  }

  engine::RepoPathMap paths;
  std::map<std::string, std::string> owner_of;  // label -> the path that took it
  std::string first_label;
  for (const std::string& path : repo_paths) {
    std::string label = RestoredLabel(engine.OutputDir(path), path);
    // emplace keeps the earlier path on a clash, so the message can name both: x/svc and y/svc
    // both fall back to the label svc. A path listed twice is refused in the same way.
    if (auto [it, fresh] = owner_of.emplace(label, path); !fresh) {
      return base::Error(fmt::format("{} and {} are both labelled {}", it->second, path, base::quote(label)));
    }
    // path refers into repo_paths, so comparing addresses picks out the first element itself.
    if (&path == &repo_paths.front()) first_label = label;
    paths[label] = path;
  }
  // With several members the labels stored on the facts stay.
  const std::string label = repo_paths.size() == 1 ? first_label : std::string();
  return engine.RestoreFromDir(dir, std::move(paths), label);
}

}  // namespace tarvo::bootstrap
