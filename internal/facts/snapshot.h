// The records of a snapshot: its metadata (snapshot.meta.json), the receipt
// derived from it (receipt.json), the record of a served graph, and the
// companion records they hold.
//
// Fields carry their JSON keys as names and are written in declaration
// order. A key written "always" appears whatever the value (an absent list
// or record as null); the others are left out when empty: "", 0, false, an
// absent record, an empty list or map. Lists that are always written are
// optional, so that an absent list (null) stays apart from an empty one ([]).
// Times are RFC 3339 texts, durations span texts, both as the producer
// formatted them.
//
// The decoders take what the encoders write and ignore unknown keys; a value
// of the wrong type is an error naming the key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"

namespace tarvo::facts {

using StringList = std::vector<std::string>;
// A list whose absence is written as null.
using NullableStringList = std::optional<StringList>;

struct FileHash {
  std::string path;      // always
  std::string hash;      // always: hex SHA-256 without prefix
  std::string mod_time;  // always; empty when the file could not be examined
};

struct GitInfo {
  std::string ref;
  std::string commit;
  bool dirty = false;  // always
  std::string remote;  // normalised, without user information
};

struct ParseError {
  std::string extractor;  // always
  std::string file;
  std::string msg;  // always
};

struct CensusCause {
  std::string cause;  // always
  int64_t count = 0;  // always
};

struct ProviderCensus {
  int64_t files_seen = 0;           // always
  int64_t declarations_parsed = 0;  // always
  int64_t constructs_skipped = 0;   // always
  std::vector<CensusCause> skip_causes;
};

struct ProviderReuse {
  int64_t reused = 0;    // always
  int64_t computed = 0;  // always
  int64_t files_reused = 0;
  int64_t files_computed = 0;
  int64_t outside_scope = 0;
  std::string cache;  // "hit" or "miss"
  std::string miss;   // "version", "lockfile" or "files"
};

struct ProviderDifference {
  std::string cause;  // always
  int64_t count = 0;  // always
  StringList examples;
};

struct TargetPair {
  std::string source;     // always
  std::string provider;   // always
  std::string extractor;  // always
};

struct RelationOverlap {
  int64_t already_resolved = 0;     // always
  int64_t respelled = 0;            // always
  int64_t conflict = 0;             // always
  int64_t no_extractor_symbol = 0;  // always
  int64_t provider_only = 0;        // always
  std::vector<TargetPair> respellings;
  std::vector<TargetPair> conflicts;
};

struct ProviderRecord {
  std::string name;  // always
  std::string version;
  int64_t fact_count = 0;  // always
  bool skipped = false;
  std::string reason;
  int64_t excluded_by_ignore = 0;
  std::optional<ProviderCensus> census;
  std::optional<ProviderReuse> reuse;
  int64_t agreed = 0;
  int64_t differing = 0;
  int64_t one_sided = 0;
  std::vector<ProviderDifference> differences;
  std::map<std::string, RelationOverlap> overlap;  // by relation kind
  std::string commit;
  bool dirty = false;
  std::string commit_source;  // "provider" or "git at merge"
};

struct CoverageSummary {
  int64_t services_total = 0;    // always
  int64_t coverage_gaps = 0;     // always
  int64_t unresolved_edges = 0;  // always
  int64_t external_edges = 0;
  int64_t extractors_reporting = 0;
  int64_t extraction_unresolved = 0;
};

struct FileCensus {
  int64_t files_walked = 0;        // always
  int64_t parsed = 0;              // always
  int64_t excluded_by_ignore = 0;  // always
  int64_t excluded_by_kind = 0;    // always
  std::map<std::string, int64_t> excluded_kinds;
  int64_t skipped_with_cause = 0;  // always
  std::vector<CensusCause> top_skip_causes;

  // Whether every walked file is counted exactly once.
  bool Sums() const;
};

struct ProviderSkip {
  std::string name;  // always
  std::string reason;
  std::vector<CensusCause> causes;
};

struct UnseenCensus {
  int64_t files_excluded_by_ignore = 0;  // always
  int64_t dirs_excluded_by_ignore = 0;   // always
  std::vector<ProviderSkip> provider_skips;
  std::map<std::string, int64_t> outside_graph;           // by relation kind
  std::map<std::string, int64_t> outside_graph_prefixes;  // by import prefix
  int64_t dead_exemptions = 0;          // always
  int64_t dynamic_feature_classes = 0;  // always
};

struct Receipt;

struct SnapshotMeta {
  std::string repo_path;  // always
  std::string repo_label;
  std::string generated_at;      // always
  std::string duration;          // always
  NullableStringList extractors;  // always
  NullableStringList explainers;  // always
  NullableStringList renderers = StringList{};  // always; [] until rendering sets it
  std::vector<FileHash> file_hashes;
  int64_t fact_count = 0;     // always
  int64_t insight_count = 0;  // always
  std::vector<ProviderRecord> providers;
  std::string tarvo_version;
  std::string snapshot_id;
  std::optional<GitInfo> git;
  std::string config_hash;
  std::string extractor_version;
  int64_t files_seen = 0;
  int64_t files_parsed = 0;
  int64_t source_bytes = 0;
  int64_t files_skipped = 0;
  int64_t dirs_skipped = 0;
  StringList skipped_sample;
  std::string ignore_glob_hash;
  StringList shadowed_extractors;
  int64_t parse_errors = 0;
  std::vector<ParseError> parse_error_sample;
  int64_t heuristic_insights = 0;
  std::optional<CoverageSummary> coverage;
  std::optional<FileCensus> census;
  std::map<std::string, std::string> output_hashes;  // file name → "sha256:<hex>"
  std::optional<UnseenCensus> unseen;

