/*
 * Gathers what the dashboard shows into one pageData record: the engine's state, the running
 * process, the server summary, the change history and the findings. Free functions turn raw
 * records into display rows, and PageModel decides where each piece comes from and what stands in
 * when a source is absent. The receipt is settled first, because its snapshot id keys three
 * caches: module graph, change summary and store views. Each cache keeps one result under its own
 * mutex, and an empty id is never served from a cache.
 */
#include "pkg/dashboard/page_model.h"

#include <time.h>

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "internal/base/fs.h"
#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/engine/output.h"
#include "internal/engine/receipts.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/store.h"
#include "internal/metrics/metrics.h"
#include "pkg/status/tracker.h"

namespace tarvo::dashboard {

namespace {

constexpr std::string_view kNoReceiptNote = "No snapshot loaded yet \u2014 run generate_snapshot to populate this.";
constexpr std::string_view kNoGraphNote =
    "No graph loaded in this server yet \u2014 run generate_snapshot to populate this.";
constexpr std::string_view kVersionNotice =
    "This snapshot uses a different extraction schema. Regenerate it before relying on comparisons or completeness.";

// The id or commit without a leading "sha256:", cut to n bytes.
std::string pageShortHash(std::string_view s, size_t n) {
  constexpr std::string_view kPrefix = "sha256:";
  // "sha256:abcdef0123456789" cut to 8 gives "abcdef01". A value without the prefix is cut as it
  // stands, and one shorter than n comes back whole, since substr stops at the end.
  if (s.starts_with(kPrefix)) s.remove_prefix(kPrefix.size());
  return std::string(s.substr(0, n));
}

// "2024-05-17 14:03:09 CET": the instant in the local zone with its
// abbreviation.
std::string pageLocalTime(PageClock::time_point t) {
  // localtime_r is not required to read the TZ setting by itself, so tzset has to run before it.
  const std::time_t secs = PageClock::to_time_t(t);
  ::tzset();
  std::tm local{};
  // If the conversion fails, the instant is still shown, in UTC.
  if (::localtime_r(&secs, &local) == nullptr) return base::format_rfc3339_utc(t);
  // tm_year counts from 1900 and tm_mon from 0, so May 2024 arrives as 124 and 4.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min, local.tm_sec, local.tm_zone != nullptr ? local.tm_zone : "");
}

// An unset start time gives an empty text rather than a duration measured from nothing.
std::string pageUptime(PageClock::time_point now, const status::Timestamp& since) {
  if (!since.set()) return {};
  return status::formatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *since.at));
}

// A failed read and a failed parse both give nullopt, so the caller can simply try its next
// source. With need_id, a receipt without a snapshot id is turned down as well.
std::optional<facts::Receipt> pageDecodeReceipt(const base::Result<std::string>& bytes, bool need_id) {
  if (!bytes.ok()) return std::nullopt;
  auto receipt = facts::ParseReceipt(*bytes);
  if (!receipt.ok() || (need_id && receipt->snapshot_id.empty())) return std::nullopt;
  return std::move(*receipt);
}

// Null means "could not be read, look elsewhere", while a document that parses but holds no list
// becomes an empty, non-null list and ends the search.
std::shared_ptr<const std::vector<facts::Insight>> pageDecodeInsights(const base::Result<std::string>& bytes) {
  if (!bytes.ok()) return nullptr;
  auto list = facts::ParseInsights(*bytes);
  if (!list.ok()) return nullptr;
  return std::make_shared<const std::vector<facts::Insight>>(list->value_or(std::vector<facts::Insight>{}));
}

}  // namespace

