/*
 * Checks the query_facts and show_symbol tools by calling their handlers in process and comparing
 * the answer text, in part with golden files. A test builds a list of facts, Serve publishes them
 * as a bundle through the engine, and Query or Show decodes JSON arguments by the tool's own
 * argument spec before running the handler. Publishing therefore has to come before the call,
 * except where the answer to an unserved engine is what is tested. The show_symbol tests also
 * write real source files to temporary directories, because that tool reads source from disk. Two
 * pure helpers, DescribeQueryFilters and SourceWindow, are tested directly with tables of inputs.
 */
#include "internal/server/tools_query.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/base/temp_tree_test.h"
#include "internal/engine/engine.h"
#include "internal/facts/graph_testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using testing::ExpectGolden;

namespace fs = std::filesystem;
using facts::Fact;
using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Decodes as a real call would, so defaults and range checks of the spec apply. A failure is
// recorded without stopping the test, and empty arguments are returned so that the caller can go
// on. Input that is meant to be refused must go to mcp::DecodeArguments directly, or this check
// fails the test.
mcp::Arguments Args(std::string_view json, const std::vector<mcp::ArgSpec>& spec) {
  auto decoded = mcp::DecodeArguments(spec, json);
  EXPECT_TRUE(decoded.ok()) << json << ": " << decoded.error().message();
  return decoded.ok() ? *decoded : mcp::Arguments{};
}

// Returns an empty string for a result without content, so a comparison fails with a readable
// message instead of reading past the end. Later content blocks are ignored.
std::string FirstText(const mcp::ToolResult& r) { return r.content.empty() ? "" : r.content[0].text; }

// A number of a parsed JSON answer, whether it was read as integer or float.
int64_t Int(const base::Value& v) {
  // A value that is neither kind of number falls through to -1. No test here expects a negative
  // count, so a field of the wrong type shows up as a mismatch.
  if (const int64_t* i = v.as_int()) return *i;
  if (const double* d = v.as_float()) return static_cast<int64_t>(*d);
  return -1;
}

// Queries see the bundle that Serve published last on the engine, so a test may call Serve again
// to change the data between queries.
class QueryFactsTest : public testing::ServerTest {
 protected:
  // Serves the facts; a snapshot of repo_path when it is given, the labels'
  // repositories when there are any.
  void Serve(std::vector<Fact> facts, std::optional<std::string> repo_path = std::nullopt,
             std::optional<engine::RepoPathMap> repos = std::nullopt, bool graph = false) {
    // A fresh bundle is made for every call, so nothing carries over from an earlier one: leaving
    // out repo_path gives a bundle without a snapshot even if the previous one had it.
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = std::make_shared<facts::Store>();
    bundle->store->Add(std::move(facts));
    // The graph is built after the facts are added, since it is derived from what the store holds
    // at that moment.
    if (graph) bundle->store->BuildGraph();
    if (repo_path) {
      auto snap = std::make_shared<facts::Snapshot>();
      snap->meta.repo_path = *repo_path;
      bundle->snapshot = snap;
    }
    if (repos) bundle->repo_paths = std::make_shared<const engine::RepoPathMap>(*repos);
    eng_->PublishForTest(bundle);
  }

  mcp::ToolResult Call(const mcp::Tool& tool, std::string_view json) {
    // The same tool object supplies both the argument spec and the handler, so the decoded
    // arguments fit what the handler expects.
    return tool.handler(mcp::CallContext{}, Args(json, tool.args));
  }
  mcp::ToolResult Query(std::string_view json) { return Call(QueryFactsTool(*s_), json); }
  mcp::ToolResult Show(std::string_view json) { return Call(ShowSymbolTool(*s_), json); }

  // The parsed JSON object of a query answer.
  base::Value QueryJSON(std::string_view json) {
    // Works only for answers that are one JSON object, which means the query must send a paging,
    // batch, repo or include_related argument. Plain text answers start with the filter line, and
    // answers cut by max_tokens are broken JSON; neither parses.
    const mcp::ToolResult r = Query(json);
    EXPECT_FALSE(r.is_error) << FirstText(r);
    auto v = base::parse_json(FirstText(r));
    EXPECT_TRUE(v.ok()) << FirstText(r);
    return v.ok() ? *v : base::Value();
  }
};

// ---------------------------------------------------------------------------
// query_facts

// A small Go service: a module, three symbols, two routes (one flagged with
// a boolean, one with the text "true") and a dependency without a file.
std::vector<Fact> ServiceFacts() {
  // The golden files of the query_facts tests are generated from these facts, so a change to a
  // name, line or property here also changes the expected output there.
  return {
      F("module", "internal/server").File("internal/server/server.go").Line(1),
      F("symbol", "internal/server.Server")
          .File("internal/server/server.go")
          .Line(10)
          .Prop("symbol_kind", "type")
          .Rel("depends_on", "internal/config.Load"),
      F("symbol", "internal/server.New")
          .File("internal/server/server.go")
          .Line(20)
          .Rel("calls", "internal/config.Load")
          .Rel("calls", "fmt.Println"),
      F("symbol", "internal/config.Load").File("internal/config/load.go").Line(5),
      F("route", "GET /health").File("internal/server/routes.go").Line(3).Prop("unmatched_by_clients", true),
      F("route", "GET /ready").File("internal/server/routes.go").Line(4).Prop("unmatched_by_clients", "true"),
      F("dependency", "github.com/fmtlib/fmt").Prop("source", "external"),
  };
}

