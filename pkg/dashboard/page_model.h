// The record one dashboard page is rendered from, built afresh for every
// request: this process and the other live ones, the machine-wide usage and
// value tables, the snapshot's receipt and its summary, the quality
// assessment, and the views (findings, change summary, module graph,
// service diagram, coverage, package metrics) placed into it. Every missing
// source leaves its fields empty; a page is always built.
//
// The views that depend only on the published snapshot are kept per
// snapshot id (one entry each): the module graph per id and focus, the
// change summary per id, and the store's service, coverage and package
// metrics views per id. Without a snapshot id nothing is kept.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/snapshot.h"
#include "pkg/dashboard/changes.h"
#include "pkg/dashboard/coverage_view.h"
#include "pkg/dashboard/edge_diagram.h"
#include "pkg/dashboard/findings.h"
#include "pkg/dashboard/metrics_view.h"
#include "pkg/dashboard/module_graph.h"
#include "pkg/dashboard/quality.h"
#include "pkg/dashboard/server.h"
#include "pkg/status/instances.h"
#include "pkg/status/report.h"

namespace tarvo::dashboard {

using PageClock = std::chrono::system_clock;

// One live serving process.
struct instanceRow {
  int64_t PID = 0;
  std::string Binary;
  std::string Repos;
  std::string Uptime;
  int64_t Calls = 0;
  std::string URL;  // its dashboard, or empty
  bool Self = false;  // the process serving this page
  bool FrontDoor = false;
};

struct toolRow {
  std::string Name;
  int64_t Session = 0;  // calls in this process
  int64_t Total = 0;    // calls over all usage files
};

struct valueRow {
  std::string Label;  // the tool, or "TOTAL"
  int64_t Calls = 0;
  std::string TimeSaved;
  std::string TokensSaved;
};

struct snapshotSummary {
  std::string RepoName;
  std::string Age;
  std::string Generated;
  std::string ShortID;
  std::string ShortCommit;
  std::string Status;
  std::string_view StatusClass;  // "on", "warn" or "off"
};

struct pageData {
  std::string Title;
  std::string SnapshotPath;
  std::string GenerateCommand;
  std::string VersionNotice;
  std::string RefreshError;  // set by the request handler
  bool Running = false;      // the server has a usage tracker
  int64_t PID = 0;
  int64_t Port = 0;
  std::string Uptime;
  std::string StartedAt;
  std::string TrackingSince;
  int64_t ReposTracked = 0;
  std::string Binary;
  std::string ConfigPath;
  std::string WorkDir;
  std::string ReposLoaded;
  int64_t SessionCalls = 0;
  bool FrontDoor = false;
  std::string StableURL;
  std::vector<instanceRow> Instances;
  std::vector<toolRow> Tools;
  std::vector<valueRow> Values;
  valueRow ValueTotal;
  bool BeyondContext = false;
  bool HasReceipt = false;
  std::optional<facts::Receipt> Receipt;
  snapshotSummary Snapshot;
  std::string ReceiptNote;
  bool HasGraph = false;
  std::optional<facts::GraphReceipt> Graph;
  std::string GraphNote;
  std::vector<serviceRow> Services;
  std::vector<edgeRow> CrossRepoEdges;
  std::shared_ptr<const diagramView> EdgeDiagram;       // null: nothing to draw
  std::shared_ptr<const moduleGraphView> ModuleGraph;   // null: no module dependencies
  std::vector<insightGroup> Insights;
  int64_t InsightStructural = 0;
  int64_t InsightCandidate = 0;
  int64_t InsightInformational = 0;
  int64_t InsightTotal = 0;
  std::vector<coverageRow> Coverage;
  std::vector<routeRow> UnresolvedRoutes;
  std::vector<std::string> SkippedSample;
  std::vector<facts::ParseError> ParseErrors;
  qualityAssessment Quality;
  changeSummary Changes;
  std::shared_ptr<const metricsView> PackageMetrics;  // null: no package has types
};

// What a page reads beyond the engine, replaceable in tests. Empty members
// read this user's files (status::ServerSnapshot, status::LiveInstances)
// and the system clock.
struct PageSources {
  std::function<status::ServerSummary()> server_summary;
  std::function<std::vector<status::Instance>()> live_instances;
  std::function<PageClock::time_point()> now;
};

// The page builder of one server, shared by all its requests; page builds
// may run at once. Only the caches change after construction, each behind
// its own mutex, which is held while a missing entry is computed, so that
// concurrent requests for a new snapshot compute it once.
class PageModel {
 public:
  // front_door is the server's flag, read at every build.
  PageModel(Engine& eng, Options opts, int64_t port, const std::atomic<bool>& front_door, PageSources sources = {});
  PageModel(const PageModel&) = delete;
  PageModel& operator=(const PageModel&) = delete;

