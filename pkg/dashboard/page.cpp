/*
 * Renders the whole dashboard as one HTML document, with stylesheet and script embedded, into the
 * caller's string. renderPage fixes the document order: head, top bar, an optional refresh error,
 * tab buttons, panels, footer, dialogs and finally the script. Fixed fragments are streamed as
 * markup, while strings from the page data go through Text. The helpers in page_parts build the
 * cards, chips and dialogs; several of them leave elements open that the caller or a later helper
 * must close.
 */
#include "pkg/dashboard/page.h"

#include "pkg/dashboard/page_parts.h"

#ifndef TARVO_PROJECT_URL
// A build can define this macro to set the project link; the fallback lets the file compile
// without it.
#define TARVO_PROJECT_URL ""
#endif

namespace tarvo::dashboard {

// The page's stylesheet and script, compiled in from assets/ (kPageAssets).
#include "dashboard_assets.inc"

namespace {

struct pageTab {
  Markup name;  // the fragment
  Markup label;
};

// The order matters: renderPage picks entries by index and pairs each with a panel writer, and the
// first entry is the tab shown on load. Moving an entry means changing those indexes too.
constexpr pageTab kPageTabs[] = {
    {"overview", "Findings"}, {"architecture", "Architecture"}, {"snapshots", "Snapshot"},
    {"activity", "Lifetime usage"}, {"quality", "Quality"}, {"diagnostics", "Diagnostics"},
};

const Asset& pageAsset(std::string_view name) {
  for (const Asset& a : kPageAssets) {
    if (a.name() == name) return a;
  }
  return kPageAssets[0];  // unreachable: both names are compiled in
}

void writeTopBar(HtmlWriter& w, const pageData& p) {
  w << "<header class=\"top\"><h1><span class=\"dot\"></span>";
  w.Text(p.Title);
  w << "</h1>";
  if (p.HasReceipt) {
    w << "<span class=\"repo\">";
    w.Text(p.Snapshot.RepoName);
    w << "</span>";
    if (!p.Snapshot.Age.empty()) {
      w << "<span class=\"muted\">updated ";
      w.Text(p.Snapshot.Age);
      w << "</span>";
    }
  }
  w << "<span class=\"spacer\"></span><button type=\"button\" id=\"refresh\" "
       "title=\"Reload the latest snapshot from disk\">Refresh</button></header>";
}

// The ids written here and in writePanel refer to each other through aria-controls and
// aria-labelledby, so both must build them from the same tab name. Tabindex -1 keeps unselected
// tabs out of the Tab key order.
void writeTabs(HtmlWriter& w) {
  w << "<nav class=\"tabs\" role=\"tablist\" aria-label=\"Dashboard sections\">";
  bool first = true;
  for (const pageTab& t : kPageTabs) {
    w << "<button type=\"button\" role=\"tab\" id=\"tab-" << t.name << "\" data-tab=\"" << t.name
      << "\" aria-controls=\"panel-" << t.name << "\"";
    w << (first ? Markup(" aria-selected=\"true\" tabindex=\"0\">") : Markup(" aria-selected=\"false\" tabindex=\"-1\">"));
    w << t.label << "</button>";
    first = false;
  }
  w << "</nav>";
}

// The first flag must agree with the tab that writeTabs marks as selected, or the visible panel
// and the highlighted button would differ.
void writePanel(HtmlWriter& w, const pageTab& tab, bool first, void (*body)(HtmlWriter&, const pageData&),
                const pageData& p) {
  w << "<section role=\"tabpanel\" id=\"panel-" << tab.name << "\" data-panel=\"" << tab.name
    << "\" aria-labelledby=\"tab-" << tab.name << "\"";
  w << (first ? Markup(">") : Markup(" hidden>"));
  body(w, p);
  w << "</section>";
}

void writeFooter(HtmlWriter& w, const PageOptions& options) {
  w << "<footer><span>Read-only dashboard</span>";
  // Without a URL accepted by External the footer is written with no link.
  if (auto url = PageUrl::External(options.project_url, "/")) {
    w << "<a";
    w.Href(*url);
    w << " target=\"_blank\" rel=\"noopener noreferrer\">Open source on GitHub \u00B7 Star Tarvo</a>";
  }
  w << "</footer>";
}

}  // namespace

std::string_view buildProjectURL() { return TARVO_PROJECT_URL; }

void renderPage(const pageData& p, const PageOptions& options, std::string& out) {
  using namespace page_parts;
  HtmlWriter w(out);
  w << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       "<meta name=\"referrer\" content=\"no-referrer\"><link rel=\"icon\" href=\"data:,\"><title>";
  w.Text(p.Title);
  w << " \u2014 dashboard</title><style>";
  w.Embedded(pageAsset("dashboard.css"));
  w << "</style></head><body>";
  writeTopBar(w, p);
  if (!p.RefreshError.empty()) {
    w << "<div class=\"alert bad\" role=\"alert\">";
    w.Text(p.RefreshError);
    w << "</div>";
  }
  writeTabs(w);
  w << "<main>";
  writePanel(w, kPageTabs[0], true, writeFindingsPanel, p);
  writePanel(w, kPageTabs[1], false, writeArchitecturePanel, p);
  writePanel(w, kPageTabs[2], false, writeSnapshotPanel, p);
  writePanel(w, kPageTabs[3], false, writeActivityPanel, p);
  // Written by hand because writeQualityPanel also takes the options and does not fit writePanel's
  // function pointer. The ids must match the quality entry of kPageTabs.
  w << "<section role=\"tabpanel\" id=\"panel-quality\" data-panel=\"quality\" aria-labelledby=\"tab-quality\" hidden>";
  writeQualityPanel(w, p, options);
  w << "</section>";
  writePanel(w, kPageTabs[5], false, writeDiagnosticsPanel, p);
  w << "</main>";
  writeFooter(w, options);
  // Dialogs stand outside the panels, since anything inside a hidden section would not be
  // displayed.
  writeFindingsDialogs(w, p);
  writeGraphDialogs(w, p);
  writeQualityDialogs(w, p);
  writeMetricsDialog(w, p);
  // The script comes last so that the elements above it are already parsed when it runs. The nonce
  // lets it run under a Content-Security-Policy that names the same value.
  w << "<script";
  w.Attr("nonce", options.nonce);
  w << ">";
  w.Embedded(pageAsset("dashboard.js"));
  w << "</script></body></html>";
}

namespace page_parts {

void cardInt(HtmlWriter& w, Markup label, int64_t value) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\">";
  w.Int(value);
  w << "</span></div>";
}

void cardText(HtmlWriter& w, Markup label, std::string_view value) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><span class=\"v\">";
  w.Text(value);
  w << "</span></div>";
}

