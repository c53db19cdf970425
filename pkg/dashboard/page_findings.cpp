// The Findings panel (the page's first tab) and the findings and
// new-findings dialogs.
#include "pkg/dashboard/page_parts.h"

namespace tarvo::dashboard::page_parts {
namespace {

// Both tips are Markup placed inside a double-quoted title attribute and are written without
// escaping, so neither text may contain a double quote.
constexpr Markup kStructuralTip = "Structural findings hold with 100% confidence: the graph shows them directly.";
constexpr Markup kCandidateTip = "Candidates have below 100% confidence: review them before acting on them.";

// One filter button: band is the value compared with a row's data-band, and label is ready HTML
// for the caption.
struct bandFilter {
  Markup band;
  Markup label;
};

// The band words must equal the Band values of the finding rows, or a button would match nothing.
// The ranges in the labels are only text: a confidence of 84 reads as medium and 85 as high, but
// the row's band is decided before it gets here. Labels are not escaped on output, which is why
// "less than" is spelled as an entity.
constexpr bandFilter kBandFilters[] = {
    {"all", "All"},
    {"structural", "Structural (100%)"},
    {"high", "High (85\u201399%)"},
    {"medium", "Medium (65\u201384%)"},
    {"low", "Low (&lt;65%)"},
    {"informational", "Context (informational)"},
};

// Shared by the panel, which leaves the chips out, and the findings dialog, which asks for them. A
// row without an action gets no arrow line.
void writeFindingRowBody(HtmlWriter& w, const insightRow& row, bool with_chip) {
  w << "<div class=\"f-title\">";
  w.Text(row.Title);
  w << "</div>";
  if (!row.Action.empty()) {
    w << "<div class=\"f-action\">\u2192 ";
    w.Text(row.Action);
    w << "</div>";
  }
  w << "<div class=\"f-meta\"><span class=\"conf\">";
  w.Int(row.Confidence);
  w << "%</span>";
  if (with_chip && row.Structural) w << "<span class=\"chip structural\">structural</span>";
  if (with_chip && row.Informational) w << "<span class=\"chip context\">context</span>";
  w << "<span class=\"ev\">";
  w.Text(row.Evidence);
  w << "</span></div>";
}

void writeStructuralCandidateLine(HtmlWriter& w, const pageData& p) {
  w << "<strong>";
  w.Int(p.InsightStructural);
  w << "</strong> <span class=\"term\" title=\"" << kStructuralTip << "\">structural</span> \u00B7 <strong>";
  w.Int(p.InsightCandidate);
  w << "</strong> <span class=\"term\" title=\"" << kCandidateTip << "\">"
    << plural(p.InsightCandidate, "candidate", "candidates") << "</span>";
}

// The heading shows Count for the whole group while the list holds only the rows that Shown()
// returns. With Hidden at 7 the block ends in "+7 more", which opens the dialog holding the full
// list.
void writeGroupBlock(HtmlWriter& w, const insightGroup& g, bool open) {
  w << (open ? Markup("<details class=\"group\" open>") : Markup("<details class=\"group\">"));
  w << "<summary><span class=\"label\">";
  w.Text(g.Label);
  w << "</span><span class=\"count\">";
  w.Int(g.Count);
  w << "</span></summary><ul class=\"rows\">";
  for (const insightRow& row : g.Shown()) {
    w << "<li>";
    writeFindingRowBody(w, row, false);
    w << "</li>";
  }
  w << "</ul>";
  if (g.Hidden > 0) {
    openerStart(w, kFindingsDialog);
    w << "+";
    w.Int(g.Hidden);
    w << " more \u2014 review all</button>";
  }
  w << "</details>";
}

void writeDeltaCard(HtmlWriter& w, Markup label, int64_t added, int64_t removed) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\">+";
  w.Int(added);
  w << " / \u2212";
  w.Int(removed);
  w << "</span></div>";
}

// The first state that applies wins, and the order matters: figures are shown only once an earlier
// snapshot exists, the two can be compared, and this is not the first one recorded.
void writeChanges(HtmlWriter& w, const changeSummary& c) {
  w << "<section class=\"block changes\"><h3>What changed?</h3>";
  if (!c.Available) {
    w << "<p class=\"muted\">No earlier snapshot yet. Generate one after a change to track deltas.</p>";
  } else if (c.Incomparable) {
    w << "<div class=\"alert\">The two snapshots were made from different extraction inputs, so their deltas "
         "would be rebuild noise rather than real change.</div>";
  } else if (c.Initial) {
    w << "<p class=\"muted\">First recorded snapshot. The next one will show a comparison.</p>";
  } else {
    w << "<p class=\"note\">Compared with the ";
    w.Text(c.ComparedTo);
    w << " \u00B7 ";
    w.Text(c.Headline);
    w << "</p><div class=\"cards\">";
    // The card is a button only when there are details, because the new-findings dialog is written
    // only then. A count without details stays a plain card.
    cardMaybeOpener(w, "New findings", c.FindingsNew, !c.NewFindingDetails.empty(), kNewFindingsDialog);
    cardInt(w, "Resolved findings", c.FindingsResolved);
    writeDeltaCard(w, "Facts added / removed", c.FactsAdded, c.FactsRemoved);
    writeDeltaCard(w, "Dependencies added / removed", c.EdgesAdded, c.EdgesRemoved);
    w << "</div>";
  }
  w << "</section>";
}

}  // namespace

