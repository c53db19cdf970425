/*
 * Runs the query_insights and coverage_report handlers against a test server whose engine is
 * handed a bundle built in memory, so no repository is scanned. In both fixtures Serve fills a
 * store and a snapshot and publishes them together; Call then copies its values into
 * mcp::Arguments, builds the tool and invokes the handler, and JoinedText flattens the answer for
 * comparison. A Call made before any Serve therefore meets a server with nothing loaded, and a
 * second Serve in the same test changes what later calls see. The helper functions for filtering,
 * evidence and insight lists are checked directly on values.
 */
#include "internal/server/tools_insights.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/facts/graph_testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"
#include "pkg/coverage/coverage.h"

namespace tarvo::server {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The golden file testdata/query_insights/<name>.
void ExpectInsightsGolden(const std::string& name, const std::string& text) {
  testing::ExpectGolden("query_insights/" + name, text);
}

// The parameters run file, fact, symbol, detail, which is not the order FormatEvidence prints them
// in. A leading empty string makes evidence without a file: Ev("", "golf-ui/app") names only a
// fact.
facts::Evidence Ev(std::string file, std::string fact = "", std::string symbol = "", std::string detail = "") {
  facts::Evidence e;
  e.file = file;
  e.fact = fact;
  e.symbol = symbol;
  e.detail = detail;
  return e;
}

// Evidence comes before the description, so an insight with a description but no evidence has to
// pass an explicit {} in between. Actions have no parameter; a test that needs them sets the field
// afterwards.
facts::Insight In(std::string source, double confidence, std::string title, std::vector<facts::Evidence> evidence = {},
                  std::string description = "") {
  facts::Insight in;
  in.source = std::move(source);
  in.confidence = confidence;
  in.title = std::move(title);
  in.description = std::move(description);
  in.evidence = std::move(evidence);
  return in;
}

// Keeps the input order, so comparing titles checks both which insights were chosen and how they
// are ordered. That works as long as the titles within one test are distinct.
std::vector<std::string> Titles(const std::vector<facts::Insight>& list) {
  std::vector<std::string> out;
  for (const auto& in : list) out.push_back(in.title);
  return out;
}

// Adds no separator between content items, so an answer split over several items compares equal to
// the same text in one.
std::string JoinedText(const mcp::ToolResult& r) {
  std::string out;
  for (const auto& c : r.content) out += c.text;
  return out;
}

// A server whose engine serves the given insights over a store of facts
// with the given repository labels (one fact each), or nothing at all.
class QueryInsights : public testing::ServerTest {
 protected:
  // Without labels or extra kinds the bundle is still published, only with an empty store. That is
  // a different state from never having called Serve, and the tool answers the two differently.
  void Serve(std::vector<facts::Insight> insights, std::vector<std::string> labels = {},
             std::vector<std::string> extra_kinds = {}) {
    auto store = std::make_shared<facts::Store>();
    std::vector<facts::Fact> list;
    for (const auto& label : labels) {
      facts::Fact f;
      f.kind = "module";
      // Name and file both start with the label, as facts do in a multi-repo store: the label
      // "golf" gives "golf/src" and "golf/src/main.go".
      f.name = label + "/src";
      f.file = label + "/src/main.go";
      f.repo = label;
      list.push_back(f);
    }
    // These facts get no repository, so they add a kind to the store without adding a label that
    // the repository filter could count.
    for (const auto& kind : extra_kinds) {
      facts::Fact f;
      f.kind = kind;
      f.name = "x-" + kind;
      list.push_back(f);
    }
    store->Add(list);
    auto snapshot = std::make_shared<facts::Snapshot>();
    snapshot->meta.repo_path = "/work/golf";
    snapshot->insights = std::move(insights);
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = store;
    bundle->snapshot = snapshot;
    eng_->PublishForTest(bundle);
  }
  // The map is taken by value so that its items can be moved into the arguments. Each value
  // reaches the handler with the type the test gave it, which is why text is wrapped in
  // std::string and max_tokens in int64_t.
  mcp::ToolResult Call(std::map<std::string, mcp::Arguments::Item> values) {
    mcp::Arguments args;
    for (auto& [k, v] : values) args.set(k, std::move(v));
    const mcp::Tool tool = QueryInsightsTool(*s_);
    return tool.handler(mcp::CallContext(), args);
  }

};

// The list is spelled out in full here because the description check below builds its expectation
// from ExplainerHintList itself, and would still pass if an entry were lost or reordered.
TEST(QueryInsightsDescription, EndsWithTheSevenDescribedExplainersInOrder) {
  EXPECT_EQ(ExplainerHintList(),
            "unused-routes (dead/uncalled HTTP routes), messaging-coverage (undeclared messaging calls and AsyncAPI "
            "operations with no detected implementation), intent (declared architecture verdicted against the "
            "measured graph), constraints (declared component rules, and the edges that breach them), domain (what "
            "a framework's declarations say about its data and API), query-loops (a database query issued once per "
            "loop iteration), entry-points (the symbols a framework invokes directly)");
  // Null arguments are enough because only the description and the argument schema are read; the
  // handler is not invoked.
  auto s = Server::New(nullptr, nullptr);
  const mcp::Tool tool = QueryInsightsTool(*s);
  EXPECT_THAT(tool.description, StartsWith("Findings the explainers computed during generate_snapshot: "));
  EXPECT_THAT(tool.description, EndsWith("Explainers whose name is not self-explanatory: " + ExplainerHintList() + "."));
  // Every argument is optional.
  EXPECT_EQ(mcp::InputSchemaJson(tool.args).find("required"), std::string::npos);
}

TEST_F(QueryInsights, NothingLoadedIsAToolErrorButAnEmptyStoreIsNot) {
  // This call has to come before Serve, since the fixture cannot go back to having nothing
  // published.
  const auto none = Call({});
  EXPECT_TRUE(none.is_error);
  EXPECT_EQ(JoinedText(none), "No snapshot available. Run generate_snapshot first.");

  Serve({});
  const auto empty = Call({});
  EXPECT_FALSE(empty.is_error);
  EXPECT_EQ(JoinedText(empty), "No insights were produced for this snapshot.");
}

// Checks the three filters on plain values, without a server. The expected lists are in input
// order, so a filter that reordered the insights would fail too.
TEST(FilterInsights, ExplainerConfidenceAndRepository) {
  // Each entry separates two rules. 0.6 and 0.61 sit on either side of a threshold, "golf-ui"
  // begins with "golf" but is another path segment, and the last entry names its repository in
  // upper case and through a fact instead of a file.
  const std::vector<facts::Insight> all = {
      In("god-class", 0.6, "Big type"),
      In("cycles", 0.61, "golf cycle"),  // names golf only in its title
      In("layers", 1, "In golf", {Ev("golf/src/a.go")}),
      In("layers", 1, "In golf-ui", {Ev("golf-ui/src/a.ts"), Ev("", "golf-ui/app")}),
      In("layers", 1, "Fact in golf", {Ev("", "GOLF/pkg.A")}),
  };
  struct Case {
    std::string name;
    std::string explainer;
    std::string repo;
    // Selects the repository rule: true compares the leading path segment of the evidence, false
    // accepts the text anywhere, the title included.
    bool multi;
    double min;
    std::vector<std::string> want;
  };
  // Traced for the repository "golf": with multi set, only "golf/src/a.go" and "GOLF/pkg.A" have
  // that leading segment, so two titles remain. Without it the title "golf cycle" and the
  // "golf-ui" evidence match as well, which leaves out only "Big type".
  const Case cases[] = {
      {"no filter", "", "", false, 0, Titles(all)},
      {"mixed case with blanks", " God-Class ", "", false, 0, {"Big type"}},
      {"blanks only keep the insights without a source", "  ", "", false, 0, {}},
      {"the minimum is inclusive", "", "", false, 0.6, Titles(all)},
      {"below the minimum is dropped", "", "", false, 0.61, {"golf cycle", "In golf", "In golf-ui", "Fact in golf"}},
      {"multi-repo: the path segment", "", " Golf ", true, 0, {"In golf", "Fact in golf"}},
      {"single-repo: a substring anywhere", "", "golf", false, 0,
       {"golf cycle", "In golf", "In golf-ui", "Fact in golf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Titles(FilterInsights(all, c.explainer, c.repo, c.multi, c.min)), c.want);
  }
  // A blank explainer is not the same as an empty one. The empty string switches the filter off,
  // while blanks select the insights whose source is empty, which is why the row above found none
  // and this one finds "anonymous".
  EXPECT_THAT(Titles(FilterInsights({In("", 1, "anonymous")}, "  ", "", false, 0)), ElementsAre("anonymous"));
  // The path is trimmed and compared without regard to case, and a bare label counts as inside its
  // own repository. "golfx/y" fails because the label has to end at a slash or at the end of the
  // path.
  EXPECT_TRUE(PathInRepo(" Golf/x ", "golf"));
  EXPECT_TRUE(PathInRepo("golf", "golf"));
  EXPECT_FALSE(PathInRepo("golfx/y", "golf"));
}

// The same insights and the same query are served twice, and only the labels in the store differ.
// With two labels the segment rule applies and just "golf/a.go" matches, giving 1. With one label
// the substring rule also accepts the title and "golf-ui/a.ts", giving 3.
TEST_F(QueryInsights, TheRepositoryFilterFollowsTheStoresLabels) {
  const std::vector<facts::Insight> insights = {In("layers", 1, "golf only in the title"),
                                                In("layers", 1, "UI", {Ev("golf-ui/a.ts")}),
                                                In("layers", 1, "API", {Ev("golf/a.go")})};
  Serve(insights, {"golf", "golf-ui"});
  EXPECT_THAT(JoinedText(Call({{"repo", std::string("golf")}})), HasSubstr("Found **1** insight(s)."));
  Serve(insights, {"golf"});
  EXPECT_THAT(JoinedText(Call({{"repo", std::string("golf")}})), HasSubstr("Found **3** insight(s)."));
}

TEST_F(QueryInsights, NoMatchTexts) {
  Serve({In("layers", 0.9, "a"), In("cycles", 0.5, "b"), In("", 0.5, "c")});
  struct Case {
    std::string explainer;
    std::string want;
  };
  // The explanation for "crossrepo" depends on the exact lower-case spelling; "CrossRepo" gets the
  // general text, which repeats the name as typed. The producers are listed once each in sorted
  // order, and the insight without a source is counted among the 3 but names no producer.
  const Case cases[] = {
      {"crossrepo",
       "Explainer \"crossrepo\" did not run: it needs a multi-repo (append-mode) snapshot. Snapshot the backend, "
       "then each client with append=true."},
      {"CrossRepo",
       "No insights matched (explainer=\"CrossRepo\", repo=\"\", min_confidence=0.00). The snapshot has 3 "
       "insight(s) produced by: [cycles layers]. Call query_insights without filters to list them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.explainer);
    const auto r = Call({{"explainer", c.explainer}});
    // Finding no match is an ordinary answer, not a tool error.
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(JoinedText(r), c.want);
  }
  // The minimum is printed with two decimals, and the double nearest 0.955 lies just below it,
  // hence 0.95. The cap of one token does not shorten this message.
  EXPECT_EQ(JoinedText(Call({{"repo", std::string("Nowhere")}, {"min_confidence", 0.955}, {"max_tokens", int64_t{1}}})),
            "No insights matched (explainer=\"\", repo=\"Nowhere\", min_confidence=0.95). The snapshot has 3 "
            "insight(s) produced by: [cycles layers]. Call query_insights without filters to list them.");

  // With service nodes the cross-repository explainers did run.
  Serve({In("layers", 0.9, "a")}, {}, {"service"});
  // One fact of kind "service" is enough to change the answer: the explainer counts as having run,
  // so the general text replaces the advice to take a multi-repo snapshot.
  EXPECT_THAT(JoinedText(Call({{"explainer", std::string("crossrepo")}})), StartsWith("No insights matched"));
}

TEST_F(QueryInsights, SummaryCountsPerExplainerAndKeepsTheTableIntact) {
  // A raw pipe or newline in a title would break a markdown table row, so both occur here. The
  // sources are interleaved so that counting per explainer cannot rely on neighbours, and one
  // insight has no source at all.
  Serve({In("cycles", 0.9, "Import cycle a|b"), In("layers", 1, "Layer\ncrossed"), In("cycles", 0.6, "Cycle two"),
         In("layers", 0.75, "L2"), In("", 0.5, "Orphan"), In("layers", 0.333, "L3"), In("cycles", 0.125, "C3")});
  const auto r = Call({{"output_mode", std::string("bogus")}});
  EXPECT_FALSE(r.is_error);
  ExpectInsightsGolden("summary.md", JoinedText(r));
  // An unknown output mode gives the same text as leaving the mode out.
  EXPECT_EQ(JoinedText(Call({})), JoinedText(r));
}

TEST_F(QueryInsights, CompactShowsTenEvidenceItemsAndTheActions) {
  // The first three items each fill a different mix of fields: file and fact, detail alone, and
  // file with symbol and detail.
  std::vector<facts::Evidence> evidence = {Ev("a.go", "pkg.A"), Ev("", "", "", "only detail"), Ev("f.go", "", "S", "d")};
  // The loop adds nine items, f3.go to f11.go, making twelve in all, two more than compact mode
  // shows.
  for (int i = 3; i < 12; ++i) evidence.push_back(Ev("f" + std::to_string(i) + ".go"));
  facts::Insight first = In("cycles", 0.9, "Import cycle a|b", evidence, "a imports b");
  first.actions = {"Break it", "Or not"};
  Serve({first, In("", 0.5, "Bare")});
  // The blanks and the capital letter in the mode are deliberate: it has to be recognised after
  // trimming and without regard to case.
  ExpectInsightsGolden("compact.md", JoinedText(Call({{"output_mode", std::string(" Compact ")}})));
}

TEST_F(QueryInsights, HostileNamesArePrintableInTheTextModes) {
  const std::string name(testing::kHostileName);
  // The name goes into the source, the title and every evidence field, then into the description
  // and an action, so a place that prints one of them raw shows up in either text mode.
  facts::Insight in = In("cycles" + name, 0.9, "Cycle via " + name, {Ev(name, name, name, name)});
  in.description = "imports " + name;
  in.actions = {"move " + name};
  Serve({in});
  for (const char* mode : {"summary", "compact"}) {
    SCOPED_TRACE(mode);
    testing::ExpectPrintableAnswer(JoinedText(Call({{"output_mode", std::string(mode)}})));
  }
}

TEST_F(QueryInsights, FullIsTheJsonOfTheFilteredListCutByTheCap) {
  Serve({In("cycles", 0.9, "kept", {Ev("a.go")}), In("layers", 0.9, "dropped")});
  const auto r = Call({{"output_mode", std::string("full")}, {"explainer", std::string("cycles")}});
  ASSERT_FALSE(r.is_error);
  const base::Value j = testing::ParseJson(JoinedText(r));
  // These checks use ASSERT because the lines after them dereference the list and index into it.
  ASSERT_NE(j.as_list(), nullptr);
  ASSERT_EQ(j.as_list()->size(), 1u);
  EXPECT_EQ(testing::JsonText(j, 0, "title"), "kept");
  EXPECT_EQ(testing::JsonText(j, 0, "source"), "cycles");
  EXPECT_EQ(testing::JsonText(j, 0, "evidence", 0, "file"), "a.go");
  EXPECT_THAT(JoinedText(r), StartsWith("[\n  {\n"));

  // No filter is given here, so both insights are rendered before the cut. Only the marker is
  // checked, since what precedes it depends on where the cap falls.
  const auto capped = Call({{"output_mode", std::string("full")}, {"max_tokens", int64_t{3}}});
  EXPECT_THAT(JoinedText(capped), HasSubstr("[truncated: JSON output exceeded max_tokens=3"));
}

// The printed order is fact, symbol, file. The dash appears only when something stands before the
// detail, so a detail on its own is printed bare and empty evidence gives an empty string.
TEST(FormatEvidence, NonEmptyFieldsThenTheDetail) {
  EXPECT_EQ(FormatEvidence(Ev("", "", "", "only detail")), "only detail");
  EXPECT_EQ(FormatEvidence(Ev("a.go", "pkg.A")), "pkg.A a.go");
  EXPECT_EQ(FormatEvidence(Ev("a.go", "pkg.A", "Sym", "why")), "pkg.A Sym a.go \u2014 why");
  EXPECT_EQ(FormatEvidence(Ev("")), "");
  // The pipe is escaped and the newline becomes a space, which keeps the text inside one table
  // cell.
  EXPECT_EQ(OneLine("a|b\nc"), "a\\|b c");
}

TEST_F(QueryInsights, InsightsForAName) {
  EXPECT_THAT(InsightsFor(*s_, "Store"), IsEmpty());  // nothing loaded
  // "Big" has two evidence items naming the Store but must be listed once, "Cycle" matches through
  // its description alone, and "store.go" as an evidence file is not a match.
  Serve({In("god-class", 1, "Big", {Ev("a.go", "", "pkg.Store"), Ev("b.go", "", "pkg.Store.Add")}),
         In("cycles", 1, "Cycle", {}, "through the Store"), In("layers", 1, "Unrelated", {Ev("store.go")})});
  EXPECT_THAT(Titles(InsightsFor(*s_, "Store")), ElementsAre("Big", "Cycle"));
  // An empty name is a substring of every text, so it has to be handled separately to return
  // nothing.
  EXPECT_THAT(InsightsFor(*s_, ""), IsEmpty());

  // Starting from "x" shows that the writer appends to the string, and that an empty list adds not
  // even a heading.
  std::string out = "x";
  WriteInsightList(out, "Insights", {});
  EXPECT_EQ(out, "x");
  WriteInsightList(out, "Insights", InsightsFor(*s_, "Store"));
  EXPECT_EQ(out, "x## Insights (2)\n\n- **Big** \u2014 \n- **Cycle** \u2014 through the Store\n\n");
}

// ---------------------------------------------------------------- coverage_report

// One outbound edge kind of a service or a client specification, as the
// linker and the extractors write it.
base::Value CoverageEdges(int64_t detected, int64_t resolved, int64_t unresolved) {
  // The three counts are stored as given and not checked against each other; callers keep detected
  // equal to resolved plus unresolved, as in 3, 2, 1.
  return base::Value(base::ValueList{base::Value(base::ValueMap{{"edge_type", base::Value("http_client")},
                                                                {"detected", base::Value(detected)},
                                                                {"resolved", base::Value(resolved)},
                                                                {"unresolved", base::Value(unresolved)}})});
}

// A declared client's extraction record.
facts::Fact CoverageClient() {
  return facts::testing::F("extraction", "client:api-client", "src/api.ts")
      .Prop("client_spec", "api-client")
      .Prop("receivers", 2)
      .Prop("edge_coverage", CoverageEdges(3, 2, 1));
}

// Keeps the served store in a member, so that a test can render the expected text from the very
// facts the tool reads.
class CoverageReport : public testing::ServerTest {
 protected:
  void Serve(std::vector<facts::Fact> list) {
    store_ = std::make_shared<facts::Store>();
    store_->Add(std::move(list));
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = store_;
    bundle->snapshot = std::make_shared<facts::Snapshot>();
    eng_->PublishForTest(bundle);
  }
  // Two services: api calls web and resolved it; web detected calls it
  // could not resolve. Plus one declared client.
  void ServeUnion() {
    // web is stored first although the report lists api first, which lets the tests see the
    // report's own ordering.
    Serve({
        facts::testing::F("service", "web", "", "web").Prop("edge_coverage", CoverageEdges(3, 0, 3)),
        facts::testing::F("service", "api", "", "api").Rel("depends_on", "web"),
        CoverageClient(),
    });
  }
  mcp::ToolResult Call(std::map<std::string, mcp::Arguments::Item> values) {
    mcp::Arguments args;
    for (auto& [k, v] : values) args.set(k, std::move(v));
    return CoverageReportTool(*s_).handler(mcp::CallContext(), args);
  }
  // Dereferences the store, so Serve has to run first. The text begins with its own blank lines
  // and can be appended straight to a report.
  std::string Clients() const { return coverage::RenderClientsMarkdown(coverage::BuildClients(*store_)); }

  std::shared_ptr<facts::Store> store_;
};

TEST_F(CoverageReport, WithoutServicesARepoIsAnErrorAndNoRepoSaysSoWithTheClients) {
  const auto none = Call({});
  EXPECT_TRUE(none.is_error);
  EXPECT_EQ(JoinedText(none), "No facts available. Run generate_snapshot first.");

  Serve({facts::testing::F("module", "src", "src/a.ts"), CoverageClient()});
  // Asking for a repository by name is an error when no service bears it, while the same store
  // without a name gives a normal answer.
  const auto named = Call({{"repo", std::string("api")}});
  EXPECT_TRUE(named.is_error);
  EXPECT_EQ(JoinedText(named),
            "No service node named \"api\". coverage_report needs a multi-repo (append-mode) snapshot.");

  const auto all = Call({{"output_mode", std::string("full")}});
  EXPECT_FALSE(all.is_error);
  // Makes sure the expected client section is not empty; otherwise the comparison below would pass
  // even if the tool left the clients out.
  ASSERT_THAT(Clients(), StartsWith("\n\n## Declared clients\n\n"));
  EXPECT_EQ(JoinedText(all), "No service nodes found. coverage_report needs a multi-repo (append-mode) snapshot." +
                                 Clients());

  Serve({facts::testing::F("module", "src", "src/a.ts")});
  EXPECT_EQ(JoinedText(Call({})), "No service nodes found. coverage_report needs a multi-repo (append-mode) snapshot.");
}

TEST_F(CoverageReport, SummaryIsTheTableThenTheDeclaredClients) {
  ServeUnion();
  const auto r = Call({{"output_mode", std::string("anything")}});
  EXPECT_FALSE(r.is_error);
  const std::string text = JoinedText(r);
  EXPECT_THAT(text, StartsWith("# Coverage Report\n\n"));
  EXPECT_THAT(text, HasSubstr("| api | connected | 1 |"));
  // The last three figures are web's detected, resolved and unresolved calls, 3, 0 and 3.
  EXPECT_THAT(text, HasSubstr("| web | coverage_gap | 0 | 3 | 0 | 3 |"));
  EXPECT_THAT(text, EndsWith(Clients()));
  EXPECT_EQ(text, coverage::Build(*store_, "").RenderMarkdown() + Clients());

  const std::string one = JoinedText(Call({{"repo", std::string("web")}}));
  EXPECT_THAT(one, HasSubstr("| web | coverage_gap |"));
  EXPECT_THAT(one, Not(HasSubstr("| api |")));
}

TEST_F(CoverageReport, FullIsTheReportsJsonWithoutClients) {
  ServeUnion();
  const auto r = Call({{"output_mode", std::string(" FULL ")}});
  ASSERT_FALSE(r.is_error);
  const std::string text = JoinedText(r);
  // Pins the indentation and the order of the services as well as the first key.
  EXPECT_THAT(text, StartsWith("[\n  {\n    \"service\": \"api\""));
  const base::Value j = testing::ParseJson(text);
  ASSERT_NE(j.as_list(), nullptr);
  ASSERT_EQ(j.as_list()->size(), 2u);
  EXPECT_EQ(testing::JsonText(j, 1, "service"), "web");
  EXPECT_EQ(testing::JsonText(j, 1, "classification"), "coverage_gap");
  EXPECT_THAT(text, Not(HasSubstr("Declared clients")));
}

}  // namespace
}  // namespace tarvo::server
