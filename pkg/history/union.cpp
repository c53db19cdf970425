/*
 * Merges the local log with a shared store's records into one sorted list, and reads a revision's
 * lines from whichever side has them. BuildUnion takes the local entries first, then folds each
 * store record into the revision with the same id or appends it, and sorts last with unionBefore.
 * Lines later uses the locality flag and the record set there to choose between local contents and
 * the store.
 */
#include "pkg/history/union.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "pkg/history/blobs.h"

namespace tarvo::history {
namespace {

std::string LocalOrigin(const Entry& e) {
  return e.Origin.empty() ? std::string("local") : "local (pulled from " + e.Origin + ")";
}

// A revision known only from the store is ordered by its record's line; a local one keeps its log
// sequence even when a record was attached.
int64_t UnionSequence(const UnionRevision& r) { return !r.Local && r.Record ? r.Record->Line : r.Entry.Seq; }

}  // namespace

bool unionBefore(const UnionRevision& a, const UnionRevision& b) {
  if (const int c = compareInstant(a.Entry.At, b.Entry.At); c != 0) return c < 0;
  // An empty origin sorts first, so at one instant this machine's own revisions come before pulled
  // ones.
  if (a.Entry.Origin != b.Entry.Origin) return a.Entry.Origin < b.Entry.Origin;
  if (a.Local != b.Local) return a.Local;
  if (const int64_t sa = UnionSequence(a), sb = UnionSequence(b); sa != sb) return sa < sb;
  return a.Entry.ID < b.Entry.ID;
}

std::vector<UnionRevision> BuildUnion(const std::vector<Entry>& local, const Share* share, std::string_view repo) {
  std::vector<UnionRevision> out;
  // Holds indices, not pointers, because out may reallocate while it grows; they are valid only
  // until the sort.
  std::map<std::string, size_t, std::less<>> position;
  for (const auto& e : local) {
    // An entry without an id is never merged: each stands alone.
    if (!e.ID.empty() && !position.try_emplace(e.ID, out.size()).second) continue;
    out.push_back({e, {LocalOrigin(e)}, true, std::nullopt});
  }
  if (share != nullptr) {
    for (auto& record : share->RevisionsFor(repo)) {
      std::string origin = "store:" + record.Source;
      auto it = record.ID.empty() ? position.end() : position.find(record.ID);
      if (it != position.end()) {
        UnionRevision& seen = out[it->second];
        seen.Origins.push_back(std::move(origin));
        // Only the first record is kept; later ones add just their origin.
        if (!seen.Record) seen.Record = std::move(record);
        continue;
      }
      if (!record.ID.empty()) position.emplace(record.ID, out.size());
      // The entry must be derived before record is moved into the revision.
      Entry entry = share->EntryFor(record);
      out.push_back({std::move(entry), {std::move(origin)}, false, std::move(record)});
    }
  }
  // Revisions that tie on each key, such as two without an id, keep the order in which they were
  // found.
  std::stable_sort(out.begin(), out.end(), unionBefore);
  return out;
}

base::Result<std::string> UnionRepo(const std::vector<Entry>& local, const Share* share, std::string_view repo) {
  if (!repo.empty()) return std::string(repo);
  for (auto it = local.rbegin(); it != local.rend(); ++it) {
    if (!it->Repo.empty()) return it->Repo;
  }
  // Without a store, an unknown repository is an empty text, not an error.
  if (share == nullptr) return std::string();
  auto repos = share->Repos();
  if (repos.size() == 1) return repos.front();
  if (repos.empty()) {
    // Chains left out because they do not read are what a reader must hear
    // about: the store may well hold revisions, on a chain that was altered.
    if (!share->Skipped.empty()) {
      return base::Error::with_cause(
          fmt::format("the store at {} holds no revision that reads: every chain that records one is tampered "
                      "({}); run `history verify {}`",
                      share->Dir, fmt::join(share->Skipped, "; "), share->Dir),
          kErrTampered);
    }
    return base::Error(fmt::format("the store at {} holds no revisions", share->Dir));
  }
  return base::Error(
      fmt::format("cannot tell which repository is meant: the local history is "
                  "empty and the store holds {} ({}). Snapshot the "
                  "repository once so its identity is recorded, or pass --repo",
                  repos.size(), fmt::join(repos, ", ")));
}

base::Result<UnionLines> UnionRevision::Lines(std::string_view root, const Share* share) const {
  if (Local && Entry.Blob) {
    auto stored = LoadLines(root, Entry.Blob->Segment, Entry.Blob->Member);
    if (stored.ok()) return UnionLines{std::move(stored->FactLines), std::move(stored->InsightLines)};
    // Only contents that are gone may be answered by the store; damage is reported.
    if (!stored.error().is(kErrContentsGone)) return stored.error();
  }
  if (share != nullptr && Record) {
    // The store's error is passed on unchanged, so a caller can tell pruned, missing and tampered
    // payloads apart.
    auto payload = share->LoadPayload(Record->ID);
    if (!payload.ok()) return payload.error();
    return UnionLines{std::move(payload->FactLines), std::move(payload->InsightLines)};
  }
  return kErrContentsGone;
}

}  // namespace tarvo::history
