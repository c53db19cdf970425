/*
 * Checks the server as a client sees it, through the protocol, and by direct calls on its state.
 * The protocol tests write JSON-RPC lines into a string source, let the server run until that
 * input ends, and parse the first line it wrote. Tests that need facts copy the engine's current
 * bundle, put their own store and snapshot in the copy and publish it before calling a tool.
 */
#include "internal/server/server.h"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/io.h"
#include "internal/engine/engine.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(Server, AnnouncesItselfWithTheInstructions) {
  auto s = Server::New(nullptr, nullptr);
  const std::string in =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n";
  std::string out;
  base::StringSource src(in);
  base::StringSink sink(out);
  ASSERT_TRUE(s->MCP().Run(base::Context::background(), src, sink).ok());
  // Each answer is one line, so the text before the first line feed is the answer to initialize;
  // the tools/list answer after it is not examined.
  const auto nl = out.find('\n');
  const base::Value init = testing::ParseJson(out.substr(0, nl));
  EXPECT_EQ(testing::JsonText(init, "result", "serverInfo", "name"), "tarvo");
  EXPECT_EQ(testing::JsonText(init, "result", "serverInfo", "version"), "0.4.29");
  EXPECT_EQ(testing::JsonText(init, "result", "instructions"), std::string(kInstructions));
  // The line above compares the answer with the same constant, so it would pass for any wording;
  // these two pin how the text itself begins and ends.
  EXPECT_TRUE(kInstructions.starts_with("tarvo reports what a change did to a codebase's STRUCTURE:"));
  EXPECT_TRUE(kInstructions.ends_with("query_facts(kind=route, prop=unmatched_by_clients, prop_value=true)."));
}

class ServerCalls : public testing::ServerTest {
 protected:
  // The answer of one tools/call through the protocol: isError and text.
  std::pair<bool, std::string> call(std::string_view tool, std::string_view args) {
    // Both parts are pasted in unescaped, so args must already be a JSON object and tool a name
    // that needs no escaping. The line feed ends the message, and the end of the input then lets
    // Run return.
    const std::string in = std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                           std::string(tool) + R"(","arguments":)" + std::string(args) + "}}\n";
    std::string out;
    base::StringSource src(in);
    base::StringSink sink(out);
    EXPECT_TRUE(s_->MCP().Run(base::Context::background(), src, sink).ok());
    const base::Value answer = testing::ParseJson(out.substr(0, out.find('\n')));
    // A missing isError reads as a null Value, so an answer without the flag counts as a success.
    // So does a protocol-level error, whose text then comes back empty.
    const base::Value& flag = testing::JsonAt(answer, "result", "isError");
    return {flag.as_bool() != nullptr && *flag.as_bool(), testing::JsonText(answer, "result", "content", 0, "text")};
  }
};