// n symbols "pkg.S000", "pkg.S001", ... in one file.
std::vector<Fact> ManySymbols(int n, std::string_view prefix = "pkg.S") {
  // The three-digit padding makes name order equal number order up to 999, so a page of the first
  // 100 of these ends at S099. Lines start at 1 while the numbers in the names start at 0.
  std::vector<Fact> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(F("symbol", fmt::format("{}{:03d}", prefix, i)).File("pkg/many.go").Line(i + 1));
  }
  return out;
}

TEST_F(QueryFactsTest, QueryFactsAndShowSymbolAreRegisteredSideBySide) {
  std::vector<std::string> names;
  for (const mcp::Tool* t : s_->MCP().tools()) names.push_back(t->name);
  auto at = [&names](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // For an absent name std::find gives the end, whose distance is names.size(). Staying below the
  // size therefore proves that query_facts is registered before its position is used.
  ASSERT_LT(at("query_facts"), static_cast<ptrdiff_t>(names.size()));
  EXPECT_EQ(at("show_symbol"), at("query_facts") + 1);
}

TEST(QueryFilters, DescribeTheArgumentsAsSent) {
  // Only the argument spec is needed, so the server can be built from null pointers; no handler
  // runs in this test.
  const std::vector<mcp::ArgSpec> spec = QueryFactsTool(*Server::New(nullptr, nullptr)).args;
  struct Case {
    std::string args, want;
  };
  // The closing sentence appears while nothing narrows the facts by content: repo, offset and
  // limit do not count, whereas relation alone is enough to drop it. An offset of 0 and a
  // prop_value without prop have no effect and are not listed. The name is quoted with its inner
  // quote escaped, so the line stays unambiguous.
  const Case cases[] = {
      {"{}", "Filters applied: none. No kind, name, file or prop filter was sent, so this is the whole store."},
      {R"({"repo":"svc","offset":5,"limit":500})",
       "Filters applied: repo=svc, offset=5, limit=500. No kind, name, file or prop filter was sent, so this is "
       "every fact in repo svc."},
      {R"({"offset":0,"prop_value":"x"})",
       "Filters applied: none. No kind, name, file or prop filter was sent, so this is the whole store."},
      {R"({"relation":"calls"})", "Filters applied: relation=calls"},
      {R"({"prop":"exported"})", "Filters applied: has prop exported"},
      {R"({"repo":"svc","kind":"symbol","kinds":["route","module"],"name":"Se\"rv","names":["a.B","c.D"],)"
       R"("file":"/abs/a.go","files":["b.go","c.go"],"file_prefix":"internal","relation":"calls",)"
       R"("prop":"source","prop_value":"external","offset":2,"limit":7})",
       "Filters applied: repo=svc, kind=symbol, kinds=route,module, name contains \"Se\\\"rv\" (case-insensitive "
       "substring), names=a.B,c.D (exact), file=/abs/a.go, files=b.go,c.go, file_prefix=internal, relation=calls, "
       "source=external, offset=2, limit=7"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeQueryFilters(Args(c.args, spec)), c.want) << c.args;
}

TEST_F(QueryFactsTest, QueryWithoutFactsIsAnError) {
  // No Serve call comes first, so the handler meets an engine to which the test has published
  // nothing.
  const mcp::ToolResult r = Query("{}");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(FirstText(r), "No facts available. Run generate_snapshot first.");
}

TEST_F(QueryFactsTest, QueryMarkdownModesMatchGoldens) {
  Serve(ServiceFacts());
  // The mode is sent with spaces around it and a capital letter, and still has to be understood as
  // compact.
  ExpectGolden("query_facts/compact_symbols.md", FirstText(Query(R"({"kind":"symbol","output_mode":" Compact "})")));
  ExpectGolden("query_facts/names_prefix.md",
               FirstText(Query(R"({"file_prefix":"internal/server","output_mode":"names"})")));
  ExpectGolden("query_facts/summary_store.md", FirstText(Query(R"({"output_mode":"summary"})")));
}

TEST_F(QueryFactsTest, QueryFullModeIsTextUnlessPagingOrBatchArgumentsWereSent) {
  Serve(ServiceFacts());
  ExpectGolden("query_facts/full_routes.txt", FirstText(Query(R"({"kind":"route","output_mode":"full"})")));
  // include_related moves the answer to the JSON object even though no paging or batch argument is
  // sent.
  ExpectGolden("query_facts/related_symbols.json", FirstText(Query(R"({"kind":"symbol","include_related":true})")));

  // Each of these switches to the JSON object.
  for (const char* args : {R"({"offset":1})", R"({"limit":1})", R"({"names":["GET /ready"]})",
                           R"({"files":["internal/config/load.go"]})", R"({"kinds":["route"]})",
                           R"({"file_prefix":"internal"})", R"({"repo":"x"})", R"({"include_related":true})"}) {
    // Checking just the opening is enough to tell the two forms apart, because plain text starts
    // with "Filters applied". The label x is set on none of the served facts, so the form follows
    // from the arguments that were sent, not from what they match.
    EXPECT_THAT(FirstText(Query(args)), StartsWith("{\n  \"filters\": ")) << args;
  }
}

TEST_F(QueryFactsTest, QueryEmptyResultsAreOrdinaryAnswers) {
  Serve(ServiceFacts());
  struct Case {
    std::string args, want;
  };
  // Without matches the plain text form prints its list as null. The other modes keep their frame,
  // so a reader still sees the count, and in compact mode the table header.
  const Case cases[] = {
      {R"({"kind":"storage"})", "Filters applied: kind=storage\n\nnull"},
      {R"({"kind":"storage","output_mode":"names"})",
       "Filters applied: kind=storage\n\nFound 0 results (showing 0):\n\n"},
      {R"({"kind":"storage","output_mode":"compact"})",
       "Filters applied: kind=storage\n\nFound 0 results (showing 0):\n\n| Kind | Name | File | Line |\n"
       "|------|------|------|------|\n"},
      {R"({"kind":"storage","output_mode":"summary"})",
       "Filters applied: kind=storage\n\nFound **0** matching facts.\n\n"},
  };
  for (const Case& c : cases) {
    const mcp::ToolResult r = Query(c.args);
    EXPECT_FALSE(r.is_error) << c.args;
    EXPECT_EQ(FirstText(r), c.want) << c.args;
  }
  // The same empty query with include_related takes the other path, where the list must be present
  // and empty.
  const base::Value empty = QueryJSON(R"({"kind":"storage","include_related":true})");
  ASSERT_NE(empty.as_map(), nullptr);
  ASSERT_NE(empty.as_map()->find("facts"), nullptr);
  ASSERT_NE(empty.as_map()->find("facts")->as_list(), nullptr);  // [] when enriched, not null
  EXPECT_TRUE(empty.as_map()->find("facts")->as_list()->empty());
}

TEST_F(QueryFactsTest, QueryPagesWithOffsetAndLimit) {
  Serve(ManySymbols(600));
  struct Case {
    std::string args;
    int64_t facts, total, limit;
    bool has_more;
  };
  // A missing limit becomes 100, as the third case shows. With offset 550 and limit 100 there are
  // 600 - 550 = 50 facts left, and since 550 + 50 reaches the total, has_more is false. An offset
  // at or past the end is no error: it gives no facts but still reports the total of 600.
  const Case cases[] = {
      {R"({"kind":"symbol","offset":0,"limit":10})", 10, 600, 10, true},
      {R"({"kind":"symbol","limit":500})", 500, 600, 500, true},
      {R"({"kinds":["symbol"]})", 100, 600, 100, true},
      {R"({"kind":"symbol","offset":550,"limit":100})", 50, 600, 100, false},
      {R"({"kind":"symbol","offset":600})", 0, 600, 100, false},
      {R"({"kind":"symbol","offset":9999})", 0, 600, 100, false},
  };
  for (const Case& c : cases) {
    const base::Value v = QueryJSON(c.args);
    ASSERT_NE(v.as_map(), nullptr) << c.args;
    const auto& m = *v.as_map();
    const base::Value* list = m.find("facts");
    ASSERT_NE(list, nullptr);
    // as_list() yields a null pointer when the field holds JSON null, and that is counted as zero
    // facts here.
    EXPECT_EQ(list->as_list() ? static_cast<int64_t>(list->as_list()->size()) : 0, c.facts) << c.args;
    // The count alone cannot tell null from an empty list, so the null form of an empty page is
    // checked separately.
    if (c.facts == 0) {
      EXPECT_TRUE(list->is_null()) << c.args;
    }
    EXPECT_EQ(Int(*m.find("total")), c.total) << c.args;
    EXPECT_EQ(Int(*m.find("limit")), c.limit) << c.args;
    EXPECT_EQ(*m.find("has_more")->as_bool(), c.has_more) << c.args;
  }
  // The filter line shows the limit as it was sent.
  EXPECT_THAT(*QueryJSON(R"({"kind":"symbol","limit":500})").as_map()->find("filters")->as_string(),
              ::testing::Eq("Filters applied: kind=symbol, limit=500"));
  // Outside their ranges the call fails, naming the argument and the range.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"kind":"symbol","limit":-1})", R"(argument "limit": -1 is outside its range 1-500)"},
      {R"({"kind":"symbol","limit":1000})", R"(argument "limit": 1000 is outside its range 1-500)"},
      {R"({"kind":"symbol","offset":-5})", R"(argument "offset": -5 is outside its range 0 or more)"},
  };
  // The range is enforced while decoding, before any handler runs, so the decoder is called
  // directly. The assertion must hold before error() is read, because only a failed decode has an
  // error.
  for (const auto& [args, problem] : refused) {
    const auto decoded = mcp::DecodeArguments(QueryFactsTool(*s_).args, args);
    ASSERT_FALSE(decoded.ok()) << args;
    EXPECT_EQ(decoded.error().message(), "invalid arguments: " + std::string(problem));
  }
}