// With finding rows loaded, the card shows their total and opens the dialog. Without them the
// dialog is not on the page, so the receipt's own count is shown as plain text, or 0 when there is
// no receipt.
void findingsCard(HtmlWriter& w, const pageData& p) {
  if (!p.Insights.empty()) {
    cardOpener(w, "Findings", p.InsightTotal, kFindingsDialog);
  } else {
    cardInt(w, "Findings", p.Receipt ? p.Receipt->insight_count : 0);
  }
}

// The receipt, the graph, the findings and the package metrics can each be absent independently,
// so every block tests the one it reads and the panel still renders with none of them.
void writeFindingsPanel(HtmlWriter& w, const pageData& p) {
  if (!p.VersionNotice.empty()) {
    w << "<div class=\"alert\"><strong>Snapshot update recommended.</strong> ";
    w.Text(p.VersionNotice);
    if (!p.GenerateCommand.empty()) {
      w << " <code>";
      w.Text(p.GenerateCommand);
      w << "</code>";
    }
    w << "</div>";
  }

  w << "<div class=\"hero\">";
  // The heading depends on a graph being loaded, not on a receipt, so the facts and findings chips
  // below can appear under the "Ready to map" text.
  if (p.HasGraph) {
    w << "<h2>Your architecture is mapped.</h2>";
  } else {
    w << "<h2>Ready to map this repository.</h2><p class=\"muted\">Generate a snapshot to fill this dashboard";
    if (!p.GenerateCommand.empty()) {
      w << ": <code>";
      w.Text(p.GenerateCommand);
      w << "</code>";
    }
    w << "</p>";
  }
  if (p.Receipt) {
    w << "<div class=\"chips\"><span class=\"chip\">";
    w.Int(p.Receipt->fact_count);
    w << " facts</span><span class=\"chip\">";
    w.Int(p.Receipt->insight_count);
    w << " findings</span></div>";
  }
  if (!p.Insights.empty()) {
    w << "<button type=\"button\" data-open=\"" << kFindingsDialog << "\">Review findings</button>";
  }
  w << "</div>";

  if (!p.Insights.empty()) {
    w << "<section class=\"block\"><p class=\"summary\">";
    writeStructuralCandidateLine(w, p);
    w << "</p>";
    bool first = true;
    for (const insightGroup& g : p.Insights) {
      // The first group is open whatever it holds; later ones open only if they contain a
      // structural finding. With groups A (candidates), B (candidates) and C (structural), A and C
      // start open and B closed.
      writeGroupBlock(w, g, first || g.HasStructural);
      first = false;
    }
    w << "</section>";
  } else if (p.HasReceipt) {
    w << "<section class=\"block empty\"><h3>No findings</h3>"
         "<p class=\"muted\">No structural issues or review candidates found.</p></section>";
  }

  writeChanges(w, p.Changes);

  w << "<div class=\"cards\">";
  if (p.Receipt) {
    cardInt(w, "Current facts", p.Receipt->fact_count);
    findingsCard(w, p);
    cardInt(w, "Source files indexed", p.Receipt->quality.files_parsed);
  }
  if (p.Graph) {
    // Unlike the Architecture summary, this card is shown for a single repository too. A graph
    // whose repository list is absent counts as 0.
    cardInt(w, "Repositories", p.Graph->repos ? static_cast<int64_t>(p.Graph->repos->size()) : 0);
    cardMaybeOpener(w, "Services", p.Graph->service_count, !p.Services.empty(), kServicesDialog);
    cardMaybeOpener(w, "Cross-repo edges", p.Graph->cross_repo_edge_count, !p.CrossRepoEdges.empty(), kEdgesDialog);
  }
  // PackageMetrics being set is also the condition for the metrics dialog, so this button has
  // something to open.
  if (p.PackageMetrics) {
    w << "<div class=\"card\"><span class=\"k\">Packages analyzed</span><button type=\"button\" class=\"v\" "
         "data-open=\""
      << kMetricsDialog << "\">";
    w.Int(p.PackageMetrics->TotalAnalyzed);
    w << "</button>";
    if (p.PackageMetrics->Multi) {
      w << "<span class=\"d\">across ";
      w.Int(static_cast<int64_t>(p.PackageMetrics->Repos.size()));
      w << " repositories</span>";
    }
    w << "</div>";
  }
  w << "</div>";
}