  // The repository label, else the directory name of the repository path.
  std::string Label() const;
  // The receipt of this meta.
  facts::Receipt Receipt() const;
};

struct Snapshot {
  SnapshotMeta meta;
  std::optional<FactList> facts;                   // always; shares the store's list
  std::optional<std::vector<Insight>> insights;    // always
  std::optional<std::vector<Artifact>> artifacts;  // always
};

// Unlike in the meta, every count is written, zeros included.
struct ReceiptQuality {
  int64_t files_seen = 0;
  int64_t files_parsed = 0;
  int64_t files_skipped = 0;
  int64_t dirs_skipped = 0;
  StringList skipped_sample;
  int64_t parse_errors = 0;
  std::vector<ParseError> parse_error_sample;
  int64_t heuristic_insights = 0;
  std::optional<CoverageSummary> coverage;
  std::optional<FileCensus> census;
};

struct Receipt {
  std::string snapshot_id;     // always
  int64_t format_version = 1;  // always
  std::string tarvo_version;   // always
  std::string extractor_version;
  std::string generated_at;  // always
  std::string duration;      // always
  std::string repo_path;     // always
  std::optional<GitInfo> git;
  NullableStringList extractors;  // always
  NullableStringList explainers;  // always
  StringList renderers;
  std::vector<ProviderRecord> providers;
  std::string config_hash;
  std::string ignore_glob_hash;
  std::map<std::string, std::string> output_hashes;
  int64_t fact_count = 0;     // always
  int64_t insight_count = 0;  // always
  ReceiptQuality quality;     // always
};

struct GraphRepoEntry {
  std::string label;  // always
  std::string path;   // always: absolute
  std::optional<GitInfo> git;
  std::string added_at;      // always
  std::string in_graph_for;  // always
  int64_t fact_count = 0;    // always
  std::string commit_changed_at;
  int64_t source_bytes = 0;
};

struct GraphWriter {
  int64_t pid = 0;  // always
  int64_t client_pid = 0;
};

struct GraphReceipt {
  std::string generated_at;        // always
  std::string tarvo_version;       // always
  std::string snapshot_id;         // always
  int64_t fact_count = 0;          // always
  int64_t insight_count = 0;       // always
  int64_t service_count = 0;       // always
  int64_t cross_repo_edge_count = 0;  // always
  std::optional<CoverageSummary> coverage;
  std::optional<std::vector<GraphRepoEntry>> repos;  // always; sorted by label
  std::optional<GraphWriter> writer;

  // The labels of the repositories joined with ", "; past n of them, the
  // first n and " and <k> more".
  std::string RepoLabels(size_t n) const;
};

// The names of the providers that ran (not skipped), sorted bytewise;
// absent when none ran.
NullableStringList RanProviders(const std::vector<ProviderRecord>& providers);

// Encoders: the record as one JSON value, in the writer's style.
void WriteJSON(base::JsonWriter& w, const FileHash& r);
void WriteJSON(base::JsonWriter& w, const GitInfo& r);
void WriteJSON(base::JsonWriter& w, const ParseError& r);
void WriteJSON(base::JsonWriter& w, const CensusCause& r);
void WriteJSON(base::JsonWriter& w, const ProviderCensus& r);
void WriteJSON(base::JsonWriter& w, const ProviderReuse& r);
void WriteJSON(base::JsonWriter& w, const ProviderDifference& r);
void WriteJSON(base::JsonWriter& w, const TargetPair& r);
void WriteJSON(base::JsonWriter& w, const RelationOverlap& r);
void WriteJSON(base::JsonWriter& w, const ProviderRecord& r);
void WriteJSON(base::JsonWriter& w, const CoverageSummary& r);
void WriteJSON(base::JsonWriter& w, const FileCensus& r);
void WriteJSON(base::JsonWriter& w, const ProviderSkip& r);
void WriteJSON(base::JsonWriter& w, const UnseenCensus& r);
void WriteJSON(base::JsonWriter& w, const SnapshotMeta& r);
void WriteJSON(base::JsonWriter& w, const Snapshot& r);
void WriteJSON(base::JsonWriter& w, const ReceiptQuality& r);
void WriteJSON(base::JsonWriter& w, const Receipt& r);
void WriteJSON(base::JsonWriter& w, const GraphRepoEntry& r);
void WriteJSON(base::JsonWriter& w, const GraphWriter& r);
void WriteJSON(base::JsonWriter& w, const GraphReceipt& r);

// Decoders of one JSON document.
base::Result<SnapshotMeta> ParseSnapshotMeta(std::string_view json);
base::Result<Receipt> ParseReceipt(std::string_view json);
base::Result<GraphReceipt> ParseGraphReceipt(std::string_view json);

}  // namespace tarvo::facts