TEST_F(QueryFactsTest, QueryTextModeEndsWithTheShowingNote) {
  Serve(ManySymbols(150));
  // The lower-case s in the filter matches the capital S of the names. Names from pkg.S000 to
  // pkg.S099 have a 0 at the next position and drop out, which leaves 50.
  const std::string text = FirstText(Query(R"({"kind":"symbol","name":"pkg.s1"})"));  // pkg.S100 to pkg.S149
  EXPECT_THAT(text, StartsWith("Filters applied: kind=symbol, name contains \"pkg.s1\" (case-insensitive "
                               "substring)\n\n[\n  {\n    \"kind\": \"symbol\","));
  // All 150 names match, but no limit was sent, so the default of 100 applies and the note has to
  // say that 50 are left out.
  const std::string all = FirstText(Query(R"({"kind":"symbol","name":"pkg"})"));
  EXPECT_THAT(all, ::testing::EndsWith("}\n]\n\n... (showing 100 of 150 results, refine your query or use "
                                       "offset/limit for pagination)"));
  EXPECT_THAT(all, HasSubstr("\"pkg.S099\""));
  EXPECT_THAT(all, Not(HasSubstr("\"pkg.S100\"")));
  EXPECT_THAT(text, Not(HasSubstr("... (showing")));  // 50 matches, all returned
}

