// The census of what a run could not see: files and directories left out by
// ignore globs, skipped providers, relation targets outside the graph,
// exemptions and suppressions that match nothing, dynamic dispatch, and
// where providers disagreed with the extractors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/facts/snapshot.h"

namespace tarvo::check {

struct Policy;   // verdict.h
struct Verdict;  // verdict.h

struct ProviderOverlapLine {
  std::string Name;             // "name"
  int64_t AlreadyResolved = 0;  // "already_resolved", always
  int64_t Respelled = 0;        // "respelled", always
  int64_t Conflict = 0;         // "conflict", always
};

struct Census {
  bool Recorded = false;                             // "recorded"
  int64_t FilesExcludedByIgnore = 0;                 // "files_excluded_by_ignore"
  int64_t DirsExcludedByIgnore = 0;                  // "dirs_excluded_by_ignore"
  std::vector<facts::ProviderSkip> ProviderSkips;    // "provider_skips", left out when empty
  std::map<std::string, int64_t> OutsideGraph;       // "outside_graph", left out when empty
  int64_t DeadExemptions = 0;                        // "dead_exemptions"
  int64_t UnusedSuppressions = 0;                    // "unused_suppressions"
  int64_t DynamicFeatureClasses = 0;                 // "dynamic_feature_classes"
  std::vector<ProviderOverlapLine> ProviderOverlap;  // "provider_overlap", left out when empty
};

// The verdict with its census set from the current metadata, the current
// findings and the policy's suppressions; nothing else changes.
Verdict AttachCensus(Verdict v, const facts::SnapshotMeta& current_meta, const std::vector<facts::Insight>& current,
                     const Policy& policy);

// "could not see: …" in one line; callable on an absent census.
std::string Line(const Census* census);

}  // namespace tarvo::check
