/*
 * Answers whether a snapshot still fits the working tree, in two ways. Drift walks the tree again
 * and compares file hashes with the recorded ones, giving the paths modified, added and removed,
 * or an unknown result with a reason when no comparison is possible. Staleness hashes nothing: it
 * checks the snapshot's age and compares the git state recorded for each loaded repository with
 * the present one. The helpers between them decide which repositories are loaded and whether the
 * global receipt or the snapshot's own metadata describes them.
 */
#include "internal/engine/drift.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/base/format.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/receipts.h"
#include "internal/engine/walk.h"

namespace tarvo::engine {
namespace {

constexpr std::string_view kNoHashes =
    "the snapshot recorded no file hashes, so whether it still matches the working tree cannot be verified";
constexpr std::string_view kOtherGlobs =
    "the snapshot was taken under different ignore globs than this server's config, so whether it "
    "still matches the working tree cannot be verified here";

// An empty reason is allowed: Summary then falls back to the text about missing hashes.
engine::Drift UnknownDrift(std::string reason = "") {
  engine::Drift d;
  d.unknown = true;
  d.reason = std::move(reason);
  return d;
}

}  // namespace

// With two files modified, one added and a limit of 2 this gives "2 modified, 1 added (e.g. a.go,
// b.go, …)". An unknown drift gives its reason, and no drift the empty string.
std::string Drift::Summary(size_t limit) const {
  if (unknown) return reason.empty() ? std::string(kNoHashes) : reason;
  if (!Any()) return "";
  std::vector<std::string> counts;
  if (!modified.empty()) counts.push_back(fmt::format("{} modified", modified.size()));
  if (!added.empty()) counts.push_back(fmt::format("{} added", added.size()));
  if (!removed.empty()) counts.push_back(fmt::format("{} removed", removed.size()));
  std::string out = fmt::format("{}", fmt::join(counts, ", "));

  std::vector<std::string_view> examples;
  // Modified paths use up the limit first, then added, then removed. The break leaves only the
  // inner loop; the later lists then stop at their first path.
  for (const auto* list : {&modified, &added, &removed}) {
    for (const auto& p : *list) {
      if (examples.size() >= limit) break;
      examples.push_back(p);
    }
  }
  // A limit of 0 leaves the counts alone, without empty brackets.
  if (examples.empty()) return out;
  out += " (e.g. ";
  out += fmt::format("{}", fmt::join(examples, ", "));
  if (examples.size() < Count()) out += ", \u2026";
  out += ")";
  return out;
}

// Paths are made canonical so that they can be compared with receipt entries made canonical the
// same way. The snapshot's own path counts only when the bundle lists no usable path.
std::set<std::string> LoadedRepoSet(const SnapshotBundle& bundle) {
  std::set<std::string> loaded;
  if (bundle.repo_paths) {
    for (const auto& [label, path] : *bundle.repo_paths) {
      if (!path.empty()) loaded.insert(CanonicalRepoPath(path));
    }
  }
  if (loaded.empty() && bundle.snapshot && !bundle.snapshot->meta.repo_path.empty()) {
    loaded.insert(CanonicalRepoPath(bundle.snapshot->meta.repo_path));
  }
  return loaded;
}

bool DescribesAny(const facts::GraphReceipt* receipt, const std::set<std::string>& loaded) {
  if (receipt == nullptr || loaded.empty() || !receipt->repos) return false;
  return std::any_of(receipt->repos->begin(), receipt->repos->end(), [&](const facts::GraphRepoEntry& e) {
    return !e.path.empty() && loaded.contains(CanonicalRepoPath(e.path));
  });
}

// Prefers the receipt's entries for loaded repositories. If the receipt has none, perhaps because
// it describes another graph, a single entry is built from the snapshot's metadata; without a
// repository path there the result is empty.
std::vector<facts::GraphRepoEntry> StalenessEntries(const facts::GraphReceipt* receipt,
                                                    const facts::Snapshot* snapshot,
                                                    const std::set<std::string>& loaded) {
  std::vector<facts::GraphRepoEntry> out;
  if (receipt != nullptr && receipt->repos && !loaded.empty()) {
    for (const auto& e : *receipt->repos) {
      if (!e.path.empty() && loaded.contains(CanonicalRepoPath(e.path))) out.push_back(e);
    }
    if (!out.empty()) return out;
  }
  if (snapshot != nullptr && !snapshot->meta.repo_path.empty()) {
    facts::GraphRepoEntry own;
    own.label = snapshot->meta.Label();
    own.path = snapshot->meta.repo_path;
    own.git = snapshot->meta.git;
    out.push_back(std::move(own));
  }
  return out;
}

base::Result<engine::Drift> Engine::Drift(std::string_view repo_path) const {
  const auto snapshot = Snapshot();
  // Having no snapshot is an unknown drift, not an error.
  if (!snapshot) return UnknownDrift();
  return DriftFromMeta(repo_path, snapshot->meta);
}

base::Result<engine::Drift> Engine::DriftFromMeta(std::string_view repo_path,
                                                  const facts::SnapshotMeta& meta) const {
  std::map<std::string, std::string> recorded;
  for (const auto& fh : meta.file_hashes) recorded[fh.path] = fh.hash;
  if (recorded.empty()) return UnknownDrift();
  const auto& cfg = Config();
  // Under other globs the walk keeps other files, and the difference would look like files added
  // or removed. A snapshot without a glob hash skips this check and is compared as it is.
  if (!meta.ignore_glob_hash.empty() &&
      meta.ignore_glob_hash != ComputeIgnoreGlobHash(cfg.ignore, cfg.test_globs)) {
    return UnknownDrift(std::string(kOtherGlobs));
  }

  const std::string root(repo_path);
  const auto ctx = base::Context::background();
  WalkResult walk = WalkRepo(ctx, root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  // A failed walk must end here: with a partial file list, the files not reached would be reported
  // as removed.
  if (walk.error) return base::Error::wrap(fmt::format("walking {}", root), *walk.error);
  const auto current = ComputeFileHashes(ctx, root, walk.files);

  engine::Drift d;
  // Both maps iterate in byte order, so the lists come out sorted.
  for (const auto& [path, hash] : current) {
    const auto it = recorded.find(path);
    if (it == recorded.end()) {
      d.added.push_back(path);
    } else if (it->second != hash) {
      d.modified.push_back(path);
    }
  }
  // The loop above sees only files that exist now, so recorded paths that are gone need this
  // second pass.
  for (const auto& [path, hash] : recorded) {
    if (!current.contains(path)) d.removed.push_back(path);
  }
  return d;
}

engine::Staleness Engine::Staleness(std::chrono::nanoseconds max_age,
                                    std::chrono::system_clock::time_point now) const {
  auto receipt = LoadGlobalReceipt();
  // An unreadable receipt is no failure; the snapshot's metadata then has to serve alone.
  const facts::GraphReceipt* rec = receipt.ok() ? &*receipt : nullptr;
  const auto bundle = Current();
  const auto loaded = LoadedRepoSet(*bundle);
  engine::Staleness s;
  if (loaded.empty()) return s;
  const facts::Snapshot* snapshot = bundle->snapshot.get();

  if (snapshot != nullptr) s.generated_at = base::parse_rfc3339(snapshot->meta.generated_at);
  // The receipt's time stands in only when the snapshot gives none that parses, and only if the
  // receipt covers a loaded repository; otherwise it would date some other graph.
  if (!s.generated_at && rec != nullptr && !rec->generated_at.empty() && DescribesAny(rec, loaded)) {
    s.generated_at = base::parse_rfc3339(rec->generated_at);
  }
  if (s.generated_at) {
    s.age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *s.generated_at);
    // An age of exactly max_age is not yet too old. If no time is known, neither field is set.
    s.too_old = s.age > max_age;
  }

  for (const auto& entry : StalenessEntries(rec, snapshot, loaded)) {
    if (entry.path.empty() || !entry.git) continue;
    const auto present = GitState(entry.path, Config().output.dir);
    if (!present) continue;
    // A moved commit is reported alone, whether or not the tree is dirty too, so an entry adds at
    // most one change.
    if (present->commit != entry.git->commit) {
      s.changed.push_back({entry.label, "commit moved"});
    } else if (!entry.git->dirty && present->dirty) {
      // Reported only if the tree was clean when recorded. If it was dirty already, the flag
      // cannot tell old changes from new ones.
      s.changed.push_back({entry.label, "uncommitted changes"});
    }
  }
  return s;
}

}  // namespace tarvo::engine