// Two repositories: svc (a Go service) and web (its client).
std::vector<Fact> TwoRepoFacts() {
  // File paths begin with the repository label while the two symbol names do not. The label
  // handling of names, prefixes and absolute paths is tested against this difference.
  return {
      F("symbol", "handler.Serve").File("svc/src/handler.go").Repo("svc").Line(3),
      F("symbol", "app.Main").File("web/src/main.ts").Repo("web").Line(1),
      F("module", "svc/docs").File("svc/docs/readme.md").Repo("svc"),
  };
}

// Maps each label to the directory of its checkout. With it, /work/web/src/main.ts can be turned
// into web/src/main.ts, the form in which the facts store it.
const engine::RepoPathMap kTwoRepos = {{"svc", "/work/svc"}, {"web", "/work/web"}};

TEST_F(QueryFactsTest, QueryRetriesWithoutARepoLabelOnNames) {
  Serve(TwoRepoFacts(), "/work", kTwoRepos);
  const std::string note =
      "Nothing matched as given: names never carry the repo label, file paths do. Retried without \"svc/\", "
      "scoped to repo=svc.";
  struct Case {
    std::string args;
    int64_t total;
    bool noted;
  };
  // In the first case no name equals svc/handler.Serve, so the label is cut off and handler.Serve
  // is looked up in repository svc, which finds one fact. The retry needs a single label shared by
  // all names, a repo argument that does not contradict it, and something left after the label.
  // The note is expected only if the retry finds a fact.
  const Case cases[] = {
      {R"({"names":["svc/handler.Serve"]})", 1, true},
      {R"({"name":"svc/handler","output_mode":"names"})", 1, true},
      {R"({"names":["svc/handler.Serve"],"repo":"svc"})", 1, true},
      {R"({"names":["handler.Serve"],"repo":"web"})", 0, false},        // no label on the names
      {R"({"name":"svc/handler","names":["web/app.Main"]})", 0, false},  // two labels
      {R"({"names":["svc/handler.Serve"],"repo":"web"})", 0, false},     // repo names another label
      {R"({"names":["svc/nothing"]})", 0, false},                        // the retry finds nothing too
      {R"({"names":["svc/"]})", 0, false},                               // nothing after the label
  };
  for (const Case& c : cases) {
    const mcp::ToolResult r = Query(c.args);
    const std::string text = FirstText(r);
    EXPECT_FALSE(r.is_error) << c.args;
    std::string filters = text;
    // The cases mix both answer forms: names switches to JSON, while name with output_mode names
    // stays text. The note contains double quotes, which are escaped inside JSON, so the filters
    // string has to be parsed out before the search; the raw answer would not contain the note
    // literally.
    if (text.starts_with("{")) {
      const auto v = base::parse_json(text);
      ASSERT_TRUE(v.ok());
      EXPECT_EQ(Int(*v->as_map()->find("total")), c.total) << c.args;
      filters = v->as_map()->find("filters")->as_string()->str();
    } else {
      EXPECT_THAT(text, HasSubstr(fmt::format("Found {} results", c.total))) << c.args;
    }
    EXPECT_EQ(filters.find(note) != std::string::npos, c.noted) << c.args << "\n" << text;
  }
  // The filter line keeps the names as they were sent, then the note.
  EXPECT_EQ(*QueryJSON(R"({"names":["svc/handler.Serve"]})").as_map()->find("filters")->as_string(),
            "Filters applied: names=svc/handler.Serve (exact)\n" + note);
}

TEST_F(QueryFactsTest, QueryFilePrefixCoversEveryRepositoryThatHoldsIt) {
  Serve(TwoRepoFacts(), "/work", kTwoRepos);
  // The prefix src carries no label, so it must be tried under both repositories: it finds
  // svc/src/handler.go and web/src/main.ts but not svc/docs/readme.md.
  const base::Value v = QueryJSON(R"({"file_prefix":"src"})");
  const auto& m = *v.as_map();
  EXPECT_EQ(Int(*m.find("total")), 2);
  // A set is used because the order in which the repositories are merged is not part of what is
  // tested.
  std::set<std::string> names;
  for (const base::Value& f : *m.find("facts")->as_list()) names.insert(f.as_map()->find("name")->as_string()->str());
  EXPECT_EQ(names, (std::set<std::string>{"handler.Serve", "app.Main"}));
  // A prefix that names its repository is one query.
  EXPECT_EQ(Int(*QueryJSON(R"({"file_prefix":"svc/src"})").as_map()->find("total")), 1);
  // An absolute path inside a served repository becomes its stored form.
  EXPECT_EQ(Int(*QueryJSON(R"({"files":["/work/web/src/main.ts"]})").as_map()->find("total")), 1);
}