// Status and its class are set up to three times and the last one stands: ready, then local
// changes, then parse errors. A dirty snapshot with 3 parse errors therefore ends as "Analysis
// needs attention" with class "off".
snapshotSummary summarizeSnapshot(const facts::Receipt& receipt, PageClock::time_point now) {
  snapshotSummary s;
  s.RepoName = base::path::base(receipt.repo_path);
  s.ShortID = pageShortHash(receipt.snapshot_id, 12);
  s.Status = "Snapshot ready";
  s.StatusClass = "on";
  if (const auto at = base::parse_rfc3339(receipt.generated_at)) {
    s.Age = status::formatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *at)) + " ago";
    s.Generated = pageLocalTime(*at);
  } else {
    // A time that cannot be parsed is shown as it was recorded, and Age stays empty.
    s.Generated = receipt.generated_at;
  }
  if (receipt.git) {
    s.ShortCommit = pageShortHash(receipt.git->commit, 8);
    if (receipt.git->dirty) {
      s.Status = "Captured with local changes";
      s.StatusClass = "warn";
    }
  }
  if (receipt.quality.parse_errors > 0) {
    s.Status = "Analysis needs attention";
    s.StatusClass = "off";
  }
  return s;
}

// Makes one row for each service fact and one edge for each of its depends_on relations. Repeated
// relations are not merged: two to the same target give DependsOn 2 and two equal edges. A null
// store gives empty lists.
graphDetailsResult graphDetails(const facts::Store* store) {
  graphDetailsResult out;
  if (store == nullptr) return out;
  for (const facts::Fact& f : store->FactsRef()) {
    if (f.kind.view() != "service") continue;
    int64_t deps = 0;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind.view() != "depends_on") continue;
      ++deps;
      out.CrossRepoEdges.push_back(edgeRow{std::string(f.name.view()), std::string(r.target.view())});
    }
    out.Services.push_back(serviceRow{std::string(f.name.view()), deps});
  }
  std::stable_sort(out.Services.begin(), out.Services.end(),
                   [](const serviceRow& a, const serviceRow& b) { return a.Name < b.Name; });
  // Sorting by consumer and then provider keeps the table steady, whatever order the store holds
  // its facts in.
  std::stable_sort(out.CrossRepoEdges.begin(), out.CrossRepoEdges.end(), [](const edgeRow& a, const edgeRow& b) {
    if (a.Consumer != b.Consumer) return a.Consumer < b.Consumer;
    return a.Provider < b.Provider;
  });
  return out;
}

std::vector<instanceRow> instanceRows(const std::vector<status::Instance>& instances, int64_t own_pid,
                                      PageClock::time_point now) {
  std::vector<instanceRow> out;
  out.reserve(instances.size());
  for (const status::Instance& inst : instances) {
    instanceRow row;
    row.PID = inst.pid;
    row.Binary = inst.binary;
    row.Repos = inst.RepoLabels();
    row.Uptime = pageUptime(now, inst.start_time);
    row.Calls = inst.SessionCalls();
    // An instance with no dashboard port has no address to link, so its URL stays empty.
    row.URL = inst.dashboard_port > 0 ? inst.URL() : std::string();
    // A process id of 0 means the own process is unknown; no row is then marked as this one.
    row.Self = own_pid > 0 && inst.pid == own_pid;
    row.FrontDoor = inst.front_door;
    out.push_back(std::move(row));
  }
  return out;
}

// Joins the two maps by tool name, and either may be null. Totals {a: 5} and session {b: 1} give
// the rows a (session 0, total 5) and b (session 1, total 0), in name order because the set sorts.
std::vector<toolRow> toolRows(const status::ToolCounts* totals, const status::ToolCounts* session) {
  // The views point at the maps' own keys, so the maps must stay unchanged until the rows have
  // copied the names.
  std::set<std::string_view> names;
  for (const status::ToolCounts* m : {totals, session}) {
    if (m == nullptr) continue;
    for (const auto& entry : *m) names.insert(entry.first);
  }
  auto count = [](const status::ToolCounts* m, std::string_view name) -> int64_t {
    if (m == nullptr) return 0;
    auto it = m->find(name);
    return it == m->end() ? 0 : it->second;
  };
  std::vector<toolRow> out;
  out.reserve(names.size());
  for (std::string_view name : names) {
    // The row takes the session count before the total, the reverse of the parameter order.
    out.push_back(toolRow{std::string(name), count(session, name), count(totals, name)});
  }
  return out;
}

