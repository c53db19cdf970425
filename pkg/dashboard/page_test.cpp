/*
 * Renders whole pages with renderPage and searches the resulting HTML for text that must or must
 * not be there. Most tests start from hostilePage, a fixture that fills the panels and dialogs
 * with data and puts markup into the texts a repository could supply; a nearly empty pageData
 * covers the opposite case. The tests check escaping, balanced tags, the pairing of buttons and
 * dialogs, the tabs, singular wording and the project links. Expected strings repeat the page's
 * exact attribute order and wording, so a change to the markup has to be made here too.
 */
#include "pkg/dashboard/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dashboard {
namespace {

// The names every repository text of the fixture carries.
const std::string kScript = "</script><script>alert(1)</script>";
// Starts with a quote and an angle bracket so that, unescaped, it would end a double-quoted
// attribute and its tag. kScript does the same to a script block.
const std::string kSvg = "\"><svg onload=alert(2)>";
// Joins the cases into one string, so a single field tests text, attribute and script contexts
// together. It must stay below kScript and kSvg, because the constants of a file are initialized
// in the order they are written. The last three bytes are the UTF-8 form of U+2028, a line
// separator.
const std::string kHostile = kScript + kSvg + "'javascript:alert(3)\xE2\x80\xA8";

// Whether the page holds the text; the page is too long to print whole
// when it does not.
#define EXPECT_HOLDS(page, text) EXPECT_NE((page).find(text), std::string::npos) << "missing: " << (text)
#define EXPECT_LACKS(page, text) EXPECT_EQ((page).find(text), std::string::npos) << "present: " << (text)

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa". The needle must not be empty, since an empty one matches at every position.
size_t occurrences(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Derives both flags from the band, so a row can't contradict itself. "high", "medium" and "low"
// leave both false, which makes the row a candidate.
insightRow hostileRow(std::string_view band, int64_t confidence) {
  insightRow r;
  r.Title = "title " + kHostile;
  r.Confidence = confidence;
  r.Band = band;
  r.Structural = band == "structural";
  r.Informational = band == "informational";
  r.Evidence = "src/" + kHostile + ".ts";
  r.Action = "action " + kHostile;
  return r;
}

// A page in which every section, table and dialog has data, and every text
// that could come from a repository or another process is hostile.
pageData hostilePage() {
  pageData p;
  p.Title = "tarvo";
  p.SnapshotPath = "/repo/" + kHostile + "/.tarvo";
  p.GenerateCommand = "tarvo --generate \"" + kHostile + "\"";
  p.VersionNotice = "notice " + kHostile;
  p.RefreshError = "Could not load the latest snapshot. The previously loaded graph is still shown.";
  p.Running = true;
  p.PID = 4242;
  p.Port = 39001;
  p.Uptime = "1m 2s";
  p.StartedAt = "2024-05-17 14:03:09";
  p.TrackingSince = "2024-05-01 10:00:00";
  p.ReposTracked = 2;
  p.Binary = "/usr/bin/tarvo" + kHostile;
  p.ConfigPath = "/repo/" + kHostile + ".yaml";
  p.WorkDir = "/repo/" + kHostile;
  p.SessionCalls = 3;
  p.FrontDoor = true;
  p.StableURL = "http://127.0.0.1:7171";
  // The second instance carries a javascript: address, which must not become a link; the raw-text
  // test counts the links on the page to prove it.
  p.Instances = {instanceRow{4242, "tarvo " + kHostile, "shop, " + kHostile, "1m", 3, "http://127.0.0.1:39001", true,
                             true},
                 instanceRow{4343, "tarvo", kHostile, "2m", 0, "javascript:alert(3)", false, false}};
  p.Tools = {toolRow{"explore " + kHostile, 1, 5}};
  p.Values = {valueRow{"explore " + kHostile, 5, "1m 0s", "1.2K"}};
  p.ValueTotal = valueRow{"TOTAL", 5, "1m 0s", "1.2K"};
  p.BeyondContext = true;

  facts::Receipt r;
  r.snapshot_id = "sha256:" + kHostile;
  r.tarvo_version = "0.4.29";
  r.extractor_version = "v1";
  r.generated_at = "2024-05-17T14:03:09Z";
  r.duration = "1.5s";
  r.repo_path = "/repo/" + kHostile;
  r.git = facts::GitInfo{"main" + kHostile, "abc", true, ""};
  r.extractors = std::vector<std::string>{"typescript", kHostile};
  r.explainers = std::vector<std::string>{"cycles", kHostile};
  r.renderers = {kHostile};
  r.config_hash = kHostile;
  r.ignore_glob_hash = kHostile;
  r.fact_count = 120;
  r.insight_count = 4;
  r.quality.files_seen = 10;
  r.quality.files_parsed = 8;
  r.quality.dirs_skipped = 1;
  // The receipt counts 2 errors while the sample below holds one. The count drives the badge and
  // the alert, and the sample drives the dialog.
  r.quality.parse_errors = 2;
  r.quality.coverage = facts::CoverageSummary{2, 1, 1, 0, 0, 0};
  facts::FileCensus census;
  // The figures add up as the page claims: 8 + 1 + 1 + 0 = 10 files walked.
  census.files_walked = 10;
  census.parsed = 8;
  census.excluded_by_ignore = 1;
  census.excluded_by_kind = 1;
  census.skipped_with_cause = 0;
  r.quality.census = census;
  p.HasReceipt = true;
  p.Receipt = r;
  p.Snapshot = snapshotSummary{kHostile, "5m ago", "2024-05-17 14:03:09 UTC", kHostile, "abc", "Analysis needs attention",
                               "off"};
  p.SkippedSample = {"node_modules/" + kHostile + " (node_modules/**)"};
  p.ParseErrors = {facts::ParseError{"typescript" + kHostile, "src/" + kHostile + ".ts", "unexpected " + kHostile}};
  p.Quality.Status = "Analysis needs attention";
  p.Quality.StatusClass = "off";
  p.Quality.Summary = "2 parse error(s) may leave gaps in the architecture map.";
  p.Quality.Potential = {qualityBlindSpot{".sql" + kHostile, "Queries may encode data architecture.", 3}};
  p.Quality.Expected = {qualityBlindSpot{".png" + kHostile, "", 4}};
  p.Quality.Inactive = {facts::CensusCause{"extractor " + kHostile + " did not run", 2}};
  p.Quality.NoFacts = {facts::CensusCause{"no facts " + kHostile, 1}};
  // Kept in step with the lists by hand: the one Expected row has 4 files, and the 2 inactive
  // files out of 10 walked make 20.0%.
  p.Quality.ExpectedFiles = 4;
  p.Quality.ExpectedKinds = 1;
  p.Quality.InactiveFiles = 2;
  p.Quality.FilesWalked = 10;
  p.Quality.InactiveShare = "20.0%";

  facts::GraphReceipt g;
  g.service_count = 2;
  g.cross_repo_edge_count = 1;
  // Two entries are the minimum for the cards and the table, since a graph of one repository gets
  // only a sentence. The second has no git data and so covers the dash in the Git column.
  g.repos = std::vector<facts::GraphRepoEntry>{
      facts::GraphRepoEntry{"shop" + kHostile, "/repo/a", facts::GitInfo{"main", "abc", true, ""}, "t", "5m", 10, "", 0},
      facts::GraphRepoEntry{"api", "/repo/b", std::nullopt, "t", "1m", 20, "", 0}};
  p.HasGraph = true;
  p.Graph = g;
  p.Services = {serviceRow{"api" + kHostile, 0}, serviceRow{"web" + kHostile, 1}};
  p.CrossRepoEdges = {edgeRow{"web" + kHostile, "api" + kHostile}};
  auto diagram = std::make_shared<diagramView>();
  diagram->Nodes = {diagramNode{"api" + kHostile, 320, 80, 333, "start"},
                    diagramNode{"web" + kHostile, 320, 380, 333, "start"}};
  diagram->Edges = {diagramEdge{320, 375, 278, 228.5, 320, 88}};
  p.EdgeDiagram = diagram;

  auto graph = std::make_shared<moduleGraphView>();
  graph->Width = 436;
  graph->Height = 162;
  moduleNode a;
  a.ID = 0;
  a.Name = "src/" + kHostile;
  a.Display = kHostile;
  a.File = "src/" + kHostile + "/index.ts";
  a.Role = "module";
  a.Tooltip = kHostile;
  a.X = 28;
  a.Y = 28;
  a.FanOut = 1;
  a.Degree = 1;
  moduleNode c;
  c.ID = 1;
  c.Name = "lib/" + kHostile;
  // Three members, shown as the first name and "+2" for the others.
  c.Display = "\u27F2 lib +2";
  c.Role = "cluster";
  c.Members = {"lib/" + kHostile, "lib/b", "lib/c"};
  c.Tooltip = "3 modules import each other in a cycle";
  c.X = 254;
  c.Y = 28;
  c.FanIn = 1;
  c.Degree = 1;
  // Copies both nodes, so a and c can still be read below for the names on the edges and the
  // module list.
  graph->Nodes = {a, c};
  moduleEdge straight;
  straight.Source = 0;
  straight.Target = 1;
  straight.X1 = 182;
  straight.Y1 = 46;
  straight.X2 = 254;
  straight.Y2 = 46;
  straight.SourceName = a.Name;
  straight.TargetName = c.Name;
  straight.SourceFile = a.File;
  // Copied once straight is complete, so it shares its coordinates and names; only the ends are
  // swapped and a control point is added.
  moduleEdge curve = straight;
  curve.Source = 1;
  curve.Target = 0;
  curve.Curve = true;
  curve.CX = 428;
  curve.CY = 64;
  graph->Edges = {curve, straight};
  graph->AllModules = {a.Name, "lib/b"};
  graph->AllModulesTruncated = true;
  graph->Total = 600;
  graph->Limited = true;
  graph->FocusName = kHostile;
  graph->OmittedEdges = 3;
  graph->ClusterCount = 1;
  p.ModuleGraph = graph;

  insightGroup structural;
  structural.Source = "cycles";
  structural.Label = "Dependency cycles" + kHostile;
  // One structural row, one informational and four candidates (one high, one medium, two low).
  // These are the 1, 1 and 4 of the Insight totals below, which add up to 6; a row added here must
  // be added there too.
  structural.Items = {hostileRow("structural", 100), hostileRow("high", 90), hostileRow("medium", 70),
                      hostileRow("low", 40), hostileRow("informational", 100), hostileRow("low", 10)};
  structural.Count = 6;
  structural.BarPct = 100;
  structural.HasStructural = true;
  structural.Hidden = 1;
  p.Insights = {structural};
  p.InsightStructural = 1;
  p.InsightCandidate = 4;
  p.InsightInformational = 1;
  p.InsightTotal = 6;
  p.Coverage = {coverageRow{"api" + kHostile, 0, 4, 1, 0, "coverage_gap"}};
  p.UnresolvedRoutes = {routeRow{"GET", "/api/" + kHostile, "web" + kHostile, "no route " + kHostile, "a.ts", 3}};

  p.Changes.Available = true;
  p.Changes.Headline = "headline " + kHostile;
  p.Changes.ComparedTo = "previous recorded snapshot";
  p.Changes.FindingsNew = 1;
  p.Changes.NewFindingDetails = {changeFinding{"cycles", "Dependency cycles", "new " + kHostile, kHostile, 100}};

  auto metrics = std::make_shared<metricsView>();
  metrics->Multi = true;
  metrics->Repos = {"a" + kHostile, "b"};
  // Needs Repos to be filled first. It makes the hostile name the default choice, and the first
  // row and point reuse the same string so that they match it.
  metrics->Default = metrics->Repos[0];
  metrics->TotalAnalyzed = 2;
  metrics->Agg = metricAgg{1, "1.0", "2.0", "0.50", "0.25", "0.25", 1, 0, 0};
  metrics->AggMapJS = "{\"a\\u003c/script\\u003e\":{\"analyzed\":1}}";
  metrics->Rows = {metricRow{metrics->Repos[0], "pkg" + kHostile, 2, 1, 2, "0.50", "0.25", "0.25", "main-sequence",
                             "Main sequence", false},
                   metricRow{"b", "other", 1, 0, 0, "0.00", "0.00", "1.00", "pain", "Zone of Pain", true}};
  metrics->Scatter.Points = {metricPoint{220, 282, "main-sequence", metrics->Repos[0], "pkg" + kHostile, false},
                             metricPoint{40, 372, "pain", "b", "other", true}};
  p.PackageMetrics = metrics;
  return p;
}

// The first member is the nonce, which the raw-text test expects to find on the behaviour script.
const PageOptions kNoProject{"0123456789abcdef0123456789abcdef", ""};

TEST(DashboardPage, NoRepositoryTextReachesThePageRaw) {
  const std::string page = renderPage(hostilePage(), kNoProject);
  // Only the page's own two scripts: the behaviour, with the nonce, and
  // the metrics data block.
  EXPECT_EQ(occurrences(page, "<script"), 2u);
  // One unescaped kScript would add both an opening and a closing tag, so the two counts catch it
  // wherever on the page it lands.
  EXPECT_EQ(occurrences(page, "</script>"), 2u);
  EXPECT_HOLDS(page, "<script nonce=\"0123456789abcdef0123456789abcdef\">");
  EXPECT_LACKS(page, "<svg onload");
  // Looks for a double quote right before the scheme, which is how an attribute value would begin.
  // kHostile has a single quote there, so its harmless escaped copies don't match.
  EXPECT_LACKS(page, "\"javascript:");
  // The fixture string in its escaped form: angle brackets and both kinds of quotes become
  // entities, while the U+2028 bytes pass through unchanged.
  EXPECT_HOLDS(page, ("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#34;&gt;&lt;svg onload=alert(2)&gt;"
                              "&#39;javascript:alert(3)\xE2\x80\xA8"));
  // Every attribute value is quoted and the markup is balanced.
  for (std::string_view tag : {"div", "section", "details", "table", "svg", "dialog", "button", "ul", "li", "a", "text"}) {
    const std::string open = "<" + std::string(tag);
    // Counts the tag name followed by ">" or a space, so that "<a" doesn't match longer names that
    // begin with the same letter. A quote that slipped out of an attribute, or a section left open
    // by an early return, tends to show up here as unequal counts.
    EXPECT_EQ(occurrences(page, open + ">") + occurrences(page, open + " "), occurrences(page, "</" + std::string(tag) + ">")) << tag;
  }
  // A link names only our paths and the loopback dashboards: the second
  // instance's "javascript:" address gets no link.
  EXPECT_HOLDS(page, "href=\"http://127.0.0.1:39001\">open</a> \u00B7 shared");
  EXPECT_EQ(occurrences(page, "href=\""), 3u);  // the icon, one instance, the shared URL
  EXPECT_HOLDS(page, "action=\"/#architecture\"");
}

TEST(DashboardPage, EveryOpenerHasItsDialogAndNoEmptyDialogIsWritten) {
  const std::string full = renderPage(hostilePage(), kNoProject);
  // Both directions matter: a button needs its dialog, and an id must be unique for the button to
  // find the right one. The full page has data for all nine dialogs, so a missing one means that
  // its guard is wrong.
  for (std::string_view id : {"dlg-findings", "dlg-new-findings", "dlg-services", "dlg-edges", "dlg-coverage",
                              "dlg-unresolved", "dlg-skipped", "dlg-parse-errors", "dlg-metrics"}) {
    EXPECT_EQ(occurrences(full, "id=\"" + std::string(id) + "\""), 1u) << id;
    EXPECT_HOLDS(full, "data-open=\"" + std::string(id) + "\"");
  }
  pageData empty;
  empty.Title = "tarvo";
  empty.ReceiptNote = "No snapshot loaded yet \u2014 run generate_snapshot to populate this.";
  empty.GraphNote = "No graph loaded in this server yet \u2014 run generate_snapshot to populate this.";
  const std::string page = renderPage(empty, kNoProject);
  EXPECT_LACKS(page, "class=\"dialog\"");
  EXPECT_LACKS(page, "data-open=");
  // Twice, because the Snapshot and Quality panels each write the note in place of their content.
  EXPECT_EQ(occurrences(page, "No snapshot loaded yet \u2014 run generate_snapshot to populate this."), 2u);
  EXPECT_HOLDS(page, "No module dependencies loaded yet.");
  EXPECT_HOLDS(page, "Ready to map this repository.");
  EXPECT_HOLDS(page, "No registered Tarvo processes are available.");
  EXPECT_HOLDS(page, "This process</span><span class=\"v\">stopped");
  // Only the behaviour script is left, since the metrics data block is written only when there are
  // metrics.
  EXPECT_EQ(occurrences(page, "<script"), 1u);
}

TEST(DashboardPage, TheFrameHasTheSixTabsAndFindingsSelected) {
  const std::string page = renderPage(hostilePage(), kNoProject);
  EXPECT_HOLDS(page, "<title>tarvo \u2014 dashboard</title>");
  size_t at = 0;
  for (std::string_view tab : {"overview\" aria-controls=\"panel-overview\" aria-selected=\"true\" tabindex=\"0\">Findings",
                               "architecture\" aria-controls=\"panel-architecture\" aria-selected=\"false\"",
                               "snapshots\" aria-controls=\"panel-snapshots\" aria-selected=\"false\" tabindex=\"-1\">Snapshot",
                               "activity\" aria-controls=\"panel-activity\" aria-selected=\"false\" tabindex=\"-1\">Lifetime usage",
                               "quality\"", "diagnostics\""}) {
    // Each search starts where the last tab was found, so the order is tested along with the
    // presence. After a miss, at is npos and the later tabs fail as well; the first failure is the
    // one to read.
    at = page.find("data-tab=\"" + std::string(tab), at);
    EXPECT_NE(at, std::string::npos) << tab;
  }
  EXPECT_EQ(occurrences(page, "role=\"tabpanel\""), 6u);
  // The bracket directly after aria-labelledby shows that this panel has no hidden attribute; the
  // loop below expects hidden on the other five.
  EXPECT_EQ(occurrences(page, "role=\"tabpanel\" id=\"panel-overview\" data-panel=\"overview\" aria-labelledby=\"tab-overview\">"),
            1u);
  for (std::string_view tab : {"architecture", "snapshots", "activity", "quality", "diagnostics"}) {
    EXPECT_HOLDS(page, "aria-labelledby=\"tab-" + std::string(tab) + "\" hidden>");
  }
}

TEST(DashboardPage, OneCandidateIsSingular) {
  pageData p = hostilePage();
  // Zero takes the plural just as two does; only 1 is singular. The closing span in the expected
  // word keeps "candidate" from matching the start of "candidates".
  for (const auto& [candidates, word] : {std::pair{1, "candidate</span>"}, std::pair{0, "candidates</span>"},
                                         std::pair{2, "candidates</span>"}}) {
    p.InsightCandidate = candidates;
    const std::string page = renderPage(p, kNoProject);
    EXPECT_HOLDS(page, ("<strong>" + std::to_string(candidates) + "</strong> <span class=\"term\" title=\""
                                "Candidates have below 100% confidence: review them before acting on them.\">" + word))
        << candidates;
  }
}

TEST(DashboardPage, TheProjectAddressIsLinkedOnlyWhenItIsHttps) {
  const std::string none = renderPage(hostilePage(), kNoProject);
  EXPECT_HOLDS(none, "<footer><span>Read-only dashboard</span></footer>");
  EXPECT_LACKS(none, "Report extraction issue");
  // The alert itself must stay when there is no project address; only its link goes.
  EXPECT_HOLDS(none, "Possible extractor gap.");

  pageData p = hostilePage();
  // A short id without markup keeps the expected address readable while its colon still shows the
  // percent-encoding.
  p.Receipt->snapshot_id = "sha256:abc";
  const std::string linked = renderPage(p, PageOptions{"n", "https://example.org/tarvo"});
  EXPECT_HOLDS(linked, "<a href=\"https://example.org/tarvo/\" target=\"_blank\" rel=\"noopener noreferrer\">"
                                "Open source on GitHub \u00B7 Star Tarvo</a>");
  // The & between the two parameters appears as &amp; because the finished address is escaped once
  // more as an attribute value. The colon and spaces inside the values are percent-encoded before
  // that.
  EXPECT_HOLDS(linked, ("href=\"https://example.org/tarvo/issues/new?title=Extraction%20gap%20in%20snapshot%20"
                                "sha256%3Aabc&amp;body=Snapshot%3A%20sha256%3Aabc%0ATarvo%20version%3A%200.4.29%0A"
                                "Parse%20errors%3A%202%0A%0A"));
  EXPECT_LACKS(renderPage(p, PageOptions{"n", "javascript:alert(1)//"}), "Star Tarvo");
}

}  // namespace
}  // namespace tarvo::dashboard