TEST_F(QueryFactsTest, QueryWarnsWhenAShortNameMatchesALargeShare) {
  struct Case {
    int matching, others;
    std::string want_note;
  };
  // The note needs both a large share and enough matches. With 300 of 1000 facts, 4 x 300 = 1200
  // is above 1000, and 300 / 1000 gives the 30% in the text. In the last case every fact matches,
  // a share of 100%, yet 199 matches are still too few.
  const Case cases[] = {
      {300, 700,
       "name contains \"a\" matched 300 of 1000 facts (30%): it is a case-insensitive substring, so a short name "
       "matches inside other words. Use a longer name, or names=[...] for exact names."},
      {200, 800, ""},  // 4 x 200 < 1000
      {199, 0, ""},    // too few matches to ask
  };
  for (const Case& c : cases) {
    std::vector<Fact> facts = ManySymbols(c.matching, "ab");
    // The others start with zz and contain no a in their names, so they raise the total without
    // matching. The letter does occur in their file path, which the name filter must not look at.
    for (Fact& f : ManySymbols(c.others, "zz")) facts.push_back(std::move(f));
    Serve(std::move(facts));
    for (const char* mode : {"summary", "names"}) {
      const std::string text =
          FirstText(Query(fmt::format(R"({{"kind":"symbol","name":"a","output_mode":"{}"}})", mode)));
      const std::string head = "Filters applied: kind=symbol, name contains \"a\" (case-insensitive substring)";
      // The note takes a line of its own directly below the filters, before the blank line that
      // opens the body. Comparing the whole start also proves that no note is present when none is
      // wanted.
      EXPECT_THAT(text, StartsWith(c.want_note.empty() ? head + "\n\n" : head + "\n" + c.want_note + "\n\n"))
          << c.matching << " " << mode;
    }
  }
}

TEST_F(QueryFactsTest, QueryKindServiceInOneRepositoryExplainsItself) {
  // No repository map is served, so a lone kind=service gets the explanation instead of an empty
  // list. Sending the same kind through kinds keeps the ordinary JSON answer with a total of 0, so
  // callers that parse it are not surprised by prose.
  Serve(ServiceFacts());
  const mcp::ToolResult r = Query(R"({"kind":"service"})");
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(FirstText(r),
            "No service nodes found: query_facts(kind=\"service\") needs a multi-repo (append-mode) snapshot. "
            "Snapshot the backend, then each client with append=true.");
  EXPECT_EQ(Int(*QueryJSON(R"({"kinds":["service"]})").as_map()->find("total")), 0);

  // With two repositories the explanation no longer fits, and the query falls back to the ordinary
  // empty answer, although there are still no service facts.
  Serve(TwoRepoFacts(), "/work", kTwoRepos);
  EXPECT_EQ(FirstText(Query(R"({"kind":"service"})")), "Filters applied: kind=service\n\nnull");
}

TEST_F(QueryFactsTest, QuerySummaryCountsWhatFollowsTheOffset) {
  Serve(ManySymbols(25));
  // The total ignores the offset and stays 25, while the breakdown covers the 25 - 10 = 15 facts
  // after it. As the two differ, the closing sentence must call the counts a sample.
  const std::string text = FirstText(Query(R"({"kind":"symbol","offset":10,"output_mode":"summary"})"));
  EXPECT_THAT(text, HasSubstr("\n\nFound **25** matching facts.\n\n## By kind\n\n- symbol: 15\n\n"));
  EXPECT_THAT(text, ::testing::EndsWith("- pkg/many.go: 15\n\n_Breakdown computed over a sample of 15 of 25 "
                                        "matches; counts are approximate. Re-run with filters to narrow, or "
                                        "output_mode=compact/names to list facts._\n"));
}

TEST_F(QueryFactsTest, QueryOutputIsCutToMaxTokens) {
  Serve(ManySymbols(50));
  const std::string compact = FirstText(Query(R"({"kind":"symbol","output_mode":"compact","max_tokens":30})"));
  EXPECT_THAT(compact, HasSubstr("\n\n[truncated: output exceeded max_tokens=30. Narrow the query"));
  // The kept part may be at most 120 bytes, which is 4 for each of the 30 tokens. The notice
  // itself comes on top of that. If it were missing, find would return npos and the check would
  // fail too.
  EXPECT_LE(compact.find("\n\n[truncated"), 120u);

  // Sending limit selects the JSON object. The cut leaves it unparsable, so the answer is examined
  // as raw text and not through QueryJSON.
  const std::string json = FirstText(Query(R"({"kind":"symbol","limit":50,"max_tokens":30})"));
  EXPECT_THAT(json, StartsWith("{\n  \"filters\""));
  EXPECT_THAT(json, HasSubstr("\n\n[truncated: JSON output exceeded max_tokens=30 and is no longer valid JSON."));

  const std::string text = FirstText(Query(R"({"kind":"symbol","max_tokens":30})"));
  EXPECT_THAT(text, HasSubstr("[truncated: JSON output exceeded max_tokens=30"));
  // Zero means no cut at all: the answer must equal the one given when max_tokens is left out.
  EXPECT_EQ(FirstText(Query(R"({"kind":"symbol","max_tokens":0})")), FirstText(Query(R"({"kind":"symbol"})")));
}

