// The package metrics dialog: the aggregate cells, the zone legend, the
// main-sequence scatter plot and the per-package table, with a repository
// picker when the graph covers several repositories.
#include <string>

#include "pkg/dashboard/page_parts.h"

namespace tarvo::dashboard::page_parts {
namespace {

// The overload for values already formatted as text. The data-agg key marks the number itself, so
// it can be found and replaced without depending on the visible label.
void writeAggCell(HtmlWriter& w, Markup label, Markup key, std::string_view value) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\" data-agg=\"" << key << "\">";
  w.Text(value);
  w << "</span></div>";
}

void writeAggCell(HtmlWriter& w, Markup label, Markup key, int64_t value) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\" data-agg=\"" << key << "\">";
  w.Int(value);
  w << "</span></div>";
}

// The zone picks the swatch's class, the same "zone-" class the scatter points use, so legend and
// plot stay in step. The key is separate: the main-sequence zone is counted under "healthy".
void writeLegendEntry(HtmlWriter& w, Markup zone, Markup label, Markup key, int64_t count) {
  w << "<span><i class=\"zone-" << zone << "\"></i>" << label << " <span data-agg=\"" << key << "\">";
  w.Int(count);
  w << "</span></span>";
}

void writeLine(HtmlWriter& w, Markup cls, double x1, double y1, double x2, double y2) {
  w << "<line class=\"" << cls << "\"";
  w.Attr("x1", x1).Attr("y1", y1).Attr("x2", x2).Attr("y2", y2);
  w << "></line>";
}

// Each tick carries both its grid line and its label position; only the anchor differs by axis, so
// the caller passes it.
void writeTicks(HtmlWriter& w, const std::vector<axisTick>& ticks, std::string_view anchor) {
  for (const axisTick& t : ticks) {
    writeLine(w, "grid", t.LineX1, t.LineY1, t.LineX2, t.LineY2);
    w << "<text";
    w.Attr("text-anchor", anchor).Attr("x", t.LabelX).Attr("y", t.LabelY);
    w << ">";
    w.Text(t.Label);
    w << "</text>";
  }
}

// The order of writing is the order of painting: grid lines first, then the frame, the
// main-sequence line and the axis titles, and the points last so nothing covers them.
void writeScatter(HtmlWriter& w, const metricScatter& s) {
  w << "<svg class=\"scatter\" role=\"img\" aria-label=\"Abstractness against instability\"";
  w.Attr("width", s.Width).Attr("height", s.Height);
  w << " viewBox=\"0 0 ";
  w.Num(s.Width) << " ";
  w.Num(s.Height) << "\">";
  writeTicks(w, s.XTicks, "middle");  // X labels centred
  writeTicks(w, s.YTicks, "end");     // Y labels right-aligned
  w << "<rect class=\"frame\"";
  w.Attr("x", s.PlotX).Attr("y", s.PlotY).Attr("width", s.PlotW).Attr("height", s.PlotH);
  w << "></rect>";
  writeLine(w, "seq", s.LineX1, s.LineY1, s.LineX2, s.LineY2);
  w << "<text text-anchor=\"middle\"";
  w.Attr("x", s.XAxisX).Attr("y", s.XAxisY);
  w << ">Instability (I)</text><text text-anchor=\"middle\"";
  w.Attr("x", s.YAxisX).Attr("y", s.YAxisY);
  // The rotation is given the title's own position as its centre, so the text turns in place. With
  // x 14 and y 150 it is rotate(-90 14 150); without a centre it would swing around the drawing's
  // origin and leave its spot.
  w << " transform=\"rotate(-90 ";
  w.Num(s.YAxisX) << " ";
  w.Num(s.YAxisY) << ")\">Abstractness (A)</text>";
  for (const metricPoint& pt : s.Points) {
    w << "<circle r=\"5\"";
    w.Attr("cx", pt.CX).Attr("cy", pt.CY).Attr("class", "zone-" + std::string(pt.Zone)).Attr("data-repo", pt.Repo);
    // Points of the repositories not selected are written but not displayed, so choosing another
    // one needs no new request.
    if (pt.Hidden) w << " display=\"none\"";
    w << "><title>";
    w.Text(pt.Label);
    w << "</title></circle>";
  }
  w << "</svg>";
}

}  // namespace

// Without metrics no dialog is written; the Packages analyzed card tests the same pointer and is
// missing too.
void writeMetricsDialog(HtmlWriter& w, const pageData& p) {
  const metricsView* m = p.PackageMetrics.get();
  if (m == nullptr) return;
  dialogOpen(w, kMetricsDialog, "Package metrics");
  // The picker comes before dialogBody, so it stands ahead of the dialog's content. One repository
  // needs no picker.
  if (m->Multi) {
    w << "<label class=\"muted\">Repository <select id=\"metrics-repo\">";
    for (const std::string& repo : m->Repos) {
      w << "<option";
      w.Attr("value", repo);
      if (repo == m->Default) w << " selected";
      w << ">";
      w.Text(repo);
      w << "</option>";
    }
    w << "</select></label>";
  }
  dialogBody(w);
  // The cells show this one aggregate at load. Neutral has no count in the legend because only
  // three zones are counted here.
  const metricAgg& a = m->Agg;
  w << "<div class=\"cards\">";
  writeAggCell(w, "Packages analyzed", "analyzed", a.Analyzed);
  writeAggCell(w, "Average afferent coupling (Ca)", "ca", a.AvgCa);
  writeAggCell(w, "Average efferent coupling (Ce)", "ce", a.AvgCe);
  writeAggCell(w, "Average instability (I)", "i", a.AvgI);
  writeAggCell(w, "Average abstractness (A)", "a", a.AvgA);
  writeAggCell(w, "Average distance (D)", "d", a.AvgD);
  w << "</div><div class=\"legend\">";
  writeLegendEntry(w, "main-sequence", "Main sequence", "healthy", a.HealthyCount);
  writeLegendEntry(w, "pain", "Zone of Pain", "pain", a.PainCount);
  writeLegendEntry(w, "useless", "Zone of Uselessness", "useless", a.UselessCount);
  w << "<span><i class=\"zone-neutral\"></i>Neutral</span></div>";
  writeScatter(w, m->Scatter);
  w << "<table><thead><tr><th>Repository</th><th>Package</th><th>N</th><th>Ca</th><th>Ce</th><th>I</th><th>A</th>"
       "<th>D</th><th>Status</th></tr></thead><tbody>";
  // Rows of every repository are in the table, tagged with data-repo; those marked Hidden start
  // out hidden, as the points of the plot do.
  for (const metricRow& row : m->Rows) {
    w << "<tr";
    w.Attr("data-repo", row.Repo);
    if (row.Hidden) w << " hidden";
    w << "><td>";
    w.Text(row.Repo);
    w << "</td><td>";
    w.Text(row.Package);
    w << "</td><td>";
    w.Int(row.N) << "</td><td>";
    w.Int(row.Ca) << "</td><td>";
    w.Int(row.Ce) << "</td><td>";
    w.Text(row.I);
    w << "</td><td>";
    w.Text(row.A);
    w << "</td><td>";
    w.Text(row.D);
    w << "</td><td>";
    w.Text(row.Status);
    w << "</td></tr>";
  }
  w << "</tbody></table>";
  // The aggregates for the other choices travel as JSON only when there is a picker that could ask
  // for them.
  if (m->Multi) w.Json("metrics-agg", m->AggMapJS);
  dialogEnd(w);
}

}  // namespace tarvo::dashboard::page_parts
