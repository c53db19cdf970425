// The Snapshot and Quality panels and the dialogs behind the quality
// figures: coverage, unresolved edges, the skipped sample, parse errors.
#include <string>

#include <fmt/core.h>

#include "pkg/dashboard/page_parts.h"

namespace tarvo::dashboard::page_parts {
namespace {

// Stands in for a whole panel when the page has no receipt: both writeSnapshotPanel and
// writeQualityPanel call it and return at once, so a page without a receipt shows the same note
// twice.
void writeReceiptNote(HtmlWriter& w, const pageData& p) {
  w << "<p class=\"muted\">";
  w.Text(p.ReceiptNote);
  w << "</p>";
}

// Only text goes through w.Text, which escapes it; status_class goes through w.Attr, which writes
// the attribute with its quotes. Both views need to live only until the call returns, so callers
// may pass a temporary string.
void writeBadge(HtmlWriter& w, std::string_view status_class, std::string_view text) {
  w << "<span";
  w.Attr("class", "badge " + std::string(status_class));
  w << ">";
  w.Text(text);
  w << "</span>";
}

// Returns a view of s or of a literal, never a new string, so the result stays valid only as long
// as the caller's string does.
std::string_view orNotRecorded(std::string_view s) { return s.empty() ? std::string_view("not recorded") : s; }

// The key is Markup and is written as it stands, so it must be a literal of ours; the value may
// come from a repository and is escaped. An empty value still gets its dd, which keeps the dt/dd
// pairs of the list aligned.
void writeKV(HtmlWriter& w, Markup key, std::string_view value) {
  w << "<dt>" << key << "</dt><dd>";
  w.Text(value);
  w << "</dd>";
}

void writeChipList(HtmlWriter& w, const std::vector<std::string>& items) {
  w << "<div class=\"chips\">";
  for (const std::string& item : items) chip(w, item);
  w << "</div>";
}

// Ends in one of three ways: the note when no graph is loaded, one sentence when the graph holds
// at most one repository, else cards and a table. Each way out closes the section itself, so a new
// early return must write the closing tag too.
void writeGraphComposition(HtmlWriter& w, const pageData& p) {
  w << "<section class=\"block\"><h3>Graph composition</h3>";
  if (!p.Graph) {
    w << "<p class=\"muted\">";
    w.Text(p.GraphNote);
    w << "</p></section>";
    return;
  }
  const facts::GraphReceipt& g = *p.Graph;
  // A repository list that is absent counts as 0. The check below then returns, so the loop may
  // dereference g.repos without testing it again.
  const size_t repos = g.repos ? g.repos->size() : 0;
  if (repos <= 1) {
    w << "<p class=\"muted\">The loaded graph is the current snapshot.</p></section>";
    return;
  }
  w << "<div class=\"cards\">";
  cardInt(w, "Repositories", static_cast<int64_t>(repos));
  // The figure comes from the graph receipt, but whether it is a button depends on the rows in p.
  // A count above zero with no rows is therefore shown as plain text, with no button leading to a
  // dialog that wasn't written.
  cardMaybeOpener(w, "Services", g.service_count, !p.Services.empty(), kServicesDialog);
  cardMaybeOpener(w, "Cross-repo edges", g.cross_repo_edge_count, !p.CrossRepoEdges.empty(), kEdgesDialog);
  w << "</div><h4>Repositories in graph</h4><table><thead><tr><th>Repository</th><th>Git</th><th>In graph for</th>"
       "<th>Facts</th></tr></thead><tbody>";
  for (const facts::GraphRepoEntry& e : *g.repos) {
    w << "<tr><td>";
    w.Text(e.label);
    w << "</td><td>";
    // A repository with git data reads like "main@abc (local changes)"; one without it gets a
    // dash, so that the cell isn't blank.
    if (e.git) {
      w.Text(e.git->ref);
      w << "@";
      w.Text(e.git->commit);
      if (e.git->dirty) w << " (local changes)";
    } else {
      w << "\u2014";
    }
    w << "</td><td>";
    w.Text(e.in_graph_for);
    w << "</td><td>";
    w.Int(e.fact_count) << "</td></tr>";
  }
  w << "</tbody></table></section>";
}

// The census figure with its one-line explanation.
void writeFigure(HtmlWriter& w, Markup label, int64_t value, Markup explanation) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\">";
  w.Int(value);
  w << "</span><span class=\"d\">" << explanation << "</span></div>";
}

// Takes the census as its own argument because it is optional in the receipt, and the caller has
// already tested it. The counts are printed as received and not summed here: for 10 files walked,
// 8 indexed, 1 ignored, 1 non-source and 0 without facts account for all ten.
void writeFileAccounting(HtmlWriter& w, const pageData& p, const facts::FileCensus& c) {
  const qualityAssessment& q = p.Quality;
  w << "<section class=\"block\"><h3>File accounting</h3><div class=\"cards\">";
  writeFigure(w, "Files walked", c.files_walked, "Every file the walk reached.");
  writeFigure(w, "Indexed", c.parsed, "Files an extractor read into facts.");
  // Written by hand because this card needs both a value that can be a button and an explanation:
  // writeFigure has no button, and cardMaybeOpener takes no explanation. The test on SkippedSample
  // must stay the same as the one that guards the skipped dialog.
  w << "<div class=\"card\"><span class=\"k\">Intentionally ignored</span>";
  if (!p.SkippedSample.empty()) {
    w << "<button type=\"button\" class=\"v\" data-open=\"" << kSkippedDialog << "\">";
    w.Int(c.excluded_by_ignore);
    w << "</button>";
  } else {
    w << "<span class=\"v\">";
    w.Int(c.excluded_by_ignore);
    w << "</span>";
  }
  w << "<span class=\"d\">Matched an ignore rule.</span></div>";
  writeFigure(w, "Non-source or unsupported", c.excluded_by_kind, "File kinds no extractor reads.");
  writeFigure(w, "No facts emitted", c.skipped_with_cause, "Recognized, but nothing architectural was found.");
  w << "</div><p class=\"muted\">Accounts for every walked file. Ignored and non-source files aren't parse "
       "failures.</p>";
  // The three lists below are independent, and an empty one leaves out its heading along with its
  // table.
  if (!q.Potential.empty()) {
    w << "<h4>Potential architecture blind spots</h4><table><thead><tr><th>Kind</th><th>Files</th><th>Why it may "
         "matter</th></tr></thead><tbody>";
    for (const qualityBlindSpot& b : q.Potential) {
      w << "<tr><td>";
      w.Text(b.Kind);
      w << "</td><td>";
      w.Int(b.Count) << "</td><td>";
      w.Text(b.Reason);
      w << "</td></tr>";
    }
    w << "</tbody></table>";
  }
  if (!q.NoFacts.empty()) {
    w << "<h4>Recognized files with no facts</h4><table><thead><tr><th>Reason</th><th>Files</th></tr></thead><tbody>";
    for (const facts::CensusCause& cause : q.NoFacts) {
      w << "<tr><td>";
      w.Text(cause.cause);
      w << "</td><td>";
      w.Int(cause.count) << "</td></tr>";
    }
    w << "</tbody></table>";
  }
  if (!q.Expected.empty()) {
    w << "<details><summary>Expected non-source exclusions <span class=\"count\">";
    // The totals come from the assessment and are not added up from the rows. With 4 files of 1
    // kind the summary reads "4 files across 1 kind"; only the word for kinds changes with its
    // number.
    w.Int(q.ExpectedFiles) << " files across ";
    w.Int(q.ExpectedKinds) << " " << plural(q.ExpectedKinds, "kind", "kinds")
                           << "</span></summary><table><thead><tr><th>Kind</th><th>Files</th></tr></thead><tbody>";
    for (const qualityBlindSpot& b : q.Expected) {
      w << "<tr><td>";
      w.Text(b.Kind);
      w << "</td><td>";
      w.Int(b.Count) << "</td></tr>";
    }
    w << "</tbody></table></details>";
  }
  w << "</section>";
}

void writeErrorsAndCoverage(HtmlWriter& w, const pageData& p) {
  // Dereferences the receipt without a test, so it may be called only after the check at the top
  // of writeQualityPanel.
  const facts::ReceiptQuality& q = p.Receipt->quality;
  w << "<section class=\"block\"><h3>Errors and cross-repository coverage</h3><div class=\"cards\">";
  cardMaybeOpener(w, "Parse errors", q.parse_errors, !p.ParseErrors.empty(), kParseErrorsDialog);
  // Opens the same dialog as the "Intentionally ignored" card, since the skipped sample mixes
  // files and directories.
  cardMaybeOpener(w, "Ignored directories", q.dirs_skipped, !p.SkippedSample.empty(), kSkippedDialog);
  // Without a coverage summary the three cards are left out, so that missing data isn't read as
  // zero services or zero gaps. The first two share the coverage dialog, whose table has a row per
  // service.
  if (q.coverage) {
    cardMaybeOpener(w, "Services", q.coverage->services_total, !p.Coverage.empty(), kCoverageDialog);
    cardMaybeOpener(w, "Coverage gaps", q.coverage->coverage_gaps, !p.Coverage.empty(), kCoverageDialog);
    cardMaybeOpener(w, "Unresolved edges", q.coverage->unresolved_edges, !p.UnresolvedRoutes.empty(),
                    kUnresolvedDialog);
  }
  w << "</div></section>";
}

// Needs a receipt, and is called only when parse_errors is above zero. It relies on that count
// alone, so the alert appears even when the sample of parse errors is empty.
void writeParseErrorAlert(HtmlWriter& w, const pageData& p, const PageOptions& options) {
  const facts::Receipt& r = *p.Receipt;
  w << "<div class=\"alert bad\"><strong>Possible extractor gap.</strong> ";
  w.Int(r.quality.parse_errors);
  w << " " << plural(r.quality.parse_errors, "file", "files")
    << " could not be parsed, so parts of the architecture map may be missing.";
  // No url comes back for a project address that External turns down, such as a javascript: one.
  // The alert then keeps its text and loses only the link.
  if (auto url = PageUrl::External(options.project_url, "/issues/new")) {
    // The values are passed in plain form and Query percent-encodes them: "sha256:abc" becomes
    // "sha256%3Aabc" and a line break "%0A". Encoding them here as well would do it twice.
    url->Query("title", "Extraction gap in snapshot " + r.snapshot_id);
    url->Query("body", fmt::format("Snapshot: {}\nTarvo version: {}\nParse errors: {}\n\n"
                                     "Please describe the valid source that failed to parse:\n",
                                     r.snapshot_id, r.tarvo_version, r.quality.parse_errors));
    w << " <a";
    w.Href(*url);
    w << " target=\"_blank\" rel=\"noopener noreferrer\">Report extraction issue</a>";
  }
  w << "</div>";
}

}  // namespace