TEST_F(QueryFactsTest, QueryFactThatCannotBeEncodedIsAnError) {
  // JSON has no way to write NaN, so a fact with this property cannot be encoded. Both the text
  // form and the JSON object encode whole facts, so both have to report the failure.
  Serve({F("symbol", "bad").Prop("ratio", std::numeric_limits<double>::quiet_NaN())});
  for (const char* args : {R"({"kind":"symbol"})", R"({"kinds":["symbol"]})"}) {
    const mcp::ToolResult r = Query(args);
    EXPECT_TRUE(r.is_error) << args;
    EXPECT_THAT(FirstText(r), StartsWith("failed to marshal results: ")) << args;
  }
  // The summary never encodes a fact.
  EXPECT_FALSE(Query(R"({"kind":"symbol","output_mode":"summary"})").is_error);
}

// ---------------------------------------------------------------------------
// show_symbol

TEST(SourceWindow, ShowsAQuarterBeforeTheDeclaration) {
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += fmt::format("l{}\n", i);  // 101 lines, the last empty
  // The numbers of the first and last line shown.
  auto range = [](const std::string& window) {
    if (window.empty()) return std::string("empty");
    // The window ends with a newline, so the search starts one character before it and finds the
    // break in front of the last line. If there is none, the window is a single line and its
    // number is read from the start.
    const size_t last = window.rfind('\n', window.size() - 2);
    return fmt::format("{}..{}", std::stoi(window.substr(0, 4)),
                       std::stoi(window.substr(last == std::string::npos ? 0 : last + 1, 4)));
  };
  struct Case {
    int64_t line, size;
    std::string want;
  };
  const Case cases[] = {
      {50, 60, "35..95"}, {50, 1, "50..51"}, {50, 4, "49..53"}, {0, 60, "1..45"},
      {10, 60, "1..55"},  {98, 60, "83..101"}, {200, 60, "empty"}, {101, 2, "101..101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range(SourceWindow(hundred, c.line, c.size)), c.want) << c.line << " " << c.size;
  }
  // Numbers are padded to four columns and the source text, tabs included, is kept as it is. The
  // last line gets a newline even if the source has none.
  EXPECT_EQ(SourceWindow("a\n\tb\nc", 2, 4), "   1\u2502 a\n   2\u2502 \tb\n   3\u2502 c\n");
  EXPECT_EQ(SourceWindow("x\n", 2, 1), "   2\u2502 \n");  // the empty last line is shown
  EXPECT_EQ(SourceWindow("", 1, 60), "   1\u2502 \n");
}

// A repository in a fresh temporary directory, removed afterwards.
class TempRepo : public base::TempTree {
 public:
  TempRepo() : TempTree("tarvo-show") {}

  const std::string& root() const { return path(); }
  void Write(const std::string& rel, std::string_view text) const { TempTree::Write(rel, std::string(text)); }
};

const char kHandlerGo[] =
    "package svc\n\nimport \"fmt\"\n\n// Handler serves requests.\ntype Handler struct {\n\tname string\n}\n\n"
    "func (h *Handler) Serve() {\n\tfmt.Println(h.name)\n}\n";
const char kViewSwift[] =
    "import SwiftUI\n\nstruct HandlerView: View {\n    var body: some View { Text(\"hi\") }\n}\n";

class ShowSymbolTest : public QueryFactsTest {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, so whatever the base prepares there happens only
    // through this call.
    QueryFactsTest::SetUp();
    repo_.Write("svc/handler.go", kHandlerGo);
    repo_.Write("ios/View.swift", kViewSwift);
  }

  std::vector<Fact> HandlerFacts() const {
    // Paths here carry no repository label, unlike those in TwoRepoFacts, as these facts are
    // served from a single root. One anchor points at the file svc/handler.go and the other at its
    // directory svc, and just one of the two pages has a page type and a status. The module is
    // named svc so that a search for this name meets an exact match that is not a symbol.
    return {
        F("module", "svc").File("svc/handler.go").Repo("app"),
        F("symbol", "svc.Handler").File("svc/handler.go").Line(6).Repo("app").Prop("signature",
                                                                                       "type Handler struct"),
        F("symbol", "svc.Handler.Serve")
            .File("svc/handler.go")
            .Line(10)
            .Repo("app")
            .Prop("signature", "func (h *Handler) Serve()")
            .Prop("language", ""),
        F("symbol", "ios.HandlerView")
            .File("ios/View.swift")
            .Line(3)
            .Repo("app")
            .Prop("language", "swift")
            .Prop("ios_component", "View"),
        F("intent", "page:docs/notes.md").File("docs/notes.md").Repo("app").Prop("intent_kind", "page"),
        F("intent", "anchor:notes").File("docs/notes.md").Repo("app").Prop("intent_kind", "anchor")
            .Prop("intent_owner", "app").Prop("path", "svc/handler.go"),
        F("intent", "page:docs/handler.md").File("docs/handler.md").Repo("app").Prop("intent_kind", "page")
            .Prop("page_type", "adr").Prop("status", "accepted"),
        F("intent", "anchor:handler").File("docs/handler.md").Repo("app").Prop("intent_kind", "anchor")
            .Prop("intent_owner", "app").Prop("path", "svc"),
    };
  }

  // googletest creates a new fixture object for each test, so files and links added by one test
  // are not seen by the next.
  TempRepo repo_;
};

