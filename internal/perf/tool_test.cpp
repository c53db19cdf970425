/*
 * Tests the tool end to end through CallTool and its steps one by one. Golden files fix the exact
 * text of the modes and the schema; the other tests build small stores or findings by hand and
 * check filters, paging, legends, token limits and error messages. The memo tests compare the
 * returned pointers to tell a kept list from a newly made one. The last test checks that the
 * schema's value lists and ranges are enforced.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/base/value.h"
#include "internal/intent/testutil.h"
#include "internal/perf/findings_testing.h"
#include "internal/perf/tool.h"
#include "internal/mcp/values_testutil.h"

namespace tarvo::perf {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::CallTool;
using testing::Function;
using testing::MakeFinding;
using testing::ToolText;

void toolGolden(const std::string& got, const std::string& name) {
  intent::testing::ExpectGolden(got, testing::FixturePath(name));
}

// n nested-loop findings of one repository, a.f000 ... in ranking order.
std::shared_ptr<facts::Store> toolManyFindings(int n) {
  auto store = std::make_shared<facts::Store>();
  std::vector<facts::Fact> facts;
  for (int i = 0; i < n; ++i) {
    char name[16];
    // Zero padding makes the text order of the names equal to their numeric order for up to 1000
    // findings, so a.f100 is the 101st row.
    std::snprintf(name, sizeof name, "a.f%03d", i);
    facts.push_back(Function(name, "a.go", "r", {{"loop_depth", base::Value(2)}}));
  }
  store->Add(std::move(facts));
  return store;
}

// Counts the lines that begin with "| ". The separator line begins with "|-" and is not matched,
// so only the header has to be taken off again.
int toolTableRows(const std::string& text) {
  int rows = 0;
  for (size_t at = text.find("\n| "); at != std::string::npos; at = text.find("\n| ", at + 1)) ++rows;
  return rows - 1;  // the header row
}

// A text that is not JSON fails the test here but still returns an empty value, so the caller goes
// on without reading a failed result.
base::Value toolJson(const std::string& text) {
  auto v = base::parse_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : base::Value();
}

// Null means either that v is not an object or that the key is missing, so a test can check that a
// key was left out.
const base::Value* toolAt(const base::Value& v, std::string_view key) {
  const base::ValueMap* m = v.as_map();
  return m == nullptr ? nullptr : m->find(key);
}

// A number of the answer; -1 when it is missing.
double toolNum(const base::Value& v, std::string_view key) {
  const base::Value* n = toolAt(v, key);
  if (n == nullptr) return -1;
  // Whole numbers and fractions are stored as different types; both are accepted so that a test
  // need not know which one the parser chose.
  if (const double* d = n->as_float()) return *d;
  if (const int64_t* i = n->as_int()) return static_cast<double>(*i);
  return -1;
}

TEST(AnalyzePerformanceTool, EveryModeByteForByte) {
  auto store = testing::LoadShop();
  toolGolden(ToolText(store, "{}"), "tool_summary.golden");
  // The blanks and the capital letter check that the mode name is normalised before it is
  // compared.
  toolGolden(ToolText(store, R"({"output_mode":" Compact "})"), "tool_compact.golden");
  toolGolden(ToolText(store, R"({"output_mode":"full","limit":3,"offset":1})"), "tool_full.golden");
  toolGolden(ToolText(store, R"({"repo":"shop","min_severity":"medium","kind":"call-in-loop, nested-loop"})"),
             "tool_summary_filtered.golden");
}

TEST(AnalyzePerformanceTool, DescriptionAndSchema) {
  mcp::Server server({"tarvo", "test"}, "");
  // The getter returns no store, which is enough here: registration does not call it, and only the
  // name, description and arguments are read.
  Register(server, [] { return std::shared_ptr<facts::Store>(); });
  ASSERT_EQ(server.tools().size(), 1u);
  const mcp::Tool& tool = *server.tools()[0];
  EXPECT_EQ(tool.name, "analyze_performance");
  toolGolden(tool.description + "\n" + mcp::InputSchemaJson(tool.args) + "\n", "tool_schema.golden");
}

TEST(AnalyzePerformanceTool, FixedNoteIsItsExactBytes) {
  // The size is in bytes, not characters: the ellipsis and the dash take three bytes each in
  // UTF-8.
  EXPECT_EQ(kPerfNote.size(), 687u);
  EXPECT_THAT(std::string(kPerfNote), StartsWith("big_o (recursion, and a call-in-loop whose call sits in one loop)"));
  EXPECT_THAT(std::string(kPerfNote), HasSubstr("Supports Go, Python, Ruby, Swift, Kotlin, Scala, Dart, TypeScript, "
                                                "Java, C++, and C#. SCALA: a `for … yield` comprehension"));
  EXPECT_THAT(std::string(kPerfNote), EndsWith("discounted the same way. "));
  // In the answer the note is followed by the page's legend, flattened.
  auto full = toolJson(ToolText(testing::LoadShop(), R"({"output_mode":"full","kind":"recursion"})"));
  const base::Str* note = toolAt(full, "note")->as_string();
  ASSERT_NE(note, nullptr);
  // Three blanks follow "Kinds:": the newline turned into one, and the legend's indent adds two.
  EXPECT_EQ(note->str(), std::string(kPerfNote) + "Kinds:   recursion: a function that calls itself");
  auto empty = toolJson(ToolText(testing::LoadShop(), R"({"output_mode":"full","symbol":"nothing"})"));
  // Without findings there is no legend, and the trim takes the note's closing blank, so one byte
  // less is expected.
  EXPECT_EQ(toolAt(empty, "note")->as_string()->str(), std::string(kPerfNote.substr(0, kPerfNote.size() - 1)));
}

TEST(AnalyzePerformanceTool, ErrorResults) {
  struct Case {
    std::shared_ptr<facts::Store> store;
    std::string args;
    std::string want;
  };
  // A null store and an empty one give the same message. Unknown kinds are listed in ascending
  // order, so "foo, bar" comes back as "bar, foo", while the known ones keep the table's order. A
  // valid kind next to them does not save the request.
  const std::vector<Case> cases = {
      {nullptr, "{}", "No facts available. Run generate_snapshot first."},
      {std::make_shared<facts::Store>(), "{}", "No facts available. Run generate_snapshot first."},
      {testing::LoadShop(), R"({"kind":"foo"})",
       "Unknown kind foo. Kinds: nested-loop, compounded, call-in-loop, recursion, query-loop."},
      {testing::LoadShop(), R"({"kind":"recursion,foo, bar"})",
       "Unknown kind bar, foo. Kinds: nested-loop, compounded, call-in-loop, recursion, query-loop."},
  };
  for (const Case& c : cases) {
    mcp::ToolResult r = CallTool(c.store, c.args);
    EXPECT_TRUE(r.is_error) << c.args;
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].text, c.want);
  }
}

TEST(AnalyzePerformanceTool, KindSetsAndFilters) {
  // The order is deliberately not by severity: the expected lists below follow this order, which
  // shows that filtering does not sort.
  const std::vector<Finding> findings = {
      MakeFinding("billing.charge", "recursion", "medium"),
      MakeFinding("app.run", "nested-loop", "low", [](Finding& f) { f.Package = "internal/billing"; }),
      MakeFinding("app.loop", "call-in-loop", "high", [](Finding& f) { f.Repo = "web"; }),
      MakeFinding("app.Billing", "compounded", "medium"),
      MakeFinding("app.query", "query-loop", "weird"),
  };
  // The symbols that pass the filters that set gives.
  const auto symbols = [&](auto set) {
    PerfToolArgs args;
    set(args);
    std::vector<std::string> out;
    for (const Finding& f : filterFindings(findings, args)) out.push_back(f.Symbol);
    return out;
  };
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.Kind = "recursion, nested-loop"; }),
            (std::vector<std::string>{"billing.charge", "app.run"}));
  // Commas and blanks alone make no part, so this counts as no kind filter and not as one that
  // matches nothing.
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.Kind = " , ,"; }).size(), 5u);
  EXPECT_TRUE(kindSet(" , ,").empty());
  // The finding with the severity "weird" drops out together with the low one, as an unknown
  // severity ranks below medium.
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.MinSeverity = "medium"; }),
            (std::vector<std::string>{"billing.charge", "app.loop", "app.Billing"}));
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.MinSeverity = "high"; }), (std::vector<std::string>{"app.loop"}));
  // An unknown minimum ranks no higher than any of these findings, so all five stay, "weird"
  // included.
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.MinSeverity = "nonsense"; }).size(), 5u);
  // package matches the package or the symbol, case-sensitively.
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.Package = "billing"; }),
            (std::vector<std::string>{"billing.charge", "app.run"}));
  // Unlike package and symbol, repo is compared as a whole.
  EXPECT_EQ(symbols([](PerfToolArgs& a) { a.Repo = "web"; }), (std::vector<std::string>{"app.loop"}));
  EXPECT_EQ(symbols([](PerfToolArgs& a) {
              a.Symbol = "app.";
              a.MinSeverity = "medium";
            }),
            (std::vector<std::string>{"app.loop", "app.Billing"}));
}

TEST(AnalyzePerformanceTool, PagesTheCompactTableAndTheFullAnswer) {
  auto store = toolManyFindings(250);
  // The second of three pages: it starts at a.f100, and 100 + 100 is still below 250, so a next
  // offset is offered.
  const std::string second = ToolText(store, R"({"output_mode":"compact","limit":100,"offset":100})");
  EXPECT_EQ(toolTableRows(second), 100);
  EXPECT_THAT(second, HasSubstr("| medium | 1.60 | depth 2 | nested-loop | a.f100 | a.go:1 |\n"));
  EXPECT_THAT(second, HasSubstr("\nShowing 101 to 200 of 250. Next page: offset=200.\n"));

  auto full = toolJson(ToolText(store, R"({"output_mode":"full","limit":100,"offset":100})"));
  EXPECT_EQ(toolNum(full, "offset"), 100);
  EXPECT_EQ(toolNum(full, "next_offset"), 200);
  EXPECT_EQ(toolNum(full, "returned"), 100);
  auto last = toolJson(ToolText(store, R"({"output_mode":"full","limit":100,"offset":200})"));
  EXPECT_EQ(toolNum(last, "returned"), 50);
  // 200 + 50 reaches the total of 250, so the key is absent instead of being 0.
  EXPECT_EQ(toolAt(last, "next_offset"), nullptr);
  // The summary counts what matched, not the 50 findings on this page.
  EXPECT_EQ(toolNum(*toolAt(last, "summary"), "total_findings"), 250);

  // The offset is brought down to the total, so the message names 250 and not the 300 asked for.
  const std::string past = ToolText(store, R"({"output_mode":"compact","offset":300})");
  EXPECT_THAT(past, HasSubstr("Performance findings — 0:\n"));
  EXPECT_THAT(past, HasSubstr("\nNo findings at offset 250: 250 matched.\n"));

  // The tool's default; a page asked past 1-1000 (the tool refuses such a
  // limit) falls back or is capped.
  EXPECT_EQ(toolTableRows(ToolText(store, R"({"output_mode":"compact"})")), 100);
  // 5000 is cut to 1000 and -3 raised to 0, so the page is the first 1000 of the 1500.
  EXPECT_EQ(page(std::vector<Finding>(1500), 5000, -3).Findings.size(), 1000u);
}

TEST(AnalyzePerformanceTool, SummaryListsFifteenThenCountsTheRest) {
  // limit and offset have no effect in summary mode: the list still starts at a.f000 and ends at
  // a.f014, and 40 - 15 leaves the 25 of the closing line.
  const std::string text = ToolText(toolManyFindings(40), R"({"limit":2,"offset":5})");
  EXPECT_THAT(text, StartsWith("Performance: 40 findings.\nAcross 40 function(s) (high 0 / medium 40 / low 0).\n"));
  EXPECT_THAT(text, HasSubstr("  [medium] depth 2 a.f014 (a.go:1) — nested-loop\n"
                              "… (+25 more — use output_mode=full or tighten filters)\n\nKinds:\n"));
  EXPECT_THAT(text, Not(HasSubstr("a.f015")));
}

TEST(AnalyzePerformanceTool, LocationsWithoutFileOrLine) {
  // Has neither file nor line, so the summary prints the bare symbol and the table leaves the
  // location cell empty. The next finding has a file but no line and shows the path alone.
  const Finding bare = MakeFinding("lonely", "recursion", "medium", [](Finding& f) { f.BigO = "O(?) — recursive"; });
  const Finding noLine = MakeFinding("x.y", "nested-loop", "low", [](Finding& f) {
    f.File = "x.go";
    f.Depth = 2;
  });
  EXPECT_THAT(renderPerfSummary(summarize({bare}, {bare}), {bare}, {}),
              HasSubstr("  [medium] O(?) — recursive lonely — recursion\n"));
  EXPECT_THAT(renderPerfCompact({bare, noLine}),
              HasSubstr("| medium | 0.00 | O(?) — recursive | recursion | lonely |  |\n"
                        "| low | 0.00 | depth 2 | nested-loop | x.y | x.go |\n"));
}

TEST(AnalyzePerformanceTool, MaxTokensCutsEveryMode) {
  auto store = toolManyFindings(40);
  for (const char* mode : {"summary", "compact"}) {
    // find gives the largest size_t when the notice is missing, so this one check fails both when
    // nothing was cut and when the cut came too late.
    const std::string text = ToolText(store, std::string(R"({"max_tokens":30,"output_mode":")") + mode + "\"}");
    EXPECT_LE(text.find("\n\n[truncated: output exceeded max_tokens=30."), 120u) << mode;
  }
  // The cut leaves invalid JSON, so the text is searched and not parsed.
  const std::string json = ToolText(store, R"({"max_tokens":30,"output_mode":"full"})");
  EXPECT_THAT(json, HasSubstr("[truncated: JSON output exceeded max_tokens=30 and is no longer valid JSON."));
}

// In turn: a page that holds everything, a last page without a next offset (200 + 50 = 250), a
// search without matches, and an offset at the end of 7 matches.
TEST(AnalyzePerformanceTool, PageLines) {
  EXPECT_EQ(pageLine(0, 10, 10), "");
  EXPECT_EQ(pageLine(200, 50, 250), "\nShowing 201 to 250 of 250.\n");
  EXPECT_EQ(pageLine(0, 0, 0), "");
  EXPECT_EQ(pageLine(7, 0, 7), "\nNo findings at offset 7: 7 matched.\n");
}

// One function nesting its loops depth deep; frozen as a published store is.
std::shared_ptr<facts::Store> toolNested(int depth, bool frozen) {
  // Each such store holds one fact whatever the depth, so the fact count alone cannot tell two of
  // them apart; the depth in the label shows which store was analysed.
  auto store = std::make_shared<facts::Store>();
  store->Add(Function("a.loop", "a.go", "r", {{"loop_depth", base::Value(depth)}}));
  if (frozen) store->Freeze();
  return store;
}

TEST(AnalyzePerformanceTool, MemoKeepsAFrozenStoresFindings) {
  FindingsMemo memo;
  auto store = toolNested(3, true);
  const auto first = memo.Get(store);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].Label(), "depth 3");
  // Compares pointers: the second call must return the very same list, not an equal one.
  EXPECT_EQ(memo.Get(store), first);

  // More facts: analysed again.
  store->Add(Function("a.grid", "a.go", "r", {{"loop_depth", base::Value(2)}}));
  // The store is the same object as before, so the fact count, now 2 instead of 1, is what makes
  // the kept list outdated.
  const auto grown = memo.Get(store);
  EXPECT_NE(grown, first);
  EXPECT_EQ(grown->size(), 2u);
  EXPECT_EQ(memo.Get(store), grown);

  // Another store, though the first is still alive.
  const auto other = memo.Get(toolNested(4, true));
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ((*other)[0].Label(), "depth 4");
}

TEST(AnalyzePerformanceTool, MemoNeverAnswersForAFreedOrOpenStore) {
  FindingsMemo memo;
  auto store = toolNested(3, true);
  (void)memo.Get(store);
  // This was the last owner, since the memo refers to the store only weakly, so the store is freed
  // here.
  store.reset();
  // Whether or not the new store lands where the freed one was, with the
  // same fact count, its own findings come back.
  const auto fresh = memo.Get(toolNested(5, true));
  ASSERT_EQ(fresh->size(), 1u);
  EXPECT_EQ((*fresh)[0].Label(), "depth 5");

  auto open = toolNested(3, false);
  const auto a = memo.Get(open);
  const auto b = memo.Get(open);
  // a is still held while b is made, so two different addresses prove that the findings were
  // computed twice.
  EXPECT_NE(a, b);
  // Changes a property and leaves the fact count at 1, a change that a comparison of counts would
  // miss. The new depth must show in the next answer.
  open->UpdateWhere([](facts::Fact& f) { f.SetProp("loop_depth", base::Value(6)); });
  const auto c = memo.Get(open);
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ((*c)[0].Label(), "depth 6");
}

TEST(ToolArguments, DocumentedValuesAndRangesAreTheOnlyOnesAccepted) {
  mcp::Server server({"tarvo", "test"}, "");
  Register(server, [] { return std::shared_ptr<facts::Store>(); });
  ASSERT_EQ(server.tools().size(), 1u);
  // The counts follow the argument table in Register: an argument that gains or loses a value list
  // or a range changes them. kind is not among the two, as its schema lists no values.
  EXPECT_EQ(mcp::testing::ExpectDocumentedValuesOnly(*server.tools()[0]), 2);  // min_severity and output_mode
  EXPECT_EQ(mcp::testing::ExpectStatedRangesOnly(*server.tools()[0]), 2);  // limit and offset
}

}  // namespace
}  // namespace tarvo::perf