void cardOpener(HtmlWriter& w, Markup label, int64_t value, Markup dialog) {
  w << "<div class=\"card\"><span class=\"k\">" << label << "</span><button type=\"button\" class=\"v\" data-open=\""
    << dialog << "\">";
  w.Int(value);
  w << "</button></div>";
}

// Without a dialog the value is plain text, so no button names a dialog that the page does not
// contain.
void cardMaybeOpener(HtmlWriter& w, Markup label, int64_t value, bool has_dialog, Markup dialog) {
  if (has_dialog) {
    cardOpener(w, label, value, dialog);
  } else {
    cardInt(w, label, value);
  }
}

void chip(HtmlWriter& w, std::string_view text) {
  w << "<span class=\"chip\">";
  w.Text(text);
  w << "</span>";
}

// Leaves the button open: the caller writes its content and the closing tag.
void openerStart(HtmlWriter& w, Markup dialog) {
  w << "<button type=\"button\" class=\"link\" data-open=\"" << dialog << "\">";
}

// Starts a dialog and leaves its head open, so a caller can add to it before dialogBody writes the
// close button and starts the body. dialogEnd then closes body, panel and dialog, so the three
// must be called in this order.
void dialogOpen(HtmlWriter& w, Markup id, Markup title) {
  w << "<div class=\"dialog\" id=\"" << id << "\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"" << id
    << "-title\"><div class=\"backdrop\" data-close></div><div class=\"panel\"><div class=\"head\"><h3 id=\"" << id
    << "-title\">" << title << "</h3>";
}

void dialogBody(HtmlWriter& w) {
  w << "<button type=\"button\" class=\"close\" data-close aria-label=\"Close\">\u00D7</button></div>"
       "<div class=\"body\">";
}

void dialogEnd(HtmlWriter& w) { w << "</div></div></div>"; }

// Zero takes the plural form, as does every value other than 1.
Markup plural(int64_t n, Markup one, Markup many) { return n == 1 ? one : many; }

}  // namespace page_parts
}  // namespace tarvo::dashboard
