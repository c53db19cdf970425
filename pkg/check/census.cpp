#include "pkg/check/census.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "pkg/check/render.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

namespace {

constexpr std::string_view kCensusPrefix = "could not see: ";

void censusCopyUnseen(Census& c, const facts::UnseenCensus& u) {
  c.Recorded = true;
  c.FilesExcludedByIgnore = u.files_excluded_by_ignore;
  c.DirsExcludedByIgnore = u.dirs_excluded_by_ignore;
  c.ProviderSkips = u.provider_skips;
  c.OutsideGraph = u.outside_graph;
  c.DeadExemptions = u.dead_exemptions;
  c.DynamicFeatureClasses = u.dynamic_feature_classes;
}

// Where each provider that ran met the extractors, summed over relation kinds.
void censusAddOverlap(Census& c, const std::vector<facts::ProviderRecord>& providers) {
  for (const auto& p : providers) {
    if (p.skipped || p.overlap.empty()) continue;
    ProviderOverlapLine line{.Name = p.name};
    for (const auto& [kind, o] : p.overlap) {
      line.AlreadyResolved += o.already_resolved;
      line.Respelled += o.respelled;
      line.Conflict += o.conflict;
    }
    c.ProviderOverlap.push_back(std::move(line));
  }
}

std::string censusSkipItem(const facts::ProviderSkip& s) {
  if (!s.reason.empty()) return fmt::format("{} skipped ({})", s.name, s.reason);
  if (s.causes.empty()) return {};
  std::vector<std::string> causes;
  causes.reserve(s.causes.size());
  for (const auto& c : s.causes) causes.push_back(fmt::format("{} {}", c.count, c.cause));
  return fmt::format("{}: {}", s.name, fmt::join(causes, ", "));
}

std::vector<std::string> censusItems(const Census& c) {
  std::vector<std::string> items;
  if (c.FilesExcludedByIgnore > 0 || c.DirsExcludedByIgnore > 0) {
    items.push_back(fmt::format("{} and {} excluded by ignore globs", plural(c.FilesExcludedByIgnore, "file", "files"),
                                plural(c.DirsExcludedByIgnore, "directory", "directories")));
  }
  for (const auto& s : c.ProviderSkips) {
    if (std::string item = censusSkipItem(s); !item.empty()) items.push_back(std::move(item));
  }
  for (const auto& [kind, count] : c.OutsideGraph) {
    if (count > 0) items.push_back(fmt::format("{} {} targets outside the graph", count, kind));
  }
  if (c.DeadExemptions > 0) {
    items.push_back(plural(c.DeadExemptions, "exemption matching nothing", "exemptions matching nothing"));
  }
  if (c.UnusedSuppressions > 0) {
    items.push_back(plural(c.UnusedSuppressions, "unused suppression", "unused suppressions"));
  }
  for (const auto& o : c.ProviderOverlap) {
    if (o.Conflict > 0 || o.Respelled > 0) {
      items.push_back(fmt::format("{}: {} relations contradict the extractor, {} respelled, {} repeated", o.Name,
                                  o.Conflict, o.Respelled, o.AlreadyResolved));
    }
  }
  if (c.DynamicFeatureClasses > 0) {
    items.push_back(plural(c.DynamicFeatureClasses, "class carrying a dynamic dispatch",
                           "classes carrying a dynamic dispatch"));
  }
  return items;
}

}  // namespace

Verdict AttachCensus(Verdict v, const facts::SnapshotMeta& current_meta, const std::vector<facts::Insight>& current,
                     const Policy& policy) {
  auto census = std::make_shared<Census>();
  if (current_meta.unseen) censusCopyUnseen(*census, *current_meta.unseen);
  censusAddOverlap(*census, current_meta.providers);
  for (const Suppression& s : policy.Suppressions) {
    const bool used =
        std::any_of(current.begin(), current.end(), [&](const facts::Insight& f) { return s.suppresses(f); });
    if (!used) ++census->UnusedSuppressions;
  }
  v.Census = std::move(census);
  return v;
}

std::string Line(const Census* census) {
  if (census == nullptr || !census->Recorded) {
    return std::string(kCensusPrefix) + "not recorded (snapshot predates the census)";
  }
  const std::vector<std::string> items = censusItems(*census);
  if (items.empty()) return std::string(kCensusPrefix) + "nothing";
  return fmt::format("{}{}", kCensusPrefix, fmt::join(items, "; "));
}

}  // namespace tarvo::check
