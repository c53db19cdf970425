// What the files of the page share: one writer per panel and per group of
// dialogs, and the small pieces (cards, chips, dialog frames) they all use.
#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/dashboard/html_writer.h"
#include "pkg/dashboard/page.h"

namespace tarvo::dashboard::page_parts {

// The panels, in tab order.
void writeFindingsPanel(HtmlWriter& w, const pageData& p);
void writeArchitecturePanel(HtmlWriter& w, const pageData& p);
void writeSnapshotPanel(HtmlWriter& w, const pageData& p);
void writeActivityPanel(HtmlWriter& w, const pageData& p);
void writeQualityPanel(HtmlWriter& w, const pageData& p, const PageOptions& options);
void writeDiagnosticsPanel(HtmlWriter& w, const pageData& p);

// The dialogs, each written only when it has data.
void writeFindingsDialogs(HtmlWriter& w, const pageData& p);   // findings, new findings
void writeGraphDialogs(HtmlWriter& w, const pageData& p);      // services, cross-repo edges
void writeQualityDialogs(HtmlWriter& w, const pageData& p);    // coverage, unresolved, skipped, parse errors
void writeMetricsDialog(HtmlWriter& w, const pageData& p);     // package metrics

// The findings card of the Findings and Snapshot panels: a button opening
// the findings dialog when there are groups, else the receipt's count.
void findingsCard(HtmlWriter& w, const pageData& p);

// Dialog ids, shared by the dialogs and the buttons that open them.
inline constexpr Markup kFindingsDialog = "dlg-findings";
inline constexpr Markup kNewFindingsDialog = "dlg-new-findings";
inline constexpr Markup kServicesDialog = "dlg-services";
inline constexpr Markup kEdgesDialog = "dlg-edges";
inline constexpr Markup kCoverageDialog = "dlg-coverage";
inline constexpr Markup kUnresolvedDialog = "dlg-unresolved";
inline constexpr Markup kSkippedDialog = "dlg-skipped";
inline constexpr Markup kParseErrorsDialog = "dlg-parse-errors";
inline constexpr Markup kMetricsDialog = "dlg-metrics";

// <div class="card"><span class="k">label</span><span class="v">value</span></div>
void cardInt(HtmlWriter& w, Markup label, int64_t value);
void cardText(HtmlWriter& w, Markup label, std::string_view value);
// A card whose value is a button that opens a dialog.
void cardOpener(HtmlWriter& w, Markup label, int64_t value, Markup dialog);
// A card that opens the dialog when it has data, else shows the value.
void cardMaybeOpener(HtmlWriter& w, Markup label, int64_t value, bool has_dialog, Markup dialog);
void chip(HtmlWriter& w, std::string_view text);
// A text button that opens a dialog: <button type="button" class="link" data-open="…">
void openerStart(HtmlWriter& w, Markup dialog);

// A dialog: dialogOpen writes the frame and the head's title, after which
// the caller may add buttons to the head; dialogBody ends the head with the
// × button and opens the body; dialogEnd closes it all.
void dialogOpen(HtmlWriter& w, Markup id, Markup title);
void dialogBody(HtmlWriter& w);
void dialogEnd(HtmlWriter& w);

// many unless n is 1.
Markup plural(int64_t n, Markup one, Markup many);

}  // namespace tarvo::dashboard::page_parts