valueRowsResult valueRows(const status::ToolCounts& totals, const status::ToolCounts& saved) {
  const status::ValueEstimate estimate = status::ComputeValue(totals, saved);
  valueRowsResult out;
  out.Rows.reserve(estimate.tools.size());
  for (const status::ToolValue& v : estimate.tools) {
    out.Rows.push_back(
        valueRow{v.tool, v.calls, status::formatDuration(v.time_saved), status::humanCount(v.tokens_saved)});
  }
  // The total is formatted from the estimate's own sums, not added up from the row texts, which
  // are already shortened for display.
  out.Total = valueRow{"TOTAL", estimate.calls, status::formatDuration(estimate.time_saved),
                       status::humanCount(estimate.tokens_saved)};
  return out;
}

// An atomic cannot be copied, so the front-door flag is held by reference: it must outlive the
// model, and each page reads its current value.
PageModel::PageModel(Engine& eng, Options opts, int64_t port, const std::atomic<bool>& front_door,
                     PageSources sources)
    : eng_(eng), opts_(std::move(opts)), port_(port), front_door_(front_door), sources_(std::move(sources)) {}

// Tries the loaded snapshot, then the engine's artifact, then the file in the active repository's
// output directory. The first two must have a snapshot id; the file is accepted without one, as
// the last resort, and the caches are then bypassed.
std::optional<facts::Receipt> PageModel::currentReceipt(const facts::Snapshot* snapshot) const {
  if (snapshot != nullptr) {
    facts::Receipt receipt = snapshot->meta.Receipt();
    if (!receipt.snapshot_id.empty()) return receipt;
  }
  if (auto receipt = pageDecodeReceipt(eng_.GetArtifact("receipt.json"), true)) return receipt;
  if (const std::string repo = eng_.ActiveRepo(); !repo.empty()) {
    return pageDecodeReceipt(engine::ReadOutputFile(eng_.OutputDir(repo), "receipt.json"), false);
  }
  return std::nullopt;
}

// Follows the same order as currentReceipt. The result is never null, so the caller may
// dereference it directly.
std::shared_ptr<const std::vector<facts::Insight>> PageModel::currentInsights(
    const std::shared_ptr<const facts::Snapshot>& snapshot) const {
  static const auto kNone = std::make_shared<const std::vector<facts::Insight>>();
  if (snapshot != nullptr) {
    // A loaded snapshot without a list ends the search here; going on to the file could show
    // findings that belong to some other snapshot.
    if (!snapshot->insights) return kNone;
    // Shares the snapshot's own list.
    return std::shared_ptr<const std::vector<facts::Insight>>(snapshot, &*snapshot->insights);
  }
  if (auto list = pageDecodeInsights(eng_.GetArtifact("insights.json"))) return list;
  if (const std::string repo = eng_.ActiveRepo(); !repo.empty()) {
    if (auto list = pageDecodeInsights(engine::ReadOutputFile(eng_.OutputDir(repo), "insights.json"))) {
      return list;
    }
  }
  return kNone;
}

std::shared_ptr<const moduleGraphView> PageModel::readModuleGraph(const facts::Store* store,
                                                                  std::string_view snapshot_id,
                                                                  std::string_view focus) {
  std::string key(snapshot_id);
  // The zero byte keeps id and focus apart: without it, "ab" with "c" and "a" with "bc" would make
  // the same key.
  key.push_back('\0');
  key.append(focus);
  std::lock_guard lock(graphMu_);
  // The lock is held through the build, so two requests for the same graph build it once and the
  // second waits. An empty id identifies no snapshot, so that graph is built anew each time.
  if (!snapshot_id.empty() && key == graphCacheKey_) return graphCache_;
  graphCache_ = buildModuleGraphFocused(store, focus);
  graphCacheKey_ = std::move(key);
  return graphCache_;
}