// A value naming no kind, relation or explainer used to answer an empty
// result, as if nothing matched; an argument the tool does not take was
// passed over. Both fail the call, saying what the tool would take.
TEST_F(ServerCalls, UnknownValuesAndArgumentsFailTheCallNamingWhatIsAllowed) {
  facts::Fact a, b, ref;
  a.kind = "symbol";
  a.name = "a";
  a.file = "a.go";
  a.AddRelation("calls", "b");
  b.kind = "symbol";
  b.name = "b";
  b.file = "b.go";
  ref.kind = "file_ref";
  ref.name = "a.go";
  ref.file = "a.go";
  ref.AddRelation("handled_by", "b");
  auto store = std::make_shared<facts::Store>();
  store->Add({a, b, ref});
  store->BuildGraph();
  // Copying the current bundle keeps its other fields; the copy is finished before it is
  // published, since readers may load it from then on.
  auto bundle = std::make_shared<engine::SnapshotBundle>(*eng_->Current());
  bundle->store = store;
  bundle->snapshot = std::make_shared<facts::Snapshot>();
  eng_->PublishForTest(bundle);

  const std::string kinds = R"("dependency", "file_ref", "module", "route", "service", "storage", "symbol")";
  const std::string relations = R"("calls", "declares", "depends_on", "handled_by", "implements", "imports")";
  struct Case {
    std::string tool, args, error;
  };
  // Item numbers count from 0: in ["symbol","Routes"] the second entry is the wrong one and is
  // reported as item 1. set_baseline declares no arguments, so its bogus one is refused by name.
  const Case cases[] = {
      {"query_facts", R"({"kind":"modul"})",
       R"(invalid arguments: argument "kind": expected one of )" + kinds + R"(, got "modul")"},
      {"query_facts", R"({"kinds":["symbol","Routes"]})",
       R"(invalid arguments: argument "kinds": item 1: expected one of )" + kinds + R"(, got "Routes")"},
      {"query_facts", R"({"relation":"call"})",
       R"(invalid arguments: argument "relation": expected one of )" + relations + R"(, got "call")"},
      {"traverse", R"({"start":"a","relation_kinds":["callz"]})",
       R"(invalid arguments: argument "relation_kinds": item 0: expected one of )" + relations + R"(, got "callz")"},
      {"traverse", R"({"start":"a","node_kinds":["sym"]})",
       R"(invalid arguments: argument "node_kinds": item 0: expected one of )" + kinds + R"(, got "sym")"},
      {"find_path", R"({"from":"a","to":"b","relation_kinds":["calls","x"]})",
       R"(invalid arguments: argument "relation_kinds": item 1: expected one of )" + relations + R"(, got "x")"},
      {"query_insights", R"({"explainer":"cycle"})", R"(invalid arguments: argument "explainer": expected one of "cycles", )"},
      {"set_baseline", R"({"bogus":true})", R"(invalid arguments: unknown argument "bogus": the tool takes )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args);
    const auto [is_error, text] = call(c.tool, c.args);
    EXPECT_TRUE(is_error);
    // Only as much of the answer as the case spells out is compared, because the explainer and
    // set_baseline cases stop before the list of allowed names ends.
    EXPECT_EQ(text.substr(0, c.error.size()), c.error);
  }
  // A kind the snapshot holds is taken in any letter case.
  const auto [is_error, text] = call("query_facts", R"({"kind":"File_Ref","output_mode":"names"})");
  EXPECT_FALSE(is_error) << text;
  EXPECT_NE(text.find("a.go"), std::string::npos) << text;
  EXPECT_FALSE(call("traverse", R"({"start":"a","relation_kinds":["Handled_By","calls"]})").first);
}

// A number outside the range its description states used to answer as
// though a default had been sent; an answer repeated a long argument whole.
TEST_F(ServerCalls, NumbersOutOfRangeFailAndLongArgumentsComeBackCut) {
  facts::Fact a;
  a.kind = "symbol";
  a.name = "pkg.Alpha";
  a.file = "a.go";
  auto store = std::make_shared<facts::Store>();
  store->Add({a});
  store->BuildGraph();
  auto bundle = std::make_shared<engine::SnapshotBundle>(*eng_->Current());
  bundle->store = store;
  bundle->snapshot = std::make_shared<facts::Snapshot>();
  eng_->PublishForTest(bundle);

  struct Case {
    std::string tool, args, error;
  };
  // The offending number comes back as the server formats it, so 1e12 is expected as 1e+12. These
  // messages are complete, which is why the loop compares whole texts.
  const Case cases[] = {
      {"impact_analysis", R"({"target":"pkg.Alpha","max_depth":-5})",
       R"(invalid arguments: argument "max_depth": -5 is outside its range 1-10)"},
      {"query_facts", R"({"limit":-1})", R"(invalid arguments: argument "limit": -1 is outside its range 1-500)"},
      {"query_insights", R"({"min_confidence":1e12})",
       R"(invalid arguments: argument "min_confidence": 1e+12 is outside its range 0-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args);
    const auto [is_error, text] = call(c.tool, c.args);
    EXPECT_TRUE(is_error);
    EXPECT_EQ(text, c.error);
  }
  EXPECT_FALSE(call("impact_analysis", R"({"target":"pkg.Alpha","max_depth":10})").first);

  const std::string name(200000, 'q');
  const auto [is_error, text] = call("show_symbol", R"({"name":")" + name + R"("})");
  EXPECT_TRUE(is_error);
  // The echoed name is cut to kEchoedArgumentLimit bytes, while the closing sentence spells the
  // limit out as 200, so the two have to change together.
  EXPECT_EQ(text, "No symbols matching \"" + name.substr(0, mcp::kEchoedArgumentLimit) +
                      "\u2026\"\n\n(The argument \"name\" is 200000 bytes long; it is shown cut to its first 200 "
                      "bytes.)");
  // A name of ordinary length comes back whole, with no notice.
  EXPECT_EQ(call("show_symbol", R"({"name":"Omega"})").second, "No symbols matching \"Omega\"");
}

TEST(Server, RunServesStdioWithTheUpdateRefreshBesideIt) {
  auto s = Server::New(nullptr, nullptr);
  // Set on the server's refresh thread, hence atomic. seen is a plain object and may be read here
  // only after the server has been destroyed, which waits for that thread.
  std::atomic<bool> refreshed{false};
  base::Context seen;
  s->SetUpdateCheck([&](const base::Context& ctx) {
    seen = ctx;
    refreshed = true;
  }, nullptr);
  base::Context ctx = base::Context::background().child();
  // Cancelled before Run starts, so that Run gives up with Cancelled and does not wait on the
  // test's real standard input.
  ctx.cancel();
  ::testing::internal::CaptureStderr();
  const auto st = s->Run(ctx);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[server] starting MCP server on stdio transport\n"));
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(base::ErrorKind::Cancelled));
  s.reset();  // waits for the refresh task
  EXPECT_TRUE(refreshed);
  EXPECT_TRUE(seen.cancelled());  // it was given Run's context
}

TEST(Corpus, SeedingKeepsPositiveEntriesAndNeverEmptiesTheEstimate) {
  auto s = Server::New(nullptr, nullptr);
  EXPECT_EQ(s->Corpus(), nullptr);
  EXPECT_EQ(s->LoadedCorpusTokens(), 0);

  s->SeedCorpus({});
  EXPECT_EQ(s->Corpus(), nullptr);
  s->SeedCorpus({{"/a", 0}, {"/b", -3}});
  EXPECT_EQ(s->Corpus(), nullptr);  // nothing above zero: left as it was

  s->SeedCorpus({{"/a", 100}, {"/b", 0}, {"", 7}});
  ASSERT_NE(s->Corpus(), nullptr);
  EXPECT_THAT(*s->Corpus(), ElementsAre(Pair("", 7), Pair("/a", 100)));
  EXPECT_EQ(s->LoadedCorpusTokens(), 100);  // the empty key is not counted

  // Held to compare pointers: equality after the next call means the very same map object is still
  // published, not merely an equal one.
  const auto before = s->Corpus();
  s->SeedCorpus({{"/z", 0}});
  EXPECT_EQ(s->Corpus(), before);  // an all-zero map leaves the estimate untouched
  s->SeedCorpus({{"/c", 5}});
  EXPECT_THAT(*s->Corpus(), ElementsAre(Pair("/c", 5)));  // replaced, not merged
  EXPECT_THAT(*before, ElementsAre(Pair("", 7), Pair("/a", 100)));  // readers keep their copy

  // Unlike seeding, this changes one entry and keeps the others: /c goes from 5 to 6 and /d is
  // added, so the total is 26. The generation lock its contract asks for is left out, as no other
  // thread uses this server.
  s->RememberCorpus("/d", 20);
  s->RememberCorpus("/c", 6);
  EXPECT_THAT(*s->Corpus(), UnorderedElementsAre(Pair("/c", 6), Pair("/d", 20)));
  EXPECT_EQ(s->LoadedCorpusTokens(), 26);

  s->ResetCorpus();
  EXPECT_EQ(s->Corpus(), nullptr);
  s->RememberCorpus("/e", 1);  // from nothing
  EXPECT_EQ(s->LoadedCorpusTokens(), 1);
}

TEST(Server, ActiveRepoIsTheServedSnapshotsElseTheConfiguredOne) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  auto made = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
  ASSERT_TRUE(made.ok());
  std::shared_ptr<engine::Engine> eng = std::move(*made);
  cfg->repo = "some/where";
  auto s = Server::New(eng, cfg);
  EXPECT_EQ(s->ActiveRepo(), "some/where");

  auto snap = std::make_shared<facts::Snapshot>();
  auto bundle = std::make_shared<engine::SnapshotBundle>(*eng->Current());
  bundle->snapshot = snap;
  eng->PublishForTest(bundle);
  EXPECT_EQ(s->ActiveRepo(), "some/where");  // a snapshot without a path

  // The published bundle shares this snapshot object, so the path set now shows in the next
  // ActiveRepo call without another publication.
  snap->meta.repo_path = "/abs/served";
  EXPECT_EQ(s->ActiveRepo(), "/abs/served");
  EXPECT_EQ(Server::New(nullptr, nullptr)->ActiveRepo(), "");
}

}  // namespace
}  // namespace tarvo::server
