// generate_snapshot: the texts with which a run is reported to the agent.
// Their wording tells the agent what it got and which tool to call next,
// so it is part of the interface.

#include "internal/server/tools_snapshot.h"

#include <set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/clientspec/notice.h"
#include "internal/server/server.h"

namespace tarvo::server {

namespace {

// A list as the agent reads it: "[python typescript]".
std::string ListText(const std::vector<std::string>& items) {
  // Items are joined with single spaces and no quoting, so an empty list comes out as "[]".
  return fmt::format("[{}]", fmt::join(items, " "));
}

// Outside imports needed before the warning is worth giving, and the share
// of all facts they must make up (at least one in twenty).
constexpr int64_t kMinOutsideImports = 25;
// Used by multiplication rather than division, so no rounding enters: 25 outside imports among 500
// facts still pass, since 500 is not above 20 * 25, while 501 facts do not.
constexpr int64_t kFactsPerOutsideImport = 20;
// MultiRepoSummary reports the size of result lists requested with this limit, so a figure of 500
// there can stand for 500 or more.
constexpr int kCrossRepoQueryLimit = 500;

// Whether some fact of the snapshot has a file under prefix/, a leading
// "<label>/" aside.
bool PrefixIsLocal(const facts::Snapshot& snapshot, std::string_view prefix) {
  // Without facts nothing can be shown to be local, and the caller then gives no warning.
  if (!snapshot.facts) return false;
  const std::string label_prefix = snapshot.meta.Label() + "/";
  // The trailing slash makes the match end at a whole path segment: prefix "src" matches
  // "src/a.ts" but not "srcgen/a.ts".
  const std::string dir = std::string(prefix) + "/";
  for (const auto& fact : *snapshot.facts) {
    std::string_view file = fact.file;
    // Files with and without the label both work: with label "web", "web/src/a.ts" is compared as
    // "src/a.ts", and an unlabelled "src/a.ts" is compared as it stands.
    if (file.starts_with(label_prefix)) file.remove_prefix(label_prefix.size());
    if (file.starts_with(dir)) return true;
  }
  return false;
}

}  // namespace

std::string CompactDuration(std::chrono::nanoseconds d) {
  // Rounded half away from zero, as a span to the millisecond is read.
  const int64_t ns = d.count();
  // Integer division truncates toward zero, so half a millisecond is added away from zero first:
  // 1'499'999 ns gives 1 ms, 1'500'000 ns gives 2 ms, and -1'500'000 ns gives -2 ms.
  const int64_t ms = ns >= 0 ? (ns + 500'000) / 1'000'000 : (ns - 500'000) / 1'000'000;
  return base::format_duration(std::chrono::milliseconds(ms));
}

// An empty result means there is nothing to warn about, and callers append the text only when it
// is not empty. A null snapshot is accepted because SetSummary passes its entries unchecked. The
// tests on counts come first, so the scan over the facts runs only for a prefix that has passed
// them.
std::string UnresolvedImportWarning(const facts::Snapshot* snapshot) {
  if (snapshot == nullptr || !snapshot->meta.unseen) return "";
  const auto& census = *snapshot->meta.unseen;
  const auto imports = census.outside_graph.find("imports");
  const int64_t outside = imports == census.outside_graph.end() ? 0 : imports->second;
  if (outside < kMinOutsideImports) return "";
  const int64_t facts = snapshot->meta.fact_count;
  // A fact count of zero skips the share test instead of suppressing the warning.
  if (facts > 0 && facts > kFactsPerOutsideImport * outside) return "";

  // The map iterates in byte order, so the first of equal counts wins.
  const std::string* top = nullptr;
  int64_t top_count = 0;
  for (const auto& [prefix, count] : census.outside_graph_prefixes) {
    if (top == nullptr || count > top_count) {
      top = &prefix;
      top_count = count;
    }
  }
  // The leading prefix must cover at least half of the outside imports: of 41, a count of 20 fails
  // (40 < 41) and 21 passes. If the leader is the empty prefix, the function stops here and does
  // not try the runner-up.
  if (top == nullptr || top->empty() || top_count * 2 < outside) return "";
  if (!PrefixIsLocal(*snapshot, *top)) return "";
  return fmt::format(
      "**Graph coverage warning.** {} import targets are outside the graph; {} begin with `{}/`, "
      "which also exists as a local source path. This usually means a TypeScript path alias was "
      "not resolved. Impact and dependency answers for that area may be incomplete.",
      outside, top_count, *top);
}

// Header, duration and extractors come from the caller because they may describe a whole set,
// while the counts and explainers are those of the one snapshot given. Missing artifacts count as
// 0 and unset explainers print as "[]".
std::string Server::SnapshotSummaryOf(const facts::Snapshot& snapshot, std::string_view header,
                                      std::string_view duration,
                                      const std::vector<std::string>& extractors) const {
  const auto& meta = snapshot.meta;
  std::string out = fmt::format(
      "Snapshot generated successfully.\n"
      "\n"
      "- {}\n"
      "- Facts: {}\n"
      "- Insights: {}\n"
      "- Artifacts: {}\n"
      "- Duration: {}\n"
      "- Extractors: {}\n"
      "- Explainers: {}\n"
      "\n"
      "Fetch the computed findings with query_insights (e.g. query_insights(explainer='unused-routes') "
      "for HTTP routes no loaded client calls); use query_facts or explore to inspect the raw facts.",
      header, meta.fact_count, meta.insight_count, snapshot.artifacts ? snapshot.artifacts->size() : 0,
      duration, ListText(extractors), ListText(meta.explainers.value_or(facts::StringList{})));
  if (const std::string notice = UnsupportedClientsNotice(); !notice.empty()) {
    out += "\n\n**Declared clients skipped.** ";
    out += notice;
  }
  if (const std::string warning = UnresolvedImportWarning(&snapshot); !warning.empty()) {
    out += "\n\n";
    out += warning;
  }
  return out;
}

// The header names every path in the set, but the fact, insight and artifact counts are taken from
// the last snapshot alone.
std::string Server::SetSummary(const IndexedSet& set) const {
  std::vector<std::string> entries;
  for (const auto& path : set.paths) entries.push_back(fmt::format("{} ({})", base::path::base(path), path));
  const std::string header =
      fmt::format("Repositories ({}): {}", set.paths.size(), fmt::join(entries, ", "));

  std::set<std::string> union_of;
  for (const auto& snapshot : set.snapshots) {
    if (snapshot && snapshot->meta.extractors) {
      // The set drops duplicates and sorts, so {python, go} and {go} are listed as "[go python]".
      union_of.insert(snapshot->meta.extractors->begin(), snapshot->meta.extractors->end());
    }
  }
  const std::vector<std::string> extractors(union_of.begin(), union_of.end());

  // This must precede the dereference of back() below; an empty set or a null last snapshot yields
  // an empty summary.
  if (set.snapshots.empty() || !set.snapshots.back()) return "";
  std::string out =
      SnapshotSummaryOf(*set.snapshots.back(), header, CompactDuration(set.elapsed), extractors);
  // The last snapshot's warning is already inside its summary.
  for (size_t i = 0; i + 1 < set.snapshots.size(); ++i) {
    if (const std::string warning = UnresolvedImportWarning(set.snapshots[i].get()); !warning.empty()) {
      out += "\n\n";
      out += warning;
    }
  }
  return out;
}

// The text opens with a blank line so that it can be appended to a summary.
std::string Server::MultiRepoSummary(const facts::Snapshot& snapshot, std::string_view suffix,
                                     const std::vector<std::string>& labels) const {
  std::string label_line;
  std::string example;
  if (labels.size() > 1) {
    label_line = fmt::format("Repo labels: {}", fmt::join(labels, ", "));
    example = labels.front();
  } else {
    // With one label or none, the list is ignored and the snapshot's own label serves both the
    // label line and the sample queries.
    example = snapshot.meta.Label();
    label_line = fmt::format("Repo label: {}", base::quote(example));
  }
  std::string out = fmt::format(
      "\n\n**Multi-repo mode active{}.** {}\n"
      "- Filter by repo: query_facts(repo={})\n"
      "- File paths are prefixed: e.g. {}/src/...\n"
      "- Add more repos with generate_snapshot(repo_paths=[...], append=true), all in one call.",
      suffix, label_line, base::quote(example), example);

  size_t services = 0;
  size_t cross_repo = 0;
  size_t shared_code = 0;
  // Without an engine the counts stay 0, and the cross-repo line is still printed with them.
  if (eng_) {
    const auto store = eng_->Store();
    services = store->ByKind("service").size();
    cross_repo = store
                     ->QueryAdvanced({.kind = "dependency", .prop = "type", .prop_value = "cross_repo",
                                      .limit = kCrossRepoQueryLimit})
                     .first.size();
    shared_code = store
                      ->QueryAdvanced({.kind = "dependency", .prop = "type",
                                       .prop_value = "cross_repo_shared_code", .limit = kCrossRepoQueryLimit})
                      .first.size();
  }
  out += fmt::format(
      "\n- **Cross-repo graph:** {} service node(s), {} cross-repo dependency edge(s). Traverse "
      "between repos with traverse(start={}) / find_path, list edges with query_facts(kind=\"service\") "
      "or query_facts(prop=\"type\", prop_value=\"cross_repo\").",
      services, cross_repo, base::quote(example));
  // Unlike the cross-repo line, this one is left out when its count is 0.
  if (shared_code > 0) {
    out += fmt::format(
        "\n- **Shared code:** {} repo pair(s) declare many of the same type names with no import or "
        "call between them, a maintenance signal rather than a dependency, so they carry no graph "
        "edge. List them with query_facts(prop=\"type\", prop_value={}).",
        shared_code, base::quote("cross_repo_shared_code"));
  }
  return out;
}

std::string Server::UnsupportedClientsNotice() const {
  // Without a configuration the notice is empty, which makes SnapshotSummaryOf omit its paragraph
  // on skipped clients.
  return cfg_ ? clientspec::UnsupportedNotice(cfg_->clients) : "";
}

}  // namespace tarvo::server
