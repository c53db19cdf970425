// The Lifetime usage and Diagnostics panels.
#include "pkg/dashboard/page_parts.h"

namespace tarvo::dashboard::page_parts {
namespace {

// An empty value writes neither label nor entry, so callers can pass optional fields without
// testing them first. The key is Markup and goes out through the stream operator, so it should
// stay a literal; runtime data belongs in value, which goes through Text.
void writeUsageKV(HtmlWriter& w, Markup key, std::string_view value) {
  if (value.empty()) return;
  w << "<dt>" << key << "</dt><dd>";
  w.Text(value);
  w << "</dd>";
}

// The five cells must keep the order of the table head in writeDiagnosticsPanel: process,
// repositories, uptime, calls, dashboard.
void writeInstanceRow(HtmlWriter& w, const instanceRow& row) {
  w << (row.Self ? Markup("<tr class=\"self\"><td>") : Markup("<tr><td>"));
  w.Text(row.Binary);
  w << " <span class=\"muted\">PID ";
  w.Int(row.PID);
  w << "</span>";
  if (row.Self) w << " <span class=\"chip self\">this page</span>";
  w << "</td><td>";
  w.Text(row.Repos);
  w << "</td><td>";
  w.Text(row.Uptime);
  w << "</td><td>";
  w.Int(row.Calls) << "</td><td>";
  // A link is written only when PageUrl::Loopback yields a URL for the row. Otherwise the cell
  // holds a dash, and the shared mark is left out too, even with FrontDoor set.
  if (auto url = PageUrl::Loopback(row.URL)) {
    w << "<a";
    w.Href(*url);
    w << ">open</a>";
    if (row.FrontDoor) w << " \u00B7 shared";
  } else {
    w << "\u2014";
  }
  w << "</td></tr>";
}

}  // namespace

void writeActivityPanel(HtmlWriter& w, const pageData& p) {
  w << "<p class=\"muted\">Usage is accumulated across repositories and completed Tarvo sessions. It does not "
       "affect the snapshot shown elsewhere.</p><section class=\"block\"><h3>Tool activity</h3><p><strong>";
  w.Int(p.ReposTracked);
  w << "</strong> " << plural(p.ReposTracked, "repository", "repositories") << " tracked";
  if (!p.TrackingSince.empty()) {
    w << " since ";
    w.Text(p.TrackingSince);
  }
  w << "</p>";
  // The table head is written only when there is at least one row; an empty list gives a sentence
  // instead.
  if (!p.Tools.empty()) {
    w << "<table><thead><tr><th>Tool</th><th>Total calls</th></tr></thead><tbody>";
    for (const toolRow& t : p.Tools) {
      w << "<tr><td>";
      w.Text(t.Name);
      w << "</td><td>";
      w.Int(t.Total) << "</td></tr>";
    }
    w << "</tbody></table>";
  } else {
    w << "<p class=\"muted\">No lifetime tool activity recorded yet.</p>";
  }
  w << "</section><section class=\"block\"><h3>Estimated value across all repositories <span "
       "class=\"muted\">(approximate)</span></h3>";
  if (!p.Values.empty()) {
    w << "<table><thead><tr><th>Tool</th><th>Calls</th><th>~Time saved</th><th>~Tokens saved</th></tr></thead>"
         "<tbody>";
    for (const valueRow& v : p.Values) {
      w << "<tr><td>";
      w.Text(v.Label);
      w << "</td><td>";
      w.Int(v.Calls) << "</td><td>";
      w.Text(v.TimeSaved);
      w << "</td><td>";
      w.Text(v.TokensSaved);
      w << "</td></tr>";
    }
    // The total is printed as the model supplies it and is not summed here, so code that fills
    // Values must fill ValueTotal as well.
    w << "<tr class=\"total\"><td>";
    w.Text(p.ValueTotal.Label);
    w << "</td><td>";
    w.Int(p.ValueTotal.Calls) << "</td><td>";
    w.Text(p.ValueTotal.TimeSaved);
    w << "</td><td>";
    w.Text(p.ValueTotal.TokensSaved);
    // The plus sign follows the token total directly, inside the same cell: a total of "12k" reads
    // "12k+". The rows above never get it.
    if (p.BeyondContext) w << "+";
    w << "</td></tr></tbody></table>";
  } else {
    w << "<p class=\"muted\">No value recorded yet.</p>";
  }
  w << "</section>";
}

void writeDiagnosticsPanel(HtmlWriter& w, const pageData& p) {
  w << "<section class=\"block\"><h3>Active sessions</h3>";
  if (!p.Instances.empty()) {
    w << "<p><strong>";
    // The count is the length of the list itself, so it agrees with the rows written below.
    w.Int(static_cast<int64_t>(p.Instances.size()));
    w << "</strong> process(es) running. Highlighted row serves this page.</p><table><thead><tr><th>Process</th>"
         "<th>Repositories</th><th>Uptime</th><th>Calls</th><th>Dashboard</th></tr></thead><tbody>";
    for (const instanceRow& row : p.Instances) writeInstanceRow(w, row);
    w << "</tbody></table>";
  } else {
    w << "<p class=\"muted\">No registered Tarvo processes are available.</p>";
  }
  w << "</section><div class=\"cards\">";
  // A process that is not running shows the word "stopped" in place of a PID.
  if (p.Running) {
    cardInt(w, "This process", p.PID);
  } else {
    cardText(w, "This process", "stopped");
  }
  if (!p.Binary.empty()) cardText(w, "Binary", p.Binary);
  cardInt(w, "Dashboard port", p.Port);
  cardInt(w, "Calls this session", p.SessionCalls);
  w << "</div><details><summary>Paths and runtime details</summary><dl class=\"kv\">";
  writeUsageKV(w, "Snapshot directory", p.SnapshotPath);
  writeUsageKV(w, "Regenerate command", p.GenerateCommand);
  writeUsageKV(w, "Working directory", p.WorkDir);
  writeUsageKV(w, "Config path", p.ConfigPath);
  // This entry holds a link, so it can't go through writeUsageKV, which writes plain text. When
  // Loopback yields no URL the whole entry is dropped, the front door note included. The link
  // target comes from the parsed URL, the visible text from StableURL.
  if (auto url = PageUrl::Loopback(p.StableURL)) {
    w << "<dt>Shared dashboard URL</dt><dd><a";
    w.Href(*url);
    w << ">";
    w.Text(p.StableURL);
    w << "</a>";
    if (p.FrontDoor) w << " \u00B7 this server is the front door";
    w << "</dd>";
  }
  w << "</dl></details>";
}

}  // namespace tarvo::dashboard::page_parts
