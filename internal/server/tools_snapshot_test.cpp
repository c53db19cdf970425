/*
 * Exercises the pieces of the snapshot answer that can run without indexing a repository: the
 * unresolved-import warning, the duration text and the server's summary paragraphs. Hand-built
 * snapshots carry the counts and file names the text depends on. Summary tests that depend on
 * loaded facts first publish a store through the fixture, then pass a snapshot to the server. Long
 * answers are compared with golden files, short ones with literal strings.
 */
#include "internal/server/tools_snapshot.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The golden file testdata/summaries/<name>.
void ExpectSummaryGolden(const std::string& name, const std::string& text) {
  testing::ExpectGolden("summaries/" + name, text);
}

// The file is left empty by callers for facts that belong to no file, such as services and
// dependencies.
facts::Fact FileFact(std::string kind, std::string name, std::string file) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  return f;
}

// A snapshot of label whose census counts outside imports, with facts in
// the given files.
std::shared_ptr<facts::Snapshot> CensusSnapshot(std::string label, int64_t fact_count, int64_t outside,
                                                std::map<std::string, int64_t> prefixes,
                                                std::vector<std::string> files) {
  // Only meta and facts are filled in, so artifacts, extractors and explainers keep their defaults
  // until a test sets them.
  auto s = std::make_shared<facts::Snapshot>();
  s->meta.repo_path = "/work/" + label;
  s->meta.repo_label = label;
  s->meta.fact_count = fact_count;
  s->meta.unseen.emplace();
  // The 400 calls sit beside the imports to show that they do not count: with 24 outside imports
  // the warning must stay away even though far more references lie outside.
  s->meta.unseen->outside_graph = {{"calls", 400}, {"imports", outside}};
  s->meta.unseen->outside_graph_prefixes = std::move(prefixes);
  std::vector<facts::Fact> facts;
  for (auto& file : files) facts.push_back(FileFact("module", file, std::move(file)));
  s->facts = facts::FactList(std::move(facts));
  return s;
}

// Starts from a snapshot that just qualifies and breaks one condition at a time, so a failing case
// names the rule that moved.
TEST(UnresolvedImportWarning, NeedsManyOutsideImportsMostlyUnderOneLocalPrefix) {
  // 13 of 25 is just over half, the smallest whole count that gives one prefix a majority of 25
  // imports.
  const std::map<std::string, int64_t> mostly_components = {{"components", 13}, {"lodash", 12}};
  const std::vector<std::string> local = {"web/src/main.ts", "web/components/Button.tsx"};
  struct Case {
    std::string name;
    std::shared_ptr<facts::Snapshot> snapshot;
    bool warns;
  };
  // The limits pinned here are at most 500 facts, with 0 not blocking the warning, and at least 25
  // outside imports. With 12 and 12 of 25 the top prefix falls short of half. In the tie of 13 and
  // 13, `alpha` is picked and is not local, so nothing is said although `zeta` is. A local prefix
  // must be a directory: `web/src/components.ts` does not make `components` one.
  const Case cases[] = {
      {"at the thresholds", CensusSnapshot("web", 500, 25, mostly_components, local), true},
      {"too many facts", CensusSnapshot("web", 501, 25, mostly_components, local), false},
      {"no fact count", CensusSnapshot("web", 0, 25, mostly_components, local), true},
      {"too few outside imports", CensusSnapshot("web", 10, 24, mostly_components, local), false},
      {"top prefix under half", CensusSnapshot("web", 100, 25, {{"components", 12}, {"lodash", 12}}, local), false},
      {"prefix not local", CensusSnapshot("web", 100, 25, mostly_components, {"web/src/components.ts"}), false},
      {"local without the label", CensusSnapshot("web", 100, 25, mostly_components, {"components/x.ts"}), true},
      {"equal counts: first prefix in byte order",
       CensusSnapshot("web", 100, 26, {{"zeta", 13}, {"alpha", 13}}, {"zeta/x.ts"}), false},
      {"empty prefix", CensusSnapshot("web", 100, 25, {{"", 20}}, local), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!UnresolvedImportWarning(c.snapshot.get()).empty(), c.warns) << c.name;
  }
  // The numbers in the text come from the census: 25 outside imports in total and 13 under the
  // leading prefix.
  EXPECT_EQ(UnresolvedImportWarning(cases[0].snapshot.get()),
            "**Graph coverage warning.** 25 import targets are outside the graph; 13 begin with "
            "`components/`, which also exists as a local source path. This usually means a TypeScript "
            "path alias was not resolved. Impact and dependency answers for that area may be incomplete.");

  // Both a missing snapshot and a snapshot without a census must give an empty string instead of
  // being dereferenced.
  EXPECT_EQ(UnresolvedImportWarning(nullptr), "");
  auto no_census = CensusSnapshot("web", 100, 25, mostly_components, local);
  no_census->meta.unseen.reset();
  EXPECT_EQ(UnresolvedImportWarning(no_census.get()), "");
}

