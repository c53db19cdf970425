// The package metrics view: the coupling metrics of the served graph as
// ready-to-draw figures (formatted averages, zone counts, table rows and a
// scatter plot of abstractness against instability with the main sequence),
// and, for a graph of several repositories, every repository's figures with
// all but the first repository's rows and points marked hidden, so that the
// page switches repository without asking the server again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/metrics/metrics.h"

namespace tarvo::dashboard {

struct metricAgg {
  int64_t Analyzed = 0;
  std::string AvgCa, AvgCe;      // "%.1f"
  std::string AvgI, AvgA, AvgD;  // "%.2f"
  int64_t HealthyCount = 0;
  int64_t PainCount = 0;
  int64_t UselessCount = 0;
};

struct metricRow {
  std::string Repo;
  std::string Package;
  int64_t N = 0;
  int64_t Ca = 0;
  int64_t Ce = 0;
  std::string I, A, D;  // "%.2f"
  metrics::Zone Zone;
  std::string_view Status;
  bool Hidden = false;
};

struct axisTick {
  double LineX1 = 0, LineY1 = 0, LineX2 = 0, LineY2 = 0;
  double LabelX = 0, LabelY = 0;
  std::string_view Label;
};

struct metricPoint {
  double CX = 0, CY = 0;
  metrics::Zone Zone;
  std::string Repo;
  std::string Label;  // the tooltip
  bool Hidden = false;
};

struct metricScatter {
  double Width = 0, Height = 0;
  double PlotX = 0, PlotY = 0, PlotW = 0, PlotH = 0;
  double LineX1 = 0, LineY1 = 0, LineX2 = 0, LineY2 = 0;  // the main sequence, A + I = 1
  double XAxisX = 0, XAxisY = 0, YAxisX = 0, YAxisY = 0;  // anchors of the axis titles
  std::vector<axisTick> XTicks;
  std::vector<axisTick> YTicks;
  std::vector<metricPoint> Points;
};

struct metricsView {
  bool Multi = false;              // packages of more than one repository
  std::vector<std::string> Repos;  // sorted; only when Multi
  std::string Default;             // the first of Repos; only when Multi
  int64_t TotalAnalyzed = 0;
  metricAgg Agg;  // of Default when Multi, else of every package
  // When Multi: {"<repo>":{"analyzed":…,"ca":…,…},…}, the page script's
  // per-repository figures, with <, > and & escaped so that the text can
  // stand inside a <script> element; empty otherwise.
  std::string AggMapJS;
  std::vector<metricRow> Rows;
  metricScatter Scatter;
};

// "Zone of Pain", "Zone of Uselessness", "Main sequence" or "—".
std::string_view zoneLabel(std::string_view zone);

// The view of the packages that have types; none when no package has any.
std::shared_ptr<const metricsView> packageMetricsView(const std::vector<metrics::PackageMetric>& list);

}  // namespace tarvo::dashboard