// The dialogs behind the panel's buttons. Each is written under the same condition as its openers,
// and a page without findings carries neither the markup nor the filter bar.
void writeFindingsDialogs(HtmlWriter& w, const pageData& p) {
  if (!p.Insights.empty()) {
    dialogOpen(w, kFindingsDialog, "Insights");
    dialogBody(w);
    w << "<p class=\"summary\">";
    writeStructuralCandidateLine(w, p);
    // Informational rows are a third figure beside structural and candidate, and it is left out at
    // zero.
    if (p.InsightInformational > 0) {
      w << " \u00B7 <strong>";
      w.Int(p.InsightInformational);
      w << "</strong> context";
    }
    w << "</p><div class=\"filter\" role=\"group\" aria-label=\"Confidence\">";
    for (const bandFilter& f : kBandFilters) {
      // "all" starts pressed because every row is visible when the page loads; the shown count
      // written below is therefore the full total.
      w << "<button type=\"button\" data-band-filter=\"" << f.band << "\" aria-pressed=\""
        << (f.band.view() == "all" ? Markup("true") : Markup("false")) << "\">" << f.label << "</button>";
    }
    w << "<span class=\"muted\"><span id=\"findings-shown\">";
    w.Int(p.InsightTotal);
    w << "</span> shown</span></div>";
    for (const insightGroup& g : p.Insights) {
      w << "<details class=\"fgroup\" open><summary><span class=\"label\">";
      w.Text(g.Label);
      // The bar's length is an inline width in percent, so a BarPct of 40 gives "width:40%".
      w << "</span><span class=\"bar\"><span style=\"width:";
      w.Int(g.BarPct);
      w << "%\"></span></span><span class=\"count fg-count\">";
      w.Int(g.Count);
      w << "</span></summary><ul class=\"rows\">";
      // The dialog lists all Items, not the shortened Shown() list of the panel. The band on each
      // row is what the filter buttons select by.
      for (const insightRow& row : g.Items) {
        w << "<li";
        w.Attr("data-band", row.Band);
        w << ">";
        writeFindingRowBody(w, row, true);
        w << "</li>";
      }
      w << "</ul></details>";
    }
    dialogEnd(w);
  }

  // Independent of the findings dialog: it hangs on the change summary's details alone, as its
  // card does.
  if (!p.Changes.NewFindingDetails.empty()) {
    dialogOpen(w, kNewFindingsDialog, "New findings");
    dialogBody(w);
    w << "<p class=\"muted\">Structurally introduced since the previous recorded snapshot.</p><table><thead><tr>"
         "<th>Category</th><th>Finding</th><th>Confidence</th><th>Evidence</th></tr></thead><tbody>";
    for (const changeFinding& f : p.Changes.NewFindingDetails) {
      w << "<tr><td>";
      w.Text(f.Label);
      w << "</td><td>";
      w.Text(f.Title);
      w << "</td><td>";
      w.Int(f.Confidence);
      w << "%</td><td>";
      w.Text(f.Evidence);
      w << "</td></tr>";
    }
    w << "</tbody></table>";
    dialogEnd(w);
  }
}

}  // namespace tarvo::dashboard::page_parts