TEST(CompactDuration, RoundedToTheMillisecond) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // Rounding goes to the nearest millisecond, with a half going up: 1,234,500 microseconds are
  // 1234.5 ms and become 1.235s, while 400 microseconds vanish into 0s. Trailing zeros of the
  // fraction are dropped, as in 2m3.5s, but a zero minute between hours and seconds stays, as in
  // 1h0m5s.
  const Case cases[] = {
      {std::chrono::nanoseconds(0), "0s"},
      {std::chrono::microseconds(400), "0s"},
      {std::chrono::microseconds(850'400), "850ms"},
      {milliseconds(1234), "1.234s"},
      {std::chrono::microseconds(1'234'500), "1.235s"},
      {seconds(2), "2s"},
      {milliseconds(123'500), "2m3.5s"},
      {seconds(3605), "1h0m5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompactDuration(c.d), c.want) << c.want;
}

class SummaryTest : public testing::ServerTest {
 protected:
  // Serves a store with the given facts.
  void ServeFacts(std::vector<facts::Fact> facts) {
    // The bundle holds a store and no snapshot, because the summary methods under test are handed
    // their snapshot as an argument.
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = std::make_shared<facts::Store>();
    bundle->store->Add(std::move(facts));
    eng_->PublishForTest(bundle);
  }

};

// The type property is what tells a link between repositories from an ordinary package dependency.
facts::Fact Dependency(std::string name, std::string type) {
  facts::Fact f = FileFact("dependency", std::move(name), "");
  f.SetProp("type", base::Value(base::Str(type)));
  return f;
}

TEST_F(SummaryTest, OneSnapshot) {
  // 30 outside imports with 20 under `components`, which is also a local directory, meet the
  // conditions of the coverage warning, so the golden text covers that too.
  auto snap = CensusSnapshot("web", 120, 30, {{"components", 20}}, {"web/components/Nav.tsx"});
  snap->meta.insight_count = 7;
  snap->meta.explainers = facts::StringList{"cycles", "layers"};
  snap->artifacts = std::vector<facts::Artifact>{{"a.md", "", "markdown"}, {"b.json", "", "json"}};
  ExpectSummaryGolden("single.md", s_->SnapshotSummaryOf(*snap, "Repository: /work/web", "1.5s",
                                                  {"python", "typescript"}));

  // A default snapshot has null lists and zero counts; they must print as [] and 0.
  auto plain = std::make_shared<facts::Snapshot>();
  EXPECT_EQ(s_->SnapshotSummaryOf(*plain, "Repository: /r", "0s", {}),
            "Snapshot generated successfully.\n\n- Repository: /r\n- Facts: 0\n- Insights: 0\n"
            "- Artifacts: 0\n- Duration: 0s\n- Extractors: []\n- Explainers: []\n\nFetch the computed "
            "findings with query_insights (e.g. query_insights(explainer='unused-routes') for HTTP "
            "routes no loaded client calls); use query_facts or explore to inspect the raw facts.");
}

TEST_F(SummaryTest, SetOfThreeWithEachCoverageWarningOnce) {
  IndexedSet set;
  set.paths = {"/work/api", "/work/web", "/work/cli"};
  // Each of the three snapshots qualifies for its own coverage warning: 30 of 40 imports under
  // `shared`, 45 of 50 under `components` and 60 of 60 under `lib`. The extractor lists overlap in
  // `typescript`, and only `cli` has an explainer, so the golden file shows how lists are
  // combined.
  auto api = CensusSnapshot("api", 100, 40, {{"shared", 30}}, {"api/shared/x.ts"});
  api->meta.extractors = facts::StringList{"typescript", "go"};
  auto web = CensusSnapshot("web", 100, 50, {{"components", 45}}, {"web/components/x.ts"});
  web->meta.extractors = facts::StringList{"typescript"};
  auto cli = CensusSnapshot("cli", 300, 60, {{"lib", 60}}, {"cli/lib/main.ts"});
  cli->meta.extractors = facts::StringList{"python"};
  cli->meta.explainers = facts::StringList{"cycles"};
  set.snapshots = {api, web, cli};
  set.elapsed = milliseconds(1234);
  ExpectSummaryGolden("set.md", s_->SetSummary(set));
}

TEST_F(SummaryTest, MultiRepoParagraphWithSeveralLabels) {
  std::vector<facts::Fact> facts = {FileFact("service", "api", ""), FileFact("service", "web", "")};
  // Three calls from web to api, one shared-code link and one npm package give the paragraph
  // different dependency types to tell apart.
  for (int i = 0; i < 3; ++i) facts.push_back(Dependency("web->api#" + std::to_string(i), "cross_repo"));
  facts.push_back(Dependency("api~web", "cross_repo_shared_code"));
  facts.push_back(Dependency("lodash", "npm"));
  ServeFacts(std::move(facts));
  auto snap = CensusSnapshot("web", 10, 0, {}, {});
  ExpectSummaryGolden("multi_repo_labels.md",
                      s_->MultiRepoSummary(*snap, " (folder of repositories)", {"api", "web"}));
}

TEST_F(SummaryTest, MultiRepoParagraphWithTheSnapshotsOwnLabel) {
  ServeFacts({FileFact("service", "api", "")});
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = "/work/my-api";  // no label: the directory's name
  ExpectSummaryGolden("multi_repo_own_label.md",
                      s_->MultiRepoSummary(*snap, " (auto-enabled: different repo detected)", {}));
  // One label is no list: the snapshot's own label is used.
  EXPECT_THAT(s_->MultiRepoSummary(*snap, "", {"other"}),
              ::testing::StartsWith("\n\n**Multi-repo mode active.** Repo label: \"my-api\"\n"));
}

}  // namespace
}  // namespace tarvo::server