  // The page for the focus module (the `module` query value, possibly empty).
  pageData buildPageForModule(std::string_view focus);

  std::shared_ptr<const moduleGraphView> readModuleGraph(const facts::Store* store, std::string_view snapshot_id,
                                                         std::string_view focus);
  changeSummary readChangeSummary(std::string_view repo_path, std::string_view snapshot_id);

  // The snapshot's receipt: from its metadata, else the artifact
  // "receipt.json", else that file in the active repository's output
  // directory (where an empty snapshot id is accepted); none otherwise.
  std::optional<facts::Receipt> currentReceipt(const facts::Snapshot* snapshot) const;
  // The snapshot's insights, else the artifact "insights.json", else that
  // file in the output directory; a source that does not decode passes to
  // the next.
  std::shared_ptr<const std::vector<facts::Insight>> currentInsights(
      const std::shared_ptr<const facts::Snapshot>& snapshot) const;

 private:
  // The views of one published store.
  struct storeViews {
    std::vector<serviceRow> services;
    std::vector<edgeRow> edges;
    std::shared_ptr<const diagramView> diagram;
    coverageDetailsResult coverage;
    std::shared_ptr<const metricsView> metrics;
  };
  std::shared_ptr<const storeViews> readStoreViews(const facts::Store* store, std::string_view snapshot_id);
  PageClock::time_point now() const { return sources_.now ? sources_.now() : PageClock::now(); }

  Engine& eng_;
  const Options opts_;
  const int64_t port_;
  const std::atomic<bool>& front_door_;
  const PageSources sources_;

  std::mutex changeMu_;
  std::string changeCacheID_;
  changeSummary changeCache_;

  std::mutex graphMu_;
  std::string graphCacheKey_;
  std::shared_ptr<const moduleGraphView> graphCache_;

  std::mutex storeMu_;
  std::string storeCacheID_;
  std::shared_ptr<const storeViews> storeCache_;
};

// The snapshot's summary line: name, age, short id and commit, status badge.
snapshotSummary summarizeSnapshot(const facts::Receipt& receipt, PageClock::time_point now);

struct graphDetailsResult {
  std::vector<serviceRow> Services;    // by name
  std::vector<edgeRow> CrossRepoEdges;  // by consumer, then provider
};
// The service facts of the store and their dependencies; empty without one.
graphDetailsResult graphDetails(const facts::Store* store);

// One row per instance, in order; Self marks own_pid (0 marks nothing).
std::vector<instanceRow> instanceRows(const std::vector<status::Instance>& instances, int64_t own_pid,
                                      PageClock::time_point now);
// One row per tool of either map, by name; a missing map counts 0.
std::vector<toolRow> toolRows(const status::ToolCounts* totals, const status::ToolCounts* session);

struct valueRowsResult {
  std::vector<valueRow> Rows;  // by tool
  valueRow Total;              // "TOTAL"
};
valueRowsResult valueRows(const status::ToolCounts& totals, const status::ToolCounts& saved);

}  // namespace tarvo::dashboard
