/*
 * Fills diffs by hand, without running a comparison, and checks the Markdown that the summary and
 * compact forms make of them. Small builders supply facts, findings, evidence and edges with only
 * the fields a case needs. Two golden files cover one diff that uses every section, and the other
 * tests pin single rules: escaping, caps, order, and what is printed for empty input. Where a
 * section must directly follow another, the expected text includes the line breaks around it.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/diff/deltatest.h"
#include "internal/diff/diff.h"
#include "internal/intent/testutil.h"

namespace tarvo::diff::rendertest {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// A fact at a line of its file, in no repository.
facts::Fact fact(std::string_view kind, std::string_view name, std::string_view file, int line) {
  return deltatest::MakeFact(kind, name, file, "", line);
}

// Leaves description, evidence and actions empty, so a finding in the compact form has only its
// title and the explainer line unless a test adds more.
Insight finding(std::string source, double confidence, std::string title) {
  Insight in;
  in.source = std::move(source);
  in.confidence = confidence;
  in.title = std::move(title);
  return in;
}

// Line and column get fixed values that no expected text contains, so printing them would break
// the exact matches in EvidenceText.
facts::Evidence evidence(std::string fact, std::string symbol, std::string file, std::string detail) {
  facts::Evidence e;
  e.fact = fact;
  e.symbol = symbol;
  e.file = file;
  e.detail = detail;
  e.line = 12;
  e.column = 3;
  return e;
}

// The fourth field is the same for each edge and does not show in the expected lines, which hold
// source, kind and target only.
Edge edge(std::string source, std::string kind, std::string target) { return Edge{source, kind, target, "shop"}; }

void expectGolden(const std::string& got, const std::string& name) {
  intent::testing::ExpectGolden(got, std::string(TARVO_TESTDATA) + "/" + name);
}

// One diff that fills every section of both forms.
SnapshotDiff fullDiff() {
  SnapshotDiff d;
  d.BaselineGeneratedAt = "2026-03-01T10:00:00Z";
  // Two warnings of different kinds, so the golden texts show more than one bullet in the quote.
  d.Comparability.add(kExplainerSet, "baseline had explainer(s) not in the current run: hotspots");
  d.Comparability.add(kStaleBaseline, "baseline is 4 days older than the current snapshot");

  // The "|" and the line break in the title bring out the difference between the forms: the
  // summary's bullet escapes the bar, while the compact heading keeps it. The confidence of 0.857
  // must round to 0.86.
  Insight cycle = finding("cycles", 0.857, "Import cycle | billing → ledger\nand back");
  cycle.description = "Two modules import each other.";
  // Covers the shapes of evidence: all fields set, a detail alone, nothing at all, and no symbol
  // or detail. The empty item still counts, so the heading says 4.
  cycle.evidence = std::vector<facts::Evidence>{
      evidence("module:billing", "Charge", "billing/charge.go", "imports ledger"),
      evidence("", "", "", "detail only"),
      evidence("", "", "", ""),
      evidence("module:ledger", "", "ledger/post.go", ""),
  };
  cycle.actions = {"Break the cycle with an interface", "Move Post into billing"};
  // Has no source and no further content, so the golden texts also show the dash and a finding
  // whose optional parts are all missing.
  Insight breach = finding("", 1.0, "Constraint rule no-db violated: api → db");
  d.FindingsNew = {cycle, breach};

  d.FindingsResolved = {finding("hotspots", 0.6, "Hotspot | cart.go")};
  d.FindingsChanged = {InsightChange{finding("fanout", 0.7, "Fan-out 12"), finding("fanout", 0.7, "Fan-out 14")}};
  // One constraint verdict at 1.0 and one finding of another kind at 0.4, so both explanatory
  // notes appear.
  d.FindingsNewIncidental = {finding("constraints", 1.0, "Constraint rule layers violated: ui → db")};
  d.FindingsResolvedIncidental = {finding("", 0.4, "Top-10 churn\nlist")};

  d.FactsAdded = {fact("symbol", "billing.Refund", "billing/refund.go", 7)};
  d.FactsRemoved = {fact("module", "legacy", "legacy/mod.go", 0)};
  // Of the props, handler differs, auth is lost and tags is new, while weight goes from the
  // integer 1 to the real 1.0 and must print nothing. The line moves from 30 to 31, and the
  // printed one is 31.
  facts::Fact before = fact("route", "GET /cart", "api/routes.go", 30);
  before.SetProp("handler", "cartHandler");
  before.SetProp("weight", int64_t{1});
  before.SetProp("auth", true);
  facts::Fact after = fact("route", "GET /cart", "api/routes.go", 31);
  after.SetProp("handler", "cartHandlerV2");
  after.SetProp("weight", 1.0);
  after.SetProp("tags", base::StringList{"public", "v2"});
  d.FactsChanged = {FactChange{before, after}};

  d.EdgesAdded = {edge("api", "imports", "billing")};
  d.EdgesRemoved = {edge("api", "imports", "legacy")};
  return d;
}

TEST(RenderGoldenTest, FullDiff) {
  const SnapshotDiff d = fullDiff();
  expectGolden(d.RenderSummary(), "summary_full.md");
  expectGolden(d.RenderCompact(), "compact_full.md");
}

TEST(RenderTest, EmptyDiff) {
  SnapshotDiff d;
  EXPECT_EQ(d.RenderSummary(),
            "# Architecture diff\n\n**No architectural changes detected.** The change did not add, remove, or alter "
            "any facts, edges, or findings.\n");
  EXPECT_EQ(d.RenderCompact(), "# Architecture diff\n\n**No architectural changes detected.**\n");

  // A time and a warning do not make a diff non-empty: they are printed first, and the message
  // about no changes still follows. The baseline time is missing and reads as a dash.
  d.CurrentGeneratedAt = "2026-03-02T00:00:00Z";
  d.AddWarning("working tree drifted");
  const std::string provenance =
      "# Architecture diff\n\n_Baseline — → current 2026-03-02T00:00:00Z._\n\n"
      "> ⚠️ **Comparability warnings** — read before trusting the delta:\n>  - working tree drifted\n\n";
  EXPECT_EQ(d.RenderCompact(), provenance + "**No architectural changes detected.**\n");
  EXPECT_THAT(d.RenderSummary(), ::testing::StartsWith(provenance + "**No architectural changes detected.** The"));
}

// Findings that are never printed still make the diff non-empty.
TEST(RenderTest, SilencedOnlyDiff) {
  SnapshotDiff d;
  d.FindingsSilenced = {finding("constraints", 1.0, "Constraint rule r violated: a")};
  // The message about no changes must not appear, though there is nothing to list. What remains
  // are the two parts written in any case, so both forms give the same body.
  const std::string body =
      "## Regressions introduced (0)\n\nNone — the change introduced no new findings.\n\n"
      "## Structural changes\n\n- edges: +0 / -0\n\n";
  EXPECT_EQ(d.RenderSummary(), "# Architecture diff\n\n" + body);
  EXPECT_EQ(d.RenderCompact(), "# Architecture diff\n\n" + body);
}

TEST(RenderTest, TitlesOnOneLine) {
  const std::string title = "a|b\nc";
  SnapshotDiff d;
  d.FindingsNew = {finding("", 0.5, title)};
  d.FindingsResolved = {finding("x", 1, title)};
  // The earlier finding has source x and the later one has none, so the dash expected below proves
  // that the source is read from the later side.
  d.FindingsChanged = {InsightChange{finding("x", 1, title), finding("", 1, "after\n|")}};
  d.FindingsNewIncidental = {finding("y", 1, title)};
  const std::string summary = d.RenderSummary();
  EXPECT_THAT(summary, HasSubstr("- [—] 0.50 — a\\|b c\n"));
  EXPECT_THAT(summary, HasSubstr("- [x] a\\|b c\n"));
  EXPECT_THAT(summary, HasSubstr("- [—] a\\|b c\n    → after \\|\n"));
  EXPECT_THAT(summary, HasSubstr("- appeared · [y] a\\|b c\n"));
  const std::string compact = d.RenderCompact();
  // The heading keeps the bar as it is, while the bullets of the same document escape it.
  EXPECT_THAT(compact, HasSubstr("### 1. a|b c\n- explainer: — · confidence: 0.50\n"));
  EXPECT_THAT(compact, HasSubstr("- [x] a\\|b c\n"));
}

// Which of the two notes an incidental shift brings depends on whether a
// finding is a decided constraint verdict (source constraints, confidence
// exactly 1.0).
TEST(RenderTest, IncidentalNotes) {
  const std::string heuristicNote = "_Heuristic findings appeared or cleared";
  const std::string verdictNote = "_Constraint verdicts at confidence 1.0 are decided rules";
  struct Case {
    std::string name;
    std::vector<Insight> appeared, cleared;
    bool heuristic, verdict;
  };
  // The border runs on both conditions: 0.99 from constraints is too low, and 1.0 from another
  // explainer has the wrong source, so both bring the heuristic note. Findings sit now in one
  // list, now in the other, as both lists must feed the choice.
  const std::vector<Case> cases = {
      {"constraints below 1.0", {finding("constraints", 0.99, "t")}, {}, true, false},
      {"constraints at 1.0", {}, {finding("constraints", 1.0, "t")}, false, true},
      {"another explainer at 1.0", {finding("cycles", 1.0, "t")}, {}, true, false},
      {"both kinds", {finding("constraints", 1.0, "t")}, {finding("hotspots", 0.5, "h")}, true, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SnapshotDiff d;
    d.FindingsNewIncidental = tc.appeared;
    d.FindingsResolvedIncidental = tc.cleared;
    const std::string text = d.RenderSummary();
    EXPECT_THAT(text, HasSubstr("## Incidental finding shifts (" +
                                std::to_string(tc.appeared.size() + tc.cleared.size()) + ")\n\n"));
    const size_t h = text.find(heuristicNote), v = text.find(verdictNote);
    EXPECT_EQ(h != std::string::npos, tc.heuristic);
    EXPECT_EQ(v != std::string::npos, tc.verdict);
    // When both notes are due, the heuristic one comes first. The positions are compared only
    // here, since a search without a match returns npos.
    if (tc.heuristic && tc.verdict) {
      EXPECT_LT(h, v);
    }
  }
}

TEST(RenderTest, TallyOrderAndCounts) {
  SnapshotDiff d;
  // The kinds are stored out of order to show that the tally sorts them. Route occurs on both
  // sides and shares one line, "+1 / -1". The edge line stays last, although its word would sort
  // before module.
  d.FactsAdded = {fact("symbol", "s", "a.go", 1), fact("route", "r", "b.go", 2), fact("symbol", "t", "c.go", 3)};
  d.FactsRemoved = {fact("module", "m", "m.go", 0), fact("route", "q", "d.go", 4)};
  d.EdgesRemoved = {edge("a", "calls", "b")};
  EXPECT_THAT(d.RenderSummary(), HasSubstr("## Structural changes\n\n- module: +0 / -1\n- route: +1 / -1\n"
                                           "- symbol: +2 / -0\n- edges: +0 / -1\n\n"));
}

// Numbering starts at 0, so 25 edges end with src24 and src25 is the first one past the cap.
std::vector<Edge> edges(int n) {
  std::vector<Edge> list;
  for (int i = 0; i < n; ++i) list.push_back(edge("src" + std::to_string(i), "calls", "dst"));
  return list;
}

// The index serves as name and line number alike, which is why the last fact printed is "f24
// (x.go:24)".
std::vector<facts::Fact> factList(int n) {
  std::vector<facts::Fact> list;
  for (int i = 0; i < n; ++i) list.push_back(fact("symbol", "f" + std::to_string(i), "x.go", i));
  return list;
}

// Both sides are the same fact, so no prop lines come between the fact lines and the overflow line
// can be matched right after the last one.
std::vector<FactChange> changes(int n) {
  std::vector<FactChange> list;
  for (const facts::Fact& f : factList(n)) list.push_back(FactChange{f, f});
  return list;
}

// Capped lists: the limit prints whole, one more prints the limit and an
// overflow line that counts the rest.
TEST(RenderTest, OverflowLines) {
  const std::string more = "- … and 1 more (output_mode='full' for all)\n";
  // The lambdas below capture nothing and so convert to this plain function pointer. An empty
  // unprinted field marks a list that fits its cap.
  struct Case {
    std::string name;
    void (*fill)(SnapshotDiff&, int);
    int n;
    std::string heading, last, unprinted;
  };
  const std::vector<Case> cases = {
      {"25 edges added", [](SnapshotDiff& d, int n) { d.EdgesAdded = edges(n); }, 25,
       "## New coupling — edges added (25)\n\n", "- src24 --calls--> dst\n", ""},
      {"26 edges added", [](SnapshotDiff& d, int n) { d.EdgesAdded = edges(n); }, 26,
       "## New coupling — edges added (26)\n\n", "- src24 --calls--> dst\n", "src25"},
      {"26 edges removed", [](SnapshotDiff& d, int n) { d.EdgesRemoved = edges(n); }, 26,
       "## Coupling removed — edges removed (26)\n\n", "- src24 --calls--> dst\n", "src25"},
      {"25 facts added", [](SnapshotDiff& d, int n) { d.FactsAdded = factList(n); }, 25, "## Facts added (25)\n\n",
       "- symbol f24 (x.go:24)\n", ""},
      {"26 facts added", [](SnapshotDiff& d, int n) { d.FactsAdded = factList(n); }, 26, "## Facts added (26)\n\n",
       "- symbol f24 (x.go:24)\n", "f25"},
      {"26 facts removed", [](SnapshotDiff& d, int n) { d.FactsRemoved = factList(n); }, 26,
       "## Facts removed (26)\n\n", "- symbol f24 (x.go:24)\n", "f25"},
      {"25 facts changed", [](SnapshotDiff& d, int n) { d.FactsChanged = changes(n); }, 25,
       "## Facts changed (25)\n\n", "- symbol f24 (x.go:24)\n", ""},
      {"26 facts changed", [](SnapshotDiff& d, int n) { d.FactsChanged = changes(n); }, 26,
       "## Facts changed (26)\n\n", "- symbol f24 (x.go:24)\n", "f25"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SnapshotDiff d;
    tc.fill(d, tc.n);
    const std::string text = d.RenderCompact();
    EXPECT_THAT(text, HasSubstr(tc.heading));
    if (tc.unprinted.empty()) {
      // The extra line break is the blank line that closes the section, so nothing may stand
      // between it and the last item.
      EXPECT_THAT(text, HasSubstr(tc.last + "\n"));
      EXPECT_THAT(text, Not(HasSubstr("more (output_mode")));
    } else {
      // The overflow line must follow item 24 directly, and the item after that must appear
      // nowhere in the document.
      EXPECT_THAT(text, HasSubstr(tc.last + more + "\n"));
      EXPECT_THAT(text, Not(HasSubstr(tc.unprinted)));
    }
  }
}

TEST(RenderTest, AlteredOverflow) {
  // Ten findings fit the cap and eleven exceed it by one. The titles run from t0, so t9 is the
  // last printed in both rounds and t10 exists only in the second.
  for (int n : {10, 11}) {
    SCOPED_TRACE(n);
    SnapshotDiff d;
    for (int i = 0; i < n; ++i) {
      const std::string t = "t" + std::to_string(i);
      d.FindingsChanged.push_back(InsightChange{finding("s", 1, t), finding("s", 1, t + "'")});
    }
    const std::string text = d.RenderSummary();
    EXPECT_THAT(text, HasSubstr("## Findings altered (" + std::to_string(n) + ")\n\n"));
    EXPECT_THAT(text, HasSubstr("- [s] t9\n    → t9'\n"));
    EXPECT_THAT(text, Not(HasSubstr("t10")));
    // One check serves both rounds: the overflow line must be there for 11 and must be missing for
    // 10.
    EXPECT_EQ(text.find("- … and 1 more (output_mode='full' for all)\n\n") != std::string::npos, n == 11);
  }
}

TEST(RenderTest, EvidenceSample) {
  const std::string more = "    - … and 1 more (output_mode='full' for all)\n";
  for (int n : {8, 9}) {
    SCOPED_TRACE(n);
    SnapshotDiff d;
    Insight in = finding("s", 1, "t");
    // Puts an empty list into the optional, which the loop then fills; without it there would be
    // no list to append to.
    in.evidence.emplace();
    for (int i = 0; i < n; ++i) in.evidence->push_back(evidence("e" + std::to_string(i), "", "", ""));
    d.FindingsNew = {in};
    const std::string text = d.RenderCompact();
    EXPECT_THAT(text, HasSubstr("- evidence (" + std::to_string(n) + "):\n"));
    // For 9 items the overflow line stands between e7 and the blank line that closes the finding;
    // for 8 that blank line follows at once.
    EXPECT_THAT(text, HasSubstr("    - e7\n" + std::string(n == 9 ? more : "") + "\n"));
    EXPECT_THAT(text, Not(HasSubstr("e8")));
  }
  SnapshotDiff none;
  Insight bare = finding("s", 1, "t");
  // A list that is present but empty must behave like an absent one, with no evidence heading at
  // all.
  bare.evidence = std::vector<facts::Evidence>{};
  none.FindingsNew = {bare};
  EXPECT_THAT(none.RenderCompact(), Not(HasSubstr("- evidence")));
}

TEST(RenderTest, EvidenceText) {
  struct Case {
    facts::Evidence item;
    std::string line;
  };
  // Empty fields must leave no stray blanks, and the dash appears only between a place and a
  // detail. The last row has no text, yet keeps its bullet, so the number in the heading still
  // matches the bullets.
  const std::vector<Case> cases = {
      {evidence("module:a", "Run", "a.go", "calls b"), "    - module:a Run a.go — calls b\n"},
      {evidence("", "Run", "", ""), "    - Run\n"},
      {evidence("module:a", "", "a.go", ""), "    - module:a a.go\n"},
      {evidence("", "", "a.go", "opened here"), "    - a.go — opened here\n"},
      {evidence("", "", "", "only a detail"), "    - only a detail\n"},
      {evidence("", "", "", ""), "    - \n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.line);
    SnapshotDiff d;
    Insight in = finding("s", 1, "t");
    in.evidence = std::vector<facts::Evidence>{tc.item};
    d.FindingsNew = {in};
    // The line break after the expected line is the end of the finding, so the item must be the
    // only one and nothing may follow it.
    EXPECT_THAT(d.RenderCompact(), HasSubstr("- evidence (1):\n" + tc.line + "\n"));
  }
}

TEST(RenderTest, ChangedProps) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, base::Value>> before, after;
    std::string lines;  // printed under the fact line
  };
  // Covers equal texts of different types, keys present on one side only, and the text forms of
  // lists, maps, large and small reals and null. In the third row z is 1.5 on both sides and is
  // left out. In the last row u goes from missing to a null value, which prints as a change from
  // (unset) to <nil>.
  const std::vector<Case> cases = {
      {"integer and real of one value", {{"n", int64_t{1}}}, {{"n", 1.0}}, ""},
      {"no props on either side", {}, {}, ""},
      {"set, unset and changed, in key order",
       {{"b", "old"}, {"c", false}, {"z", 1.5}},
       {{"a", int64_t{3}}, {"b", "new"}, {"z", 1.5}},
       "    a: (unset) → 3\n    b: old → new\n    c: false → (unset)\n"},
      {"list and map values",
       {{"l", base::StringList{"x"}}, {"m", base::StringMap{{"k", "v"}}}},
       {{"l", base::StringList{"x", "y"}}, {"m", base::StringMap{{"k", "w"}}}},
       "    l: [x] → [x y]\n    m: map[k:v] → map[k:w]\n"},
      {"large real and null",
       {{"r", 1500000.0}},
       {{"r", 2e-5}, {"u", nullptr}},
       "    r: 1.5e+06 → 2e-05\n    u: (unset) → <nil>\n"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The second fact is copied before either has props, so the sides differ only in what the two
    // loops set.
    facts::Fact b = fact("route", "GET /x", "r.go", 4), a = b;
    for (const auto& [k, v] : tc.before) b.SetProp(k, v);
    for (const auto& [k, v] : tc.after) a.SetProp(k, v);
    SnapshotDiff d;
    d.FactsChanged = {FactChange{b, a}};
    // Matching the end of the document shows that the changed facts come last, and that no line
    // beyond the expected ones is printed.
    EXPECT_THAT(d.RenderCompact(), EndsWith("## Facts changed (1)\n\n- route GET /x (r.go:4)\n" + tc.lines + "\n"));
  }
}

}  // namespace
}  // namespace tarvo::diff::rendertest
