// The engine's accounting of a snapshot: how each walked file fared (the
// file census), what lies outside the graph (the unseen census), the
// metadata of one member of a union, and what the snapshot recorder is told.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::engine {

class PendingGitStates;  // pending_git.h

// An enabled extractor that can say which files it would read.
struct FileOwnerEntry {
  std::string name;
  std::function<bool(std::string_view file)> owns_file;
};

// kept: the files the walk kept; prefix: "<label>/" where the store's files
// carry it, else ""; owners: the enabled file-owning extractors (any order);
// ran: the names of the extractors that ran; skipped_files: the walk's
// skipped-file count.
facts::FileCensus FileCensusOf(const facts::Store& store, const std::vector<std::string>& kept,
                               std::string_view prefix, std::vector<FileOwnerEntry> owners,
                               const std::vector<std::string>& ran, int64_t skipped_files,
                               const std::vector<facts::ParseError>& parse_errors);

facts::UnseenCensus UnseenCensusOf(const facts::Store& store, int64_t files_excluded,
                                   int64_t dirs_excluded,
                                   const std::vector<facts::ProviderRecord>& providers,
                                   const std::vector<facts::Insight>& insights);

// The package prefix of an unresolved import target: "a" for "a/b/c",
// "@s/n" for "@s/n/x"; "" for "lodash", "./x" and "@s/n".
std::string UnresolvedImportPrefix(std::string_view target);

// The union's metadata with everything about walking, parsing and git taken
// from the member's.
facts::SnapshotMeta WithMemberProvenance(const facts::SnapshotMeta& union_meta,
                                         const facts::SnapshotMeta& member);

// The metadata for a repository path: the zero metadata when served is
// null (no snapshot served); the member's metadata with provenance applied
// when the absolute form of repo_path is a key of members (absolute member
// path → the member's own metadata); else the served metadata.
facts::SnapshotMeta MetaFor(const facts::SnapshotMeta* served,
                            const std::map<std::string, facts::SnapshotMeta>& members,
                            const std::string& repo_path);

// The present git state of one repository of a union.
struct RepoState {
  std::string label;
  std::string commit;  // "" when git gives none
  bool dirty = false;
};

// One RepoState per label and path (the two lists run in step), sorted by
// label; empty for fewer than two repositories. A path that ahead covers
// takes the state read there instead of asking git again.
std::vector<RepoState> RepoStates(const std::vector<std::string>& labels,
                                  const std::vector<std::string>& paths,
                                  std::string_view output_dir, const PendingGitStates* ahead = nullptr);

// What the snapshot recorder receives for every written snapshot.
struct SnapshotRecord {
  std::string repo_path;
  facts::SnapshotMeta meta;  // as written: member provenance and output hashes applied
  std::shared_ptr<const facts::Snapshot> snapshot;
  std::string facts_path;
  // The lines of facts_path as written (each without its line feed), when
  // the run still holds them: the recorder then need not wait for the file
  // nor read it back. Null otherwise.
  std::shared_ptr<const std::vector<std::string_view>> facts_lines;
  std::string previous_dir;
  std::function<std::vector<std::string>()> parents;  // runs git when called
  std::function<std::vector<RepoState>()> repos;      // runs git when called
  // May be empty. Asked before the revision is stored, once the other
  // output files are written: false (a write failed) drops the revision.
  std::function<bool()> proceed;
};

using SnapshotRecorder = std::function<void(const SnapshotRecord&)>;

}  // namespace tarvo::engine
