#include "internal/server/server.h"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/io.h"
#include "internal/engine/engine.h"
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
  const auto nl = out.find('\n');
  const base::Value init = testing::ParseJson(out.substr(0, nl));
  EXPECT_EQ(testing::JsonText(init, "result", "serverInfo", "name"), "tarvo");
  EXPECT_EQ(testing::JsonText(init, "result", "serverInfo", "version"), "0.4.29");
  EXPECT_EQ(testing::JsonText(init, "result", "instructions"), std::string(kInstructions));
  EXPECT_TRUE(kInstructions.starts_with("tarvo reports what a change did to a codebase's STRUCTURE:"));
  EXPECT_TRUE(kInstructions.ends_with("query_facts(kind=route, prop=unmatched_by_clients, prop_value=true)."));
}

TEST(Server, RunServesStdioWithTheUpdateRefreshBesideIt) {
  auto s = Server::New(nullptr, nullptr);
  std::atomic<bool> refreshed{false};
  base::Context seen;
  s->SetUpdateCheck([&](const base::Context& ctx) {
    seen = ctx;
    refreshed = true;
  }, nullptr);
  base::Context ctx = base::Context::background().child();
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

  const auto before = s->Corpus();
  s->SeedCorpus({{"/z", 0}});
  EXPECT_EQ(s->Corpus(), before);  // an all-zero map leaves the estimate untouched
  s->SeedCorpus({{"/c", 5}});
  EXPECT_THAT(*s->Corpus(), ElementsAre(Pair("/c", 5)));  // replaced, not merged
  EXPECT_THAT(*before, ElementsAre(Pair("", 7), Pair("/a", 100)));  // readers keep their copy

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

  snap->meta.repo_path = "/abs/served";
  EXPECT_EQ(s->ActiveRepo(), "/abs/served");
  EXPECT_EQ(Server::New(nullptr, nullptr)->ActiveRepo(), "");
}

}  // namespace
}  // namespace tarvo::server