void writeSnapshotPanel(HtmlWriter& w, const pageData& p) {
  if (!p.Receipt) {
    writeReceiptNote(w, p);
    return;
  }
  const facts::Receipt& r = *p.Receipt;
  const snapshotSummary& s = p.Snapshot;
  w << "<div class=\"snap-head\"><h2>";
  w.Text(s.RepoName);
  w << "</h2><p class=\"muted\">Generated ";
  // Prefers the relative age and falls back to the full time when there is none.
  w.Text(s.Age.empty() ? std::string_view(s.Generated) : std::string_view(s.Age));
  w << " \u00B7 snapshot <code>";
  w.Text(s.ShortID);
  w << "</code></p>";
  writeBadge(w, s.StatusClass, s.Status);
  w << "</div><div class=\"cards\">";
  if (r.git) {
    w << "<div class=\"card\"><span class=\"k\">Git capture</span><span class=\"v\">";
    w.Text(r.git->ref);
    if (!s.ShortCommit.empty()) {
      w << " @ ";
      w.Text(s.ShortCommit);
    }
    w << "</span></div>";
  }
  cardInt(w, "Source files indexed", r.quality.files_parsed);
  cardInt(w, "Architecture facts", r.fact_count);
  findingsCard(w, p);
  cardText(w, "Extraction schema", orNotRecorded(r.extractor_version));
  cardText(w, "Analysis duration", r.duration);
  w << "</div>";
  // Tests r.git before reading dirty, since a snapshot taken outside a git repository has no git
  // data.
  if (r.git && r.git->dirty) {
    w << "<div class=\"alert\">This snapshot reflects the working tree with its local changes, not just the "
         "commit.</div>";
  }

  w << "<section class=\"block\"><h3>Analysis scope</h3>";
  // An absent list and an empty one are treated alike. The explainers below follow the same rule,
  // while renderers is a plain list and needs only the test for empty.
  if (r.extractors && !r.extractors->empty()) {
    writeChipList(w, *r.extractors);
  } else {
    w << "<p class=\"muted\">No extractors recorded.</p>";
  }
  w << "<button type=\"button\" class=\"link\" data-goto=\"quality\">Review analysis completeness \u2192</button>"
       "</section>";

  writeGraphComposition(w, p);

  w << "<details><summary>Technical receipt</summary><dl class=\"kv\">";
  writeKV(w, "Snapshot id", r.snapshot_id);
  // The formatted time is preferred; the receipt's own generated_at is shown when the summary has
  // none.
  writeKV(w, "Generated", s.Generated.empty() ? std::string_view(r.generated_at) : std::string_view(s.Generated));
  writeKV(w, "Repository path", r.repo_path);
  writeKV(w, "Tarvo build", r.tarvo_version);
  writeKV(w, "Extractor schema", orNotRecorded(r.extractor_version));
  writeKV(w, "Configuration hash", r.config_hash);
  writeKV(w, "Ignore rules hash", r.ignore_glob_hash);
  w << "</dl>";
  if (r.explainers && !r.explainers->empty()) {
    w << "<h5>Explainers</h5>";
    writeChipList(w, *r.explainers);
  }
  if (!r.renderers.empty()) {
    w << "<h5>Renderers</h5>";
    writeChipList(w, r.renderers);
  }
  w << "</details>";
}