changeSummary PageModel::readChangeSummary(std::string_view repo_path, std::string_view snapshot_id) {
  std::lock_guard lock(changeMu_);
  if (!snapshot_id.empty() && snapshot_id == changeCacheID_) return changeCache_;
  // The namespace is spelled out because the plain name would find this member function first
  // instead of the free one.
  changeCache_ =
      dashboard::readChangeSummary(repo_path, snapshot_id, opts_.HistoryDir, opts_.HistoryScope, sourceLabels());
  changeCacheID_ = snapshot_id;
  return changeCache_;
}

// Computes everything that depends on the store alone, so a page with another focus but the same
// snapshot reuses it. The bundle is shared as const, and a page holding an older one keeps it
// valid after the cache moves on.
std::shared_ptr<const PageModel::storeViews> PageModel::readStoreViews(const facts::Store* store,
                                                                       std::string_view snapshot_id) {
  std::lock_guard lock(storeMu_);
  if (!snapshot_id.empty() && snapshot_id == storeCacheID_ && storeCache_ != nullptr) return storeCache_;
  auto views = std::make_shared<storeViews>();
  graphDetailsResult details = graphDetails(store);
  views->services = std::move(details.Services);
  views->edges = std::move(details.CrossRepoEdges);
  // buildEdgeDiagram may give no diagram; the pointer then stays null and the edges dialog shows
  // only its table.
  if (auto diagram = buildEdgeDiagram(views->services, views->edges)) {
    views->diagram = std::make_shared<const diagramView>(std::move(*diagram));
  }
  views->coverage = coverageDetails(store);
  views->metrics = packageMetricsView(metrics::Compute(store));
  // The cache is replaced only after the bundle is complete, and the id is set after it.
  storeCache_ = std::move(views);
  storeCacheID_ = snapshot_id;
  return storeCache_;
}

