/*
 * Turns per-package coupling metrics into averages, table rows and scatter coordinates that a page
 * can draw without further arithmetic. packageMetricsView drives it: it drops packages without
 * types, groups the rest by repository, has computeAgg average them, then fills and sorts the rows
 * and hands the same list to buildScatter. With several named repositories, writeAggJS also puts
 * their averages into one JSON object, and rows and points outside the first repository are marked
 * hidden. The intermediate lists hold pointers into the caller's vector, so that vector must stay
 * unchanged until the call returns.
 */
#include "pkg/dashboard/metrics_view.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "internal/base/json_writer.h"

namespace tarvo::dashboard {

namespace {

using metrics::PackageMetric;

// The plot: a 360-unit square at (40, 12) in a 412 by 404 canvas.
constexpr double kPlotX = 40;
constexpr double kPlotY = 12;
constexpr double kPlotSide = 360;
constexpr double kCanvasW = 412;
// The plot's bottom edge is at 12 + 360 = 372; the 32 units below it hold the tick labels at y 386
// and the axis title at 403.
constexpr double kCanvasH = 404;

double plotX(double instability) { return kPlotX + kPlotSide * instability; }
// Canvas y grows downwards, so abstractness is flipped: 1 lands at 12, the top of the plot, and 0
// at 372, the bottom.
double plotY(double abstractness) { return kPlotY + kPlotSide * (1 - abstractness); }

std::string fixed1(double x) { return fmt::format("{:.1f}", x); }
std::string fixed2(double x) { return fmt::format("{:.2f}", x); }

// The aggregate of a non-empty list of packages.
metricAgg computeAgg(const std::vector<const PackageMetric*>& list) {
  metricAgg agg;
  agg.Analyzed = static_cast<int64_t>(list.size());
  double ca = 0, ce = 0, i = 0, a = 0, d = 0;
  for (const PackageMetric* m : list) {
    ca += static_cast<double>(m->Ca);
    ce += static_cast<double>(m->Ce);
    i += m->Instability;
    a += m->Abstractness;
    d += m->Distance;
    // A package in none of these three zones adds to no count, so the counts can sum to less than
    // Analyzed.
    const metrics::Zone zone = metrics::Classify(*m);
    if (zone == metrics::kZoneMainSequence) ++agg.HealthyCount;
    if (zone == metrics::kZonePain) ++agg.PainCount;
    if (zone == metrics::kZoneUseless) ++agg.UselessCount;
  }
  // n is at least 1 here: a by_repo entry exists only once a package is pushed into it, and kept
  // has been checked for emptiness.
  const double n = static_cast<double>(list.size());
  agg.AvgCa = fixed1(ca / n);
  agg.AvgCe = fixed1(ce / n);
  agg.AvgI = fixed2(i / n);
  agg.AvgA = fixed2(a / n);
  agg.AvgD = fixed2(d / n);
  return agg;
}

// The figures under the keys of the page's data-agg cells.
void writeAggJS(base::JsonWriter& w, const metricAgg& agg) {
  w.begin_object();
  w.field("analyzed", agg.Analyzed);
  w.field("ca", agg.AvgCa);
  w.field("ce", agg.AvgCe);
  w.field("i", agg.AvgI);
  w.field("a", agg.AvgA);
  w.field("d", agg.AvgD);
  w.field("healthy", agg.HealthyCount);
  w.field("pain", agg.PainCount);
  w.field("useless", agg.UselessCount);
  w.end_object();
}

axisTick xTick(double v, std::string_view label) {
  const double x = plotX(v);
  return axisTick{x, kPlotY, x, kPlotY + kPlotSide, x, kPlotY + kPlotSide + 14, label};
}

axisTick yTick(double v, std::string_view label) {
  const double y = plotY(v);
  return axisTick{kPlotX, y, kPlotX + kPlotSide, y, kPlotX - 8, y + 4, label};
}

metricScatter buildScatter(const std::vector<const PackageMetric*>& kept, bool multi, std::string_view default_repo) {
  metricScatter s;
  s.Width = kCanvasW;
  s.Height = kCanvasH;
  s.PlotX = kPlotX;
  s.PlotY = kPlotY;
  s.PlotW = kPlotSide;
  s.PlotH = kPlotSide;
  s.LineX1 = plotX(0);
  s.LineY1 = plotY(1);
  s.LineX2 = plotX(1);
  s.LineY2 = plotY(0);
  s.XAxisX = s.PlotX + s.PlotW / 2;
  s.XAxisY = s.Height - 1;
  s.YAxisX = 11;
  s.YAxisY = s.PlotY + s.PlotH / 2;
  constexpr std::pair<double, std::string_view> kTicks[] = {{0, "0"}, {0.5, "0.5"}, {1, "1"}};
  for (const auto& [v, label] : kTicks) {
    s.XTicks.push_back(xTick(v, label));
    s.YTicks.push_back(yTick(v, label));
  }

  std::vector<const PackageMetric*> order = kept;
  std::stable_sort(order.begin(), order.end(), [](const PackageMetric* a, const PackageMetric* b) {
    if (a->Repo != b->Repo) return a->Repo < b->Repo;
    return a->Package < b->Package;
  });
  s.Points.reserve(order.size());
  for (const PackageMetric* m : order) {
    metricPoint p;
    p.CX = plotX(m->Instability);
    p.CY = plotY(m->Abstractness);
    p.Zone = metrics::Classify(*m);
    p.Repo = m->Repo;
    p.Label = fmt::format("{} \u2014 I={:.2f} A={:.2f} D={:.2f}", m->Package, m->Instability, m->Abstractness,
                          m->Distance);
    p.Hidden = multi && m->Repo != default_repo;
    s.Points.push_back(std::move(p));
  }
  return s;
}

}  // namespace

std::string_view zoneLabel(std::string_view zone) {
  if (zone == metrics::kZonePain) return "Zone of Pain";
  if (zone == metrics::kZoneUseless) return "Zone of Uselessness";
  if (zone == metrics::kZoneMainSequence) return "Main sequence";
  return "\u2014";
}

std::shared_ptr<const metricsView> packageMetricsView(const std::vector<PackageMetric>& list) {
  std::vector<const PackageMetric*> kept;
  for (const PackageMetric& m : list) {
    if (m.ClassesInterfaces > 0) kept.push_back(&m);
  }
  if (kept.empty()) return nullptr;

  auto view = std::make_shared<metricsView>();
  // Repository name → its packages, in input order.
  std::map<std::string_view, std::vector<const PackageMetric*>> by_repo;
  // Packages without a repository name stay out of by_repo, so one named repository plus unnamed
  // packages is not Multi and is averaged together. With two or more names the unnamed packages
  // enter no aggregate, yet they still count in TotalAnalyzed and get hidden rows.
  for (const PackageMetric* m : kept) {
    if (!m->Repo.empty()) by_repo[m->Repo].push_back(m);
  }
  view->TotalAnalyzed = static_cast<int64_t>(kept.size());
  view->Multi = by_repo.size() > 1;
  if (view->Multi) {
    for (const auto& entry : by_repo) view->Repos.emplace_back(entry.first);
    view->Default = view->Repos.front();
    std::string json;
    base::JsonWriter w(json);
    w.begin_object();
    for (const auto& [repo, packages] : by_repo) {
      metricAgg agg = computeAgg(packages);
      w.key(repo);
      writeAggJS(w, agg);
      // The move has to follow writeAggJS, which still reads agg; the other way round it would
      // write moved-from strings.
      if (repo == view->Default) view->Agg = std::move(agg);
    }
    w.end_object();
    if (w.ok()) view->AggMapJS = std::move(json);
  } else {
    view->Agg = computeAgg(kept);
  }

  view->Rows.reserve(kept.size());
  for (const PackageMetric* m : kept) {
    metricRow row;
    row.Repo = m->Repo;
    row.Package = m->Package;
    row.N = m->ClassesInterfaces;
    row.Ca = m->Ca;
    row.Ce = m->Ce;
    row.I = fixed2(m->Instability);
    row.A = fixed2(m->Abstractness);
    row.D = fixed2(m->Distance);
    row.Zone = metrics::Classify(*m);
    row.Status = zoneLabel(row.Zone);
    row.Hidden = view->Multi && m->Repo != view->Default;
    view->Rows.push_back(std::move(row));
  }
  // Within a repository the distance texts ("0.00" to "1.00") sort as the
  // numbers do.
  std::stable_sort(view->Rows.begin(), view->Rows.end(), [](const metricRow& a, const metricRow& b) {
    if (a.Repo != b.Repo) return a.Repo < b.Repo;
    // Distances that round to the same text tie and fall through to the name: 0.851 and 0.849 both
    // read "0.85".
    if (a.D != b.D) return a.D > b.D;
    return a.Package < b.Package;
  });
  view->Scatter = buildScatter(kept, view->Multi, view->Default);
  return view;
}

}  // namespace tarvo::dashboard