void writeQualityPanel(HtmlWriter& w, const pageData& p, const PageOptions& options) {
  if (!p.Receipt) {
    writeReceiptNote(w, p);
    return;
  }
  const facts::Receipt& r = *p.Receipt;
  const qualityAssessment& q = p.Quality;
  w << "<div class=\"snap-head\"><h2>";
  w.Text(q.Status);
  w << "</h2><p class=\"muted\">";
  w.Text(q.Summary);
  w << "</p>";
  // The badge text follows the receipt's count, while its colour class comes from the assessment.
  // With 2 parse errors it reads "2 error(s)", and the coverage label is shown only when there are
  // none.
  if (r.quality.parse_errors > 0) {
    writeBadge(w, q.StatusClass, std::to_string(r.quality.parse_errors) + " error(s)");
  } else {
    writeBadge(w, q.StatusClass, q.CoverageLabel.empty() ? std::string_view("no parse errors") : q.CoverageLabel);
  }
  w << "</div>";

  // Builds one sentence out of all the causes, with a dot between them. One cause of 2 files out
  // of 10 gives "2 file(s) extractor … did not run. This affects 20.0% of 10 files walked".
  if (!q.Inactive.empty()) {
    w << "<div class=\"alert\"><strong>Extractor coverage detail:</strong> ";
    bool first = true;
    for (const facts::CensusCause& cause : q.Inactive) {
      if (!first) w << " \u00B7 ";
      first = false;
      w.Int(cause.count) << " file(s) ";
      w.Text(cause.cause);
    }
    w << ". This affects ";
    w.Text(q.InactiveShare);
    w << " of ";
    w.Int(q.FilesWalked);
    w << " files walked; the rest of the snapshot is unaffected.</div>";
  }

  // A receipt without a census gets three plain counters from the receipt itself, with no
  // explanations and no blind spot tables.
  if (r.quality.census) {
    writeFileAccounting(w, p, *r.quality.census);
  } else {
    w << "<section class=\"block\"><div class=\"cards\">";
    cardInt(w, "Source files seen", r.quality.files_seen);
    cardInt(w, "Indexed", r.quality.files_parsed);
    cardInt(w, "Intentionally ignored", r.quality.files_skipped);
    w << "</div></section>";
  }
  writeErrorsAndCoverage(w, p);
  if (r.quality.parse_errors > 0) writeParseErrorAlert(w, p, options);
}