TEST_F(ShowSymbolTest, GuardsComeInOrder) {
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string args, want;
  };
  // Each case passes the checks before it and fails at the next one: snapshot, facts, name, then
  // match. The unserved case must stay first, because a published bundle remains in place for the
  // cases that follow. In the last case page:docs is part of the names of two intent facts, but
  // only symbols count.
  const Case cases[] = {
      {"nothing served", [] {}, R"({"name":"x"})", "No snapshot available. Run generate_snapshot first."},
      {"facts without a snapshot", [this] { Serve(HandlerFacts()); }, R"({"name":"x"})",
       "No snapshot available. Run generate_snapshot first."},
      {"snapshot without facts", [this] { Serve({}, repo_.root()); }, R"({"name":"x"})",
       "No facts available. Run generate_snapshot first."},
      {"empty name", [this] { Serve(HandlerFacts(), repo_.root()); }, R"({"name":""})", "name is required"},
      {"no symbol", [this] { Serve(HandlerFacts(), repo_.root()); }, R"({"name":"page:docs"})",
       "No symbols matching \"page:docs\""},
  };
  for (const Case& c : cases) {
    c.serve();
    const mcp::ToolResult r = Show(c.args);
    EXPECT_TRUE(r.is_error) << c.name;
    EXPECT_EQ(FirstText(r), c.want) << c.name;
  }
}

TEST_F(ShowSymbolTest, SubstringMatchesShowSignatureGovernanceAndSource) {
  Serve(HandlerFacts(), repo_.root(), std::nullopt, /*graph=*/true);
  const mcp::ToolResult r = Show(R"({"name":"Handler","context_lines":8})");
  EXPECT_FALSE(r.is_error);
  ExpectGolden("show_symbol/handler_substring.md", FirstText(r));

  // An exact name shows that symbol alone; the module named "svc" is no
  // symbol, so "svc" searches the symbols' names.
  EXPECT_THAT(FirstText(Show(R"({"name":"svc.Handler"})")), Not(HasSubstr("### svc.Handler.Serve")));
  const std::string svc = FirstText(Show(R"({"name":"svc"})"));
  EXPECT_THAT(svc, StartsWith("### svc.Handler\n"));
  EXPECT_THAT(svc, HasSubstr("\n---\n\n### svc.Handler.Serve\n"));
}

TEST_F(ShowSymbolTest, HostileNamesArePrintable) {
  const std::string name = "svc.H" + std::string(testing::kHostileName);
  // Name, file, signature and component all carry control characters or line breaks, since each is
  // printed in a different place of the answer. In the heading the line break must come out as a
  // backslash and n and the escape byte as \x1b, so that the heading stays on one line.
  Serve({F("symbol", name).File(std::string(testing::kHostileName)).Prop("signature", "func\x1b[2J H()")
             .Prop("ios_component", "V\n::error x")},
        repo_.root());
  const std::string text = FirstText(Show(R"({"name":"svc.H"})"));
  testing::ExpectPrintableAnswer(text);
  EXPECT_THAT(text, StartsWith("### svc.Happ/new\\n::error file=x,line=1::INJECTED\\x1b[31m.py\n"));
}

TEST_F(ShowSymbolTest, WindowSizeDefaultsToSixty) {
  std::string long_file;
  for (int i = 1; i <= 200; ++i) long_file += fmt::format("// line {}\n", i);
  repo_.Write("big.go", long_file);
  Serve({F("symbol", "big.Top").File("big.go"), F("symbol", "big.Mid").File("big.go").Line(100)}, repo_.root());
  const std::string sixty = FirstText(Show(R"({"name":"big.Mid","context_lines":60})"));
  EXPECT_THAT(sixty, HasSubstr("```go\n  85\u2502 // line 85\n"));
  EXPECT_THAT(sixty, HasSubstr(" 145\u2502 // line 145\n\n```\n"));
  EXPECT_EQ(FirstText(Show(R"({"name":"big.Mid"})")), sixty);
  EXPECT_EQ(FirstText(Show(R"({"name":"big.Mid","context_lines":0})")), sixty);
  EXPECT_EQ(FirstText(Show(R"({"name":"big.Mid","context_lines":-4})")), sixty);
  // Without a line: the first 45 lines.
  const std::string top = FirstText(Show(R"({"name":"big.Top"})"));
  EXPECT_THAT(top, HasSubstr("File: big.go  Line: 0\n\n```go\n   1\u2502 // line 1\n"));
  EXPECT_THAT(top, HasSubstr("  45\u2502 // line 45\n\n```\n"));
}

