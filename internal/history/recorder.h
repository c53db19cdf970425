// The history recorder: the engine's snapshot hook. Every snapshot whose
// artifacts the engine writes becomes a revision of its repository's local
// history. It never fails the run: every problem is logged as a warning.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/path_scope.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"

namespace tarvo::history {

struct RecorderOptions {
  std::string Dir;
  bool Blobs = true;
  int64_t WorkingKeep = 0;
  int64_t RevisionKeep = 0;
  int64_t BlobKeep = 0;
  config::PathScope DirScope;  // where Dir may lead
};

// One written snapshot, as the engine hands it over.
struct SnapshotRecord {
  std::string RepoPath;
  facts::SnapshotMeta Meta;
  std::shared_ptr<const facts::Snapshot> Snapshot;
  std::string FactsPath;
  std::string PreviousDir;
  std::function<std::vector<std::string>()> Parents;  // may be empty
  std::function<std::vector<RepoRef>()> Repos;        // may be empty
  // May be empty. Asked once the revision is worked out, before it is
  // stored: false drops it (the other output files could not be written).
  std::function<bool()> Proceed;
  // FactsPath's lines as written (each without its line feed), when the
  // engine still holds them: they are not read back. May be null.
  std::shared_ptr<const std::vector<std::string_view>> FactLines;
};

// Records of different repositories' histories may run at once, on
// threads of their own; those of one history follow each other.
class Recorder {
 public:
  explicit Recorder(RecorderOptions opts) : opts_(std::move(opts)) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Record(const SnapshotRecord& rec);

 private:
  // What the output directory held before this snapshot: its facts.jsonl
  // (streamed on use), its findings and its meta.
  struct PreviousSide;
  struct sharedRead;

  // The revision's contents when contents storage is on; none (and a
  // warning) when they cannot be gathered.
  std::optional<Contents> contents(const facts::Snapshot& snapshot, const SnapshotRecord& rec);
  // The lines of a facts.jsonl whose recorded digest is digest, read once
  // for the records of that text running at once; "" reads it alone.
  base::Result<std::shared_ptr<const SharedLines>> factLinesOf(const std::string& path, const std::string& digest);
  // summarize, cached per pair of snapshots for the process's life.
  Summary summarizeOnce(const facts::Snapshot& snapshot, const PreviousSide* side);
  std::shared_ptr<std::mutex> rootLock(const std::string& root);
  static std::optional<PreviousSide> previousSideFor(const std::string& dir);
  // Empty without a side or when an id or hash of either snapshot is unknown.
  static std::string summaryKey(const PreviousSide* side, const facts::SnapshotMeta& meta);
  static Summary summarize(const facts::Snapshot& snapshot, const PreviousSide* side);

  RecorderOptions opts_;
  std::mutex mu_;  // guards the maps below, never held while recording
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> roots_;  // root -> its records' lock
  std::map<std::string, std::string, std::less<>> recorded_;   // root -> snapshot id
  std::map<std::string, Summary, std::less<>> summaries_;      // summary key -> summary
  std::map<std::string, std::weak_ptr<sharedRead>, std::less<>> reads_;  // facts digest -> its lines
};

// The fact lines of a file as written (empty lines dropped, "\r\n" taken as
// a line end), as views of its bytes, with their hash when the file is
// exactly its lines each ended by a line feed.
base::Result<std::shared_ptr<const SharedLines>> readSharedLines(const std::string& path);
// The same of lines a file holds (each ended by a line feed there), which
// the result keeps; the same errors.
base::Result<std::shared_ptr<const SharedLines>> sharedLinesOf(
    std::shared_ptr<const std::vector<std::string_view>> lines);

}  // namespace tarvo::history