// Each dialog is guarded by the same list that turns its cards into buttons in writeFileAccounting
// and writeErrorsAndCoverage. Change a guard in both places, or a button will name a dialog that
// isn't on the page.
void writeQualityDialogs(HtmlWriter& w, const pageData& p) {
  if (!p.Coverage.empty()) {
    dialogOpen(w, kCoverageDialog, "Cross-repo coverage");
    dialogBody(w);
    w << "<table><thead><tr><th>Service</th><th>Resolved</th><th>Detected</th><th>Unresolved</th><th>External</th>"
         "<th>Status</th></tr></thead><tbody>";
    for (const coverageRow& c : p.Coverage) {
      w << "<tr><td>";
      w.Text(c.Service);
      w << "</td><td>";
      w.Int(c.Resolved) << "</td><td>";
      w.Int(c.Detected) << "</td><td>";
      w.Int(c.Unresolved) << "</td><td>";
      w.Int(c.External) << "</td><td>";
      w.Text(c.Status);
      w << "</td></tr>";
    }
    w << "</tbody></table>";
    dialogEnd(w);
  }
  if (!p.UnresolvedRoutes.empty()) {
    dialogOpen(w, kUnresolvedDialog, "Unresolved edges");
    dialogBody(w);
    w << "<p class=\"muted\">Client calls that no loaded server route matched.</p><table><thead><tr><th>Method</th>"
         "<th>Path</th><th>Repository</th><th>Reason</th></tr></thead><tbody>";
    for (const routeRow& r : p.UnresolvedRoutes) {
      w << "<tr><td>";
      w.Text(r.Method);
      w << "</td><td>";
      w.Text(r.Path);
      w << "</td><td>";
      w.Text(r.Repo);
      w << "</td><td>";
      w.Text(r.Reason);
      w << "</td></tr>";
    }
    w << "</tbody></table>";
    dialogEnd(w);
  }
  if (!p.SkippedSample.empty()) {
    dialogOpen(w, kSkippedDialog, "Skipped <span class=\"muted\">(sample, up to 20)</span>");
    dialogBody(w);
    w << "<p class=\"muted\">Files and directories the walker ignored; each names the glob that matched it.</p>";
    // Lists whatever the sample holds. The limit of 20 in the title is fixed text and isn't
    // applied here, and the same goes for the parse errors below.
    writeChipList(w, p.SkippedSample);
    dialogEnd(w);
  }
  if (!p.ParseErrors.empty()) {
    dialogOpen(w, kParseErrorsDialog, "Parse errors <span class=\"muted\">(sample, up to 20)</span>");
    dialogBody(w);
    w << "<table><thead><tr><th>Extractor</th><th>File</th><th>Message</th></tr></thead><tbody>";
    for (const facts::ParseError& e : p.ParseErrors) {
      w << "<tr><td>";
      w.Text(e.extractor);
      w << "</td><td>";
      w.Text(e.file);
      w << "</td><td>";
      w.Text(e.msg);
      w << "</td></tr>";
    }
    w << "</tbody></table>";
    dialogEnd(w);
  }
}

}  // namespace tarvo::dashboard::page_parts