TEST_F(ShowSymbolTest, ShowsAtMostFiveMatches) {
  std::vector<Fact> facts;
  for (int i = 1; i <= 7; ++i) facts.push_back(F("symbol", fmt::format("pkg.Util{}", i)).File("svc/handler.go"));
  Serve(std::move(facts), repo_.root());
  // The lower-case name matches all seven symbols, as the search ignores case. One context line
  // keeps the sections short.
  const std::string text = FirstText(Show(R"({"name":"util","context_lines":1})"));
  for (int i = 1; i <= 5; ++i) EXPECT_THAT(text, HasSubstr(fmt::format("### pkg.Util{}\n", i)));
  EXPECT_THAT(text, Not(HasSubstr("pkg.Util6")));
  EXPECT_THAT(text, Not(HasSubstr("pkg.Util7")));
  // Rules stand between sections, not after the last, so five sections have four. The source shown
  // contains no such rule that could add to the count.
  size_t rules = 0;
  for (size_t at = text.find("\n---\n\n"); at != std::string::npos; at = text.find("\n---\n\n", at + 1)) ++rules;
  EXPECT_EQ(rules, 4u);
}

TEST_F(ShowSymbolTest, ReadsOnlyFilesInsideTheRepository) {
  TempRepo outside;
  outside.Write("secret.go", "package secret\n");
  // The first argument is the target and the second the link. The svc directory already exists
  // because SetUp wrote a file into it.
  fs::create_symlink(outside.root() + "/secret.go", repo_.root() + "/svc/escape.go");
  fs::create_symlink(repo_.root() + "/svc/handler.go", repo_.root() + "/svc/alias.go");
  // Relies on both temporary directories having the same parent, so that one step up from the
  // repository root and down again reaches the other file.
  const std::string climb = "../" + fs::path(outside.root()).filename().string() + "/secret.go";
  struct Case {
    std::string file, want;
  };
  // The paths leave the root in four ways: absolute, by climbing at once, by climbing after first
  // entering svc, and through a link whose own path looks local. The last needs links to be
  // resolved before the path is compared with the root. A directory and a missing file lie inside
  // and get their own messages.
  const std::vector<Case> cases = {
      {outside.root() + "/secret.go", "path leads outside the repository"},
      {climb, "path leads outside the repository"},
      {"svc/../" + climb, "path leads outside the repository"},
      {"svc/escape.go", "path leads outside the repository"},
      {"svc", "not a regular file"},
      {"svc/gone.go", "no such file or directory"},
      {"svc/alias.go", ""},  // a link that stays inside is read
  };
  for (const Case& c : cases) {
    Serve({F("symbol", "x.Sym").File(c.file).Line(1)}, repo_.root());
    const mcp::ToolResult r = Show(R"({"name":"x.Sym","context_lines":1})");
    // A source that cannot be read is not an error of the call: the answer still has its heading,
    // with the reason in place of the code.
    EXPECT_FALSE(r.is_error) << c.file;
    const std::string text = FirstText(r);
    if (c.want.empty()) {
      EXPECT_THAT(text, HasSubstr("```go\n   1\u2502 package svc\n")) << c.file;
    } else {
      EXPECT_THAT(text, HasSubstr("\n\n_Could not read source: ")) << c.file;
      EXPECT_THAT(text, HasSubstr(c.want + "_\n")) << c.file;
      EXPECT_THAT(text, Not(HasSubstr("package secret"))) << c.file;
    }
  }
}

TEST_F(ShowSymbolTest, UnreadableSourceLeavesTheOtherSections) {
  Serve({F("symbol", "svc.Gone").File("svc/gone.go").Line(3),
         F("symbol", "svc.Handler").File("svc/handler.go").Line(6)},
        repo_.root());
  const mcp::ToolResult r = Show(R"({"name":"svc.","context_lines":1})");
  EXPECT_FALSE(r.is_error);
  EXPECT_THAT(FirstText(r), StartsWith("### svc.Gone\nFile: svc/gone.go  Line: 3\n\n_Could not read source: "));
  EXPECT_THAT(FirstText(r), HasSubstr("_\n\n---\n\n### svc.Handler\nFile: svc/handler.go  Line: 6\n\n```go\n"
                                 "   6\u2502 type Handler struct {\n   7\u2502 \tname string\n\n```\n"));
}

TEST_F(ShowSymbolTest, UnionMembersAreReadFromTheirOwnRepository) {
  TempRepo web;
  web.Write("src/app.ts", "export function main() {}\n");
  // The snapshot path does not exist, so reading can succeed only through the label map. The first
  // path segment picks the repository and is removed: svc/svc/handler.go becomes svc/handler.go
  // below the root of svc, where the second svc is a real directory.
  Serve({F("symbol", "app.main").File("web/src/app.ts").Repo("web").Line(1).Prop("language", "typescript"),
         F("symbol", "svc.Handler").File("svc/svc/handler.go").Repo("svc").Line(6)},
        "/nonexistent", engine::RepoPathMap{{"web", web.root()}, {"svc", repo_.root()}});
  EXPECT_THAT(FirstText(Show(R"({"name":"app.main","context_lines":1})")),
              HasSubstr("```typescript\n   1\u2502 export function main() {}\n"));
  EXPECT_THAT(FirstText(Show(R"({"name":"svc.Handler","context_lines":1})")),
              HasSubstr("   6\u2502 type Handler struct {\n"));
}

}  // namespace
}  // namespace tarvo::server
