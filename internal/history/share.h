// The writers of the shared history store: push copies this machine's
// committed revisions into the store and links a record for each into this
// machine's chain; pull imports a repository's revisions from the store
// into the local history; the shared collection writes prune records into
// this machine's chain and only then deletes payloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/history/write.h"
#include "pkg/history/share.h"

namespace tarvo::history {

// This machine's name in the store, kept in ~/.tarvo/source and made on
// first use (sanitised host name, "-", 8 random hex digits).
base::Result<std::string> SourceID();
// Every character but A-Z a-z 0-9 . _ - becomes "_"; "", "." and ".."
// become "machine".
std::string sanitizeSource(std::string_view raw);

struct PushReport {
  std::string Dir;
  std::string Source;
  int64_t Pushed = 0;
  int64_t NewPayloads = 0;
  int64_t AlreadyThere = 0;
  int64_t SkippedWorking = 0;
  std::vector<std::string> HeaderOnly;  // short ids
  std::vector<std::string> Failed;      // "<short id> (<error>)"
};

// An empty source means this machine's; all also pushes working revisions.
base::Result<PushReport> Push(const std::string& root, const std::string& dir, std::string_view source, bool all);

// How pulled revisions enter the local history: the configured limits,
// and whether contents are stored at all.
struct PullOptions {
  Options Keep;
  int64_t BlobKeep = 0;
  bool Blobs = true;
};

struct PullReport {
  std::string Dir;
  std::string Repo;
  int64_t Pulled = 0;
  int64_t AlreadyLocal = 0;
  // Older store revisions not imported because the revision keep in force
  // would drop them again at once.
  int64_t BeyondKeep = 0;
  std::vector<std::string> Pruned;  // short ids
  std::vector<std::string> Gaps;    // short ids
  // Sources left out because their chain file does not read: the reason
  // of each, naming the file and line.
  std::vector<std::string> SkippedSources;
};

// An empty repo means the repository the local history records.
base::Result<PullReport> Pull(const std::string& root, const std::string& dir, std::string_view repo,
                              const PullOptions& opts);

struct SharedGCOptions {
  int64_t KeepLast = 0;                               // 0 or less: no such policy
  std::optional<std::chrono::system_clock::time_point> KeepSince;  // absent: no such policy
  bool Apply = false;
  std::string Source;                                 // empty: this machine's
  std::optional<std::chrono::system_clock::time_point> Now;        // absent: the current time

  // "keep-last 3, keep-since 2026-08-01T00:00:00Z"
  std::string Policy() const;
};

struct SharedGCRemoval {
  std::string ID;
  std::string Repo;
  std::string At;
  std::string Source;
  int64_t Bytes = 0;
};

struct SharedGCReport {
  std::string Dir;
  std::string Policy;
  int64_t Revisions = 0;
  int64_t Kept = 0;
  std::vector<SharedGCRemoval> Removals;
  int64_t Bytes = 0;
  bool Applied = false;
  // Temporary files of a push that was killed (".tmp-*", "format.tmp-*" in
  // the store, entries/ and chains/), older than base::kStaleTempAge: an
  // applied collection removes them; other machines may be writing the
  // younger ones.
  int64_t StaleTemps = 0;
};

base::Result<SharedGCReport> SharedGC(const std::string& dir, const SharedGCOptions& opts);

// The steps the three writers are made of, visible to tests.

// Creates the store's directories (0755) and its format marker (0644) when
// missing; a marker naming another format is refused.
base::Status initShare(const std::string& dir);
// The stored contents of a local revision as a payload; kErrContentsGone
// when the revision has none left.
base::Result<SharePayload> payloadFor(const std::string& root, const Entry& entry);
// Publishes an entry file (gzip of the encoded payload, 0644) unless
// something already exists at path; true when this call created it.
base::Result<bool> writeShareEntry(const std::string& path, std::string_view bytes);
// Appends whole lines to a chain file in one write, creating it (0644). A
// last line an interrupted append left without its line feed is first
// completed when it reads as a record and cut when it does not, so what
// readers see is unchanged and the new lines never merge into it. Callers
// hold the chain's lock.
base::Status appendChain(const std::string& path, std::string_view bytes);
// <root>/share-state/<12 hex of the store path's digest>-<source>.head
std::string anchorPath(std::string_view root, std::string_view dir, std::string_view source);
// Refuses a push onto a chain that no longer holds the record this machine
// last pushed to it.
base::Status checkPushAnchor(const Share& share, const std::string& root, const std::string& dir,
                             std::string_view source);
base::Status writePushAnchor(const std::string& root, const std::string& dir, std::string_view source,
                             std::string_view head);
// The repository a pull imports: repo when given, else the newest local
// entry's, else the store's only one.
base::Result<std::string> pullRepo(const std::vector<Entry>& local, const Share& share, std::string_view repo);

// For tests: makes appendChain write its bytes in two halves with the crash
// point "chain append half written" between them. The writers' other crash
// points (see crashPoint in write.h): "shared entry staged" (an entry file
// written, not yet renamed), "shared entries written" (a push before its
// append), "prune records appended" and "pruned entry removed" (after each
// deletion of a collection).
void setSplitChainAppendForTesting(bool split);

}  // namespace tarvo::history
