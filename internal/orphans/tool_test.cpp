/*
 * Exercises the orphan tool from its JSON arguments to the text it returns, and checks Summarize
 * directly on stores. Most tests share a fixture that registers the tool on a server with a
 * callback reading the current store, so a test first sets a store and then calls the tool. Call
 * decodes the arguments and runs the handler, Text takes the first content text of a successful
 * result, and Json parses that text. The free helpers then pick numbers, strings and lists out of
 * the parsed value, with fallbacks for keys that are missing or of another type.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/mcp/mcp.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"
#include "internal/mcp/values_testutil.h"

namespace tarvo::orphans {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class FindOrphansTest : public ::testing::Test {
 protected:
  FindOrphansTest() : server_(mcp::Implementation{"test", "0"}, "") {
    // The callback reads store_ at the time it is called, not at registration, so a test may swap
    // the store between calls without registering again.
    Register(server_, [this] { return store_; });
  }

  // A failed ASSERT returns from this helper alone: the test body goes on with store_ as it was,
  // which is null at the start of a test.
  void Load(const std::string& fixture) {
    auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + fixture);
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = *store;
  }
  // Replaces the store instead of adding to the previous one, and leaves it unfrozen.
  void Use(std::vector<facts::Fact> fs) {
    store_ = std::make_shared<facts::Store>();
    store_->Add(std::move(fs));
  }

  const mcp::Tool& Tool() {
    const auto tools = server_.tools();
    EXPECT_EQ(tools.size(), 1u);
    // The reference is to the tool the list's element points at, not to the local list, which is
    // gone on return.
    return *tools.at(0);
  }
  // Decodes against the tool's own argument table before running the handler, so values the table
  // refuses never reach it. A refusal is recorded as a failure and yields a default result.
  mcp::ToolResult Call(std::string_view json) {
    auto decoded = mcp::DecodeArguments(Tool().args, json);
    EXPECT_TRUE(decoded.ok()) << json;
    return decoded.ok() ? Tool().handler(mcp::CallContext(), *decoded) : mcp::ToolResult{};
  }
  std::string Text(std::string_view json) {
    const mcp::ToolResult r = Call(json);
    EXPECT_FALSE(r.is_error) << json;
    return r.content.empty() ? "" : r.content[0].text;
  }
  // Fits the summary and full modes, whose output is JSON. After a failed parse the default value
  // makes the lookup helpers below return their fallbacks instead of crashing.
  base::Value Json(std::string_view json) {
    auto v = base::parse_json(Text(json));
    EXPECT_TRUE(v.ok()) << json;
    return v.ok() ? *v : base::Value();
  }

  mcp::Server server_;
  std::shared_ptr<facts::Store> store_;
};

// Gives -1 for a missing key, a non-map or a non-number. No count is negative, so an expected 0
// cannot be met by an absent key.
double Number(const base::Value& v, std::string_view key) {
  const base::Value* m = v.as_map() ? v.as_map()->find(key) : nullptr;
  return m != nullptr && m->as_float() ? *m->as_float() : -1;
}

std::string Field(const base::Value& v, std::string_view key) {
  const base::Value* m = v.as_map() ? v.as_map()->find(key) : nullptr;
  return m != nullptr && m->as_string() ? m->as_string()->str() : "";
}

// Null covers both an absent key and a value that is not a list. The result points into v, so
// callers keep the parsed value in a local while they use it.
const base::ValueList* List(const base::Value& v, std::string_view key) {
  const base::Value* m = v.as_map() ? v.as_map()->find(key) : nullptr;
  return m != nullptr ? m->as_list() : nullptr;
}

// Makes n functions without relations, hence n orphans. Starting at 10000 keeps the names equally
// wide: Functions(3) gives pkg.F10000 to pkg.F10002, and name order equals creation order.
std::vector<facts::Fact> Functions(int n) {
  std::vector<facts::Fact> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(testing::Sym(("pkg.F" + std::to_string(10000 + i)).c_str(), "function", "pkg/a.go"));
  }
  return out;
}

TEST_F(FindOrphansTest, EveryModeWritesItsText) {
  Load("tool.jsonl");
  testing::ExpectGolden("summary.json", Text("{}"));
  // The padded, capitalised value must still select compact mode.
  testing::ExpectGolden("compact.md", Text(R"({"output_mode":" Compact "})"));
  testing::ExpectGolden("full.json", Text(R"({"output_mode":"full","mode":"isolated"})"));
  std::string tool = Tool().description + "\n" + mcp::InputSchemaJson(Tool().args) + "\n";
  testing::ExpectGolden("tool.txt", tool);
  // A mode the tool does not document is refused, not taken for the summary.
  EXPECT_FALSE(mcp::DecodeArguments(Tool().args, R"({"output_mode":"table"})").ok());
}

TEST_F(FindOrphansTest, CompactCellsKeepTheirRows) {
  Load("tool.jsonl");
  const std::string table = Text(R"({"output_mode":"compact","kind":"method"})");
  // The method is named with a pipe, which must come out as \| or it would end its cell and shift
  // the columns after it.
  EXPECT_THAT(table, HasSubstr("| method | Money#\\| | isolated | low | lib/money.rb:12 |\n"));
}

TEST_F(FindOrphansTest, SummaryCountsCandidatesAndNotesTheLanguagesPresent) {
  Load("tool.jsonl");
  const base::Value all = Json("{}");
  EXPECT_EQ(Number(all, "repo_wide_symbols"), 12);
  EXPECT_EQ(Number(all, "total_symbols"), 11);  // the constant is excluded
  const base::Value functions = Json(R"({"kind":"function"})");
  EXPECT_EQ(Number(functions, "total_symbols"), 5);
  // The kind filter narrows total_symbols from 11 to 5 but leaves the repository-wide count at 12.
  EXPECT_EQ(Number(functions, "repo_wide_symbols"), 12);
  EXPECT_EQ(Field(functions, "mode"), "both");

  // A TypeScript candidate brings its paragraph even when it is no orphan.
  facts::Fact ts = testing::Sym("web.used", "function", "web/a.ts");
  ts.SetProp("language", "typescript");
  // The call names just the last segment, yet it counts as a use of web.used. That leaves pkg.Run,
  // which nothing calls, as the single orphan.
  facts::Fact go = testing::Sym("pkg.Run", "function", "pkg/a.go", {{"calls", "used"}});
  go.SetProp("language", "go");
  Use({ts, go});
  const base::Value v = Json("{}");
  EXPECT_THAT(Field(v, "note"), HasSubstr(" TYPESCRIPT/JS: usage is only partly edge-tracked"));
  EXPECT_EQ(Number(v, "total_orphans"), 1);
  Use({go});
  EXPECT_THAT(Field(Json("{}"), "note"), Not(HasSubstr("TYPESCRIPT")));
  // A missing note would also satisfy the Not check above; matching the ending proves that the
  // note is there.
  EXPECT_THAT(Field(Json("{}"), "note"), ::testing::EndsWith("may be consumed outside this snapshot."));
}

TEST_F(FindOrphansTest, ByKindIsNullWithoutOrphansAndFullIsAnEmptyList) {
  // The store holds one function, so the struct filter below matches nothing.
  Use({testing::Sym("pkg.Loop", "function")});
  const base::Value none = Json(R"({"kind":"struct"})");
  ASSERT_NE(none.as_map(), nullptr);
  // The key must be present with a null value, which is different from being left out.
  ASSERT_NE(none.as_map()->find("by_kind"), nullptr);
  EXPECT_TRUE(none.as_map()->find("by_kind")->is_null());
  const base::Value full = Json(R"({"output_mode":"full","kind":"struct"})");
  ASSERT_NE(List(full, "orphans"), nullptr);
  EXPECT_TRUE(List(full, "orphans")->empty());
  EXPECT_EQ(Number(full, "total"), 0);
  EXPECT_EQ(Number(full, "returned"), 0);
}

TEST_F(FindOrphansTest, ByKindMostOrphansFirstTiesByName) {
  // Functions have three orphans and go first. Interface and struct tie at one each, so the name
  // decides, although the struct was added before the interface. pkg.h has an outgoing call, which
  // makes it unreferenced where pkg.f and pkg.g are isolated.
  Use({testing::Sym("pkg.B", "struct"), testing::Sym("pkg.A", "interface"), testing::Sym("pkg.f", "function"),
       testing::Sym("pkg.g", "function"), testing::Sym("pkg.h", "function", "pkg/a.go", {{"calls", "x"}})});
  const base::Value summary = Json("{}");
  const base::ValueList* kinds = List(summary, "by_kind");
  ASSERT_NE(kinds, nullptr);
  std::vector<std::string> order;
  for (const auto& k : *kinds) order.push_back(Field(k, "kind"));
  EXPECT_EQ(order, (std::vector<std::string>{"function", "interface", "struct"}));
  EXPECT_EQ(Number((*kinds)[0], "isolated"), 2);
  EXPECT_EQ(Number((*kinds)[0], "unreferenced"), 1);
  EXPECT_EQ(Number((*kinds)[0], "high_confidence"), 3);
  EXPECT_EQ(Number((*kinds)[1], "medium_confidence"), 1);
}

TEST_F(FindOrphansTest, LimitBoundsTheListsButNotTheSummary) {
  // 2100 exceeds both the default limit of 200 and the 2000 asked for below, so each list is
  // really cut while the totals stay at 2100.
  Use(Functions(2100));
  const auto rows = [this](std::string_view json) {
    const base::Value v = Json(json);
    const base::ValueList* list = List(v, "orphans");
    return list ? list->size() : 0;
  };
  EXPECT_EQ(rows(R"({"output_mode":"full"})"), 200u);
  EXPECT_EQ(rows(R"({"output_mode":"full","limit":2000})"), 2000u);
  EXPECT_EQ(Number(Json(R"({"output_mode":"full","limit":7})"), "total"), 2100);
  EXPECT_EQ(Number(Json(R"({"limit":5})"), "total_orphans"), 2100);
  const std::string compact = Text(R"({"output_mode":"compact"})");
  // The heading counts the rows listed, not the 2100 orphans found.
  EXPECT_THAT(compact, ::testing::StartsWith("Orphan symbols — 200 (mode=both):\n\n| Kind |"));
  // 200 rows plus four newlines before them: two after the heading and two for the table's head.
  EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 204);
}

TEST_F(FindOrphansTest, MaxTokensCutsEveryMode) {
  Use(Functions(50));
  EXPECT_THAT(Text(R"({"output_mode":"compact","max_tokens":20})"),
              HasSubstr("\n\n[truncated: output exceeded max_tokens=20."));
  // Read with Text, not Json, because the cut output no longer parses.
  EXPECT_THAT(Text(R"({"output_mode":"full","max_tokens":20})"),
              HasSubstr("\n\n[truncated: JSON output exceeded max_tokens=20 and is no longer valid JSON."));
}

TEST_F(FindOrphansTest, EmptyStoreIsAnError) {
  // A null store and an empty one must give the same answer.
  for (const auto& store : {std::shared_ptr<facts::Store>(), std::make_shared<facts::Store>()}) {
    store_ = store;
    // Uses Call because Text would record the expected error as a failure.
    const mcp::ToolResult r = Call("{}");
    EXPECT_TRUE(r.is_error);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].text, "No facts available. Run generate_snapshot first.");
  }
}

// A frozen store is gathered once across calls with any filter; an edit
// the memo cannot see shows which answer a call gave.
TEST_F(FindOrphansTest, FrozenStoreIsGatheredOnceAndAnyOtherStoreAfresh) {
  const auto orphans = [this] { return Number(Json(R"({})"), "total_orphans"); };
  // Each symbol comes to call pkg.Dead: fresh, only pkg.Live is an orphan.
  const auto adopt = [](facts::Store& s) {
    s.UpdateWhere([](facts::Fact& f) { f.AddRelation("calls", "pkg.Dead"); });
  };
  const auto make = [](bool frozen) {
    auto s = std::make_shared<facts::Store>();
    s->Add({testing::Sym("pkg.Dead", "function", "pkg/a.go"), testing::Sym("pkg.Live", "function", "pkg/a.go")});
    if (frozen) s->Freeze();
    return s;
  };

  store_ = make(true);
  // This first call fills the memo: neither symbol has a relation yet, so both are orphans. After
  // the edit a fresh gathering would give 1, so a second 2 shows the kept answer.
  EXPECT_EQ(orphans(), 2);
  adopt(*store_);
  EXPECT_EQ(orphans(), 2);  // kept
  // Gathered afresh this would be 0, since pkg.Dead would be called and pkg.Live, having a call of
  // its own, would be unreferenced instead of isolated.
  EXPECT_EQ(Number(Json(R"({"mode":"isolated"})"), "total_orphans"), 2);  // kept, filtered anew

  store_.reset();  // a new store, perhaps at the old one's address
  store_ = make(true);
  // Edited before its first call, so 1 can only come from gathering this store; 2 would be the
  // earlier store's answer.
  adopt(*store_);
  EXPECT_EQ(orphans(), 1);

  // Without the freeze, the same edit between two calls shows at once, taking the count from 2 to
  // 1.
  store_ = make(false);
  EXPECT_EQ(orphans(), 2);
  adopt(*store_);
  EXPECT_EQ(orphans(), 1);
}

TEST(Summarize, CountsOrphansByConfidenceClassAndVisibility) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/tool.jsonl");
  ASSERT_TRUE(store.ok());
  const Summary s = Summarize(**store);
  EXPECT_EQ(s.Candidates, 11);
  // actors.Sys is referenced through the constant receiver of Sys.start;
  // Money#split is left to the dead-methods explainer, which lists it.
  EXPECT_EQ(s.Total, 7);
  EXPECT_EQ(s.High, 2);  // app/core.Run and tools.report
  EXPECT_EQ(s.Medium, 2);
  EXPECT_EQ(s.Low, 3);
  EXPECT_EQ(s.Isolated, 6);
  EXPECT_EQ(s.Unreferenced, 1);
  EXPECT_EQ(s.Exported, 2);

  facts::Store excluded;
  // A main function and a Test function are not candidates at all, so they are missing from
  // Candidates as well as from Total.
  excluded.Add({testing::Sym("main.main", "function"), testing::Sym("pkg.TestX", "function")});
  const Summary none = Summarize(excluded);
  EXPECT_EQ(none.Candidates, 0);
  EXPECT_EQ(none.Total, 0);
  EXPECT_EQ(Summarize(facts::Store()).Candidates, 0);
}

TEST(ToolArguments, DocumentedValuesAndRangesAreTheOnlyOnesAccepted) {
  mcp::Server server({"tarvo", "test"}, "");
  // A null store is enough here, as the checks concern the tool's arguments and not its answers.
  Register(server, [] { return std::shared_ptr<facts::Store>(); });
  ASSERT_EQ(server.tools().size(), 1u);
  // Comparing the returned count keeps the check from passing with fewer arguments examined than
  // expected.
  EXPECT_EQ(mcp::testing::ExpectDocumentedValuesOnly(*server.tools()[0]), 5);  // mode, kind, visibility, confidence and output_mode
  EXPECT_EQ(mcp::testing::ExpectStatedRangesOnly(*server.tools()[0]), 1);  // limit
}

}  // namespace
}  // namespace tarvo::orphans
