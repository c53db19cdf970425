// The local architecture history of a repository: one revision per recorded
// snapshot, a line of log.jsonl each, with the revision's identity, git
// state, comparability epoch and delta summary against the snapshot before
// it. The history is derived data: deleting it loses only convenience.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::history {

// "no architecture history recorded": nothing was recorded yet.
inline const base::ErrorTag kErrNoHistory{"no architecture history recorded"};
// The store declares a format this build does not read; the error's message
// names the root and the declared version.
inline const base::ErrorTag kErrUnknownFormat{"unknown history store format"};

// The store format this build reads and writes.
inline constexpr int kStoreFormat = 1;

// One member repository of a snapshot of several.
struct RepoRef {
  std::string Label;   // "label", always
  std::string Commit;  // "commit", left out when empty
  bool Dirty = false;  // "dirty", left out when false
  friend bool operator==(const RepoRef&, const RepoRef&) = default;
};

// Where a revision's contents are stored: member 1..64 of a segment (from 1).
struct BlobRef {
  int64_t Segment = 0;  // "segment", always
  int64_t Member = 0;   // "member", always
  friend bool operator==(const BlobRef&, const BlobRef&) = default;
};

// The delta of a revision against the snapshot recorded before it.
struct Summary {
  int64_t FactsAdded = 0;        // "facts_added", left out when 0 (likewise below)
  int64_t FactsRemoved = 0;      // "facts_removed"
  int64_t FactsChanged = 0;      // "facts_changed"
  int64_t EdgesAdded = 0;        // "edges_added"
  int64_t EdgesRemoved = 0;      // "edges_removed"
  int64_t FindingsNew = 0;       // "findings_new"
  int64_t FindingsResolved = 0;  // "findings_resolved"
  std::map<std::string, int64_t, std::less<>> ByKind;  // "by_kind": net change per kind, left out when empty
  int64_t FactCount = 0;      // "fact_count", always
  int64_t InsightCount = 0;   // "insight_count", always
  bool Initial = false;       // "initial", left out when false
  bool Incomparable = false;  // "incomparable", left out when false
  friend bool operator==(const Summary&, const Summary&) = default;

  // Whether no count of the delta moved (totals, ByKind and flags aside).
  bool Empty() const;
  // "initial: 42 facts, 1 findings", "2 new findings · 1 resolved · +5/-2 facts · ~3 changed · +4 edges",
  // "no architectural change".
  std::string Headline() const;
};

// One log line; keys written in field order.
struct Entry {
  std::string ID;     // "id", always: "sha256:" and 64 hex digits
  std::string Repo;   // "repo", always
  int64_t Seq = 0;    // "seq", always
  std::string At;     // "at", always: the snapshot's generated_at
  std::string Epoch;  // "epoch", always: 12 hex digits
  std::optional<facts::GitInfo> Git;     // "git", when present
  std::vector<std::string> Parents;      // "parents", when not empty
  std::vector<RepoRef> Repos;            // "repos", when not empty
  history::Summary Summary;              // "summary", always
  std::vector<std::string> Refs;         // "refs", when not empty
  std::string Origin;                    // "origin", when not empty
  std::optional<BlobRef> Blob;           // "blob", when present

  // No git information, or a dirty working tree.
  bool Working() const;
  std::string Commit() const;
  std::string Ref() const;
  std::string Short() const;
};

// The id without "sha256:", cut to 7 bytes.
std::string ShortID(std::string_view id);

// The comparability epoch of a meta: 12 hex digits of a digest over the
// versions, hashes and sorted plug-in lists.
std::string Epoch(const facts::SnapshotMeta& meta);

// Compact JSON of one log line (without the line feed).
void WriteJSON(base::JsonWriter& w, const Entry& e);
void WriteJSON(base::JsonWriter& w, const Summary& s);
// One log line decoded; unknown keys are ignored.
base::Result<Entry> DecodeEntry(std::string_view json);

}  // namespace tarvo::history