// Fills the record in an order that matters: the tracker before the server summary, which reuses
// its session counts and process id, and the receipt before the cached views, which are keyed by
// its id.
pageData PageModel::buildPageForModule(std::string_view focus) {
  pageData p;
  p.Title = "tarvo";
  p.Port = port_;
  p.SnapshotPath = opts_.SnapshotPath;
  p.GenerateCommand = opts_.GenerateCommand;
  const PageClock::time_point now = this->now();

  // The state is read once, so store, snapshot and receipt come from the same reading. It must
  // live to the end of the function, because the plain store pointer below is taken from it.
  const engine::DashboardState state = eng_.DashboardState();
  const facts::Store* store = state.store.get();

  // Without a tracker this stays at its defaults, and the code further down can still read its
  // session counts.
  status::Instance self;
  if (opts_.Tracker != nullptr) {
    self = opts_.Tracker->Self();
    p.Running = true;
    p.PID = self.pid;
    p.Binary = self.version.empty() ? self.binary : self.binary + " " + self.version;
    p.ConfigPath = self.config_path;
    p.WorkDir = self.work_dir;
    p.ReposLoaded = self.RepoLabels();
    p.SessionCalls = self.SessionCalls();
    if (self.start_time.set()) {
      p.StartedAt = status::FormatClockTime(self.start_time);
      p.Uptime = pageUptime(now, self.start_time);
    }
    // Session counts alone serve until a server summary is found, which replaces the rows with
    // ones that have totals too.
    p.Tools = toolRows(nullptr, &self.session_counts);
  }

  p.FrontDoor = front_door_.load();
  if (opts_.StablePort > 0) p.StableURL = fmt::format("http://127.0.0.1:{}", opts_.StablePort);

  // A function supplied in the sources takes precedence over the status library's own reading; the
  // live instances below work the same way.
  const status::ServerSummary summary =
      sources_.server_summary ? sources_.server_summary() : status::ServerSnapshot();
  if (summary.found) {
    p.ReposTracked = summary.repo_count;
    if (summary.tracking_since.set()) p.TrackingSince = status::FormatClockTime(summary.tracking_since);
    // Only this process's own session counts; the running counts of the
    // summary cover every process.
    p.Tools = toolRows(&summary.total_counts, &self.session_counts);
    valueRowsResult values = valueRows(summary.total_counts, summary.total_tokens);
    p.Values = std::move(values.Rows);
    p.ValueTotal = std::move(values.Total);
    p.BeyondContext = summary.beyond_context;
    p.Instances = instanceRows(summary.instances, p.PID, now);
  }
  // Covers both a missing summary and one that lists no instances.
  if (p.Instances.empty()) {
    p.Instances = instanceRows(sources_.live_instances ? sources_.live_instances() : status::LiveInstances(), p.PID,
                               now);
  }

  p.Receipt = currentReceipt(state.snapshot.get());
  if (p.Receipt) {
    const facts::Receipt& r = *p.Receipt;
    p.HasReceipt = true;
    p.Snapshot = summarizeSnapshot(r, now);
    p.SkippedSample = r.quality.skipped_sample;
    p.ParseErrors = r.quality.parse_error_sample;
    p.Quality = assessQuality(r);
    // The notice needs both versions to be known; an empty one on either side proves no
    // difference.
    if (!opts_.CurrentExtractorVersion.empty() && !r.extractor_version.empty() &&
        r.extractor_version != opts_.CurrentExtractorVersion) {
      p.VersionNotice = kVersionNotice;
    }
  } else {
    p.ReceiptNote = kNoReceiptNote;
  }
  // This is the receipt of the graph held in memory, apart from the one above, which may have come
  // from a file. A page can therefore have a receipt and still no graph.
  if (state.receipt) {
    p.HasGraph = true;
    p.Graph = state.receipt;
  } else {
    p.GraphNote = kNoGraphNote;
  }

  // Without a receipt the id is empty, which makes the three readers below compute afresh instead
  // of using their caches.
  const std::string snapshot_id = p.Receipt ? p.Receipt->snapshot_id : std::string();
  const std::shared_ptr<const storeViews> views = readStoreViews(store, snapshot_id);
  // The rows are copied because the bundle is shared and const; the diagram and the metrics are
  // passed on as shared pointers.
  p.Services = views->services;
  p.CrossRepoEdges = views->edges;
  p.EdgeDiagram = views->diagram;
  p.ModuleGraph = readModuleGraph(store, snapshot_id, focus);

  std::string repo = eng_.ActiveRepo();
  // The path recorded in the loaded snapshot wins over the active repository, so the history
  // looked up belongs to the snapshot being shown.
  if (state.snapshot != nullptr && !state.snapshot->meta.repo_path.empty()) repo = state.snapshot->meta.repo_path;
  p.Changes = readChangeSummary(repo, snapshot_id);

  insightDetailsResult insights = insightDetails(*currentInsights(state.snapshot), sourceLabels());
  p.Insights = std::move(insights.Groups);
  p.InsightStructural = insights.Structural;
  p.InsightCandidate = insights.Candidate;
  // The total adds the groups' counts, so groups of 4 and 3 give 7. Informational findings are
  // counted row by row from the full Items lists, and they are part of that total.
  for (const insightGroup& g : p.Insights) {
    p.InsightTotal += g.Count;
    p.InsightInformational += std::count_if(g.Items.begin(), g.Items.end(),
                                            [](const insightRow& r) { return r.Informational; });
  }

  p.Coverage = views->coverage.Coverage;
  p.UnresolvedRoutes = views->coverage.UnresolvedRoutes;
  p.PackageMetrics = views->metrics;
  return p;
}

}  // namespace tarvo::dashboard
