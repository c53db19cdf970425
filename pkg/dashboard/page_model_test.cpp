/*
 * Checks the page builder and its row helpers from the outside, through the values a built page
 * holds. A fixture feeds the builder a fake engine, a canned usage summary, a canned list of live
 * processes and a fixed clock, so ages and uptimes come out as exact strings. Tests fill those
 * inputs, construct the builder and read the page, or they change the inputs between calls to see
 * which source wins and what a cache still holds. The builder keeps references to the fixture's
 * members, so changed input reaches it without building it again. Cached views are told from
 * rebuilt ones by comparing shared pointers.
 */
#include "pkg/dashboard/page_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/json_writer.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/receipts.h"
#include "internal/facts/store.h"
#include "internal/history/write.h"
#include "internal/history/writer_test_support.h"
#include "pkg/status/tracker.h"

namespace tarvo::dashboard {
namespace {

using ::testing::ElementsAre;
using history::writertest::ScratchDir;
using std::chrono::hours;
using std::chrono::seconds;

// 2024-05-17T14:03:09Z
const PageClock::time_point kGenerated = PageClock::from_time_t(1715954589);

// Answers from public members that a test may change at any time. The page builder holds a
// reference to this object, so a new artifact or state is seen on the next call that asks for it.
class FakeEngine : public Engine {
 public:
  std::string active;
  engine::DashboardState state;
  // The transparent comparator std::less<> lets find take a string_view key directly, without
  // first building a std::string.
  std::map<std::string, std::string, std::less<>> artifacts;

  std::string ActiveRepo() const override { return active; }
  engine::DashboardState DashboardState() const override { return state; }
  // An unknown name is an error and not an empty string, which is how tests stand for an engine
  // that has no such artifact.
  base::Result<std::string> GetArtifact(std::string_view name) const override {
    auto it = artifacts.find(name);
    if (it == artifacts.end()) return base::Error("no artifact " + std::string(name));
    return it->second;
  }
  // Tests that put files on disk create this same ".tarvo" directory under the active repository,
  // so the two must stay in step.
  std::string OutputDir(std::string_view repo) const override { return std::string(repo) + "/.tarvo"; }
};

// Encodes with the receipt's own JSON writer, so the text that tests serve as an artifact or a
// file follows its field names without spelling them out. The writer appends into the local
// string.
std::string receiptJSON(const facts::Receipt& r) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, r);
  return out;
}

// Only the id varies. The generation time is the text form of kGenerated, which keeps it one hour
// and 125 seconds behind the fixture's clock.
facts::SnapshotMeta metaWithID(std::string id) {
  facts::SnapshotMeta m;
  m.snapshot_id = std::move(id);
  m.repo_path = "/src/shop";
  m.generated_at = "2024-05-17T14:03:09Z";
  m.tarvo_version = "0.4.29";
  return m;
}

// The imports are taken by value so that each target can be moved into its relation. Targets are
// plain module names, so an edge joins two facts when the name matches another fact's name, as
// "lib" does for "app".
facts::Fact moduleFact(std::string name, std::vector<std::string> imports) {
  facts::Fact f;
  f.kind = "module";
  f.name = std::move(name);
  for (std::string& t : imports) f.AddRelation("imports", std::move(t));
  return f;
}

// A page builder over a fake engine, with no machine-wide usage unless a
// test gives some, and a fixed clock.
class PageModelTest : public ::testing::Test {
 protected:
  // Each call replaces the builder, so its caches start empty and a reference returned earlier
  // dangles. A test that checks caching must therefore call this once and go on with that
  // reference or with model_. The lambdas capture the fixture and copy summary_ and live_ when
  // they are called, not here.
  PageModel& model(Options opts = {}) {
    PageSources sources;
    sources.server_summary = [this] { return summary_; };
    sources.live_instances = [this] { return live_; };
    // 3600 + 125 = 3725 seconds after kGenerated, which is the "1h 2m 5s" that the tests expect as
    // an uptime.
    sources.now = [] { return kGenerated + hours(1) + seconds(125); };
    model_ = std::make_unique<PageModel>(eng_, std::move(opts), 4242, front_door_, std::move(sources));
    return *model_;
  }

  // Nothing reads this user's home: the history root and the tracker's
  // files land here.
  ScratchDir home_{"dashboard_page_home"};
  // Must be declared after home_, because members are initialised in order and this one takes its
  // path.
  base::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  FakeEngine eng_;
  // The builder keeps a reference to this flag, so it has to outlive model_.
  std::atomic<bool> front_door_{false};
  status::ServerSummary summary_;
  std::vector<status::Instance> live_;
  // Declared last so that it is destroyed first, while the engine, the flag and the data it refers
  // to still exist.
  std::unique_ptr<PageModel> model_;
};

// The zone is pinned to UTC because the expected generation time is a formatted string that names
// its zone.
TEST(SummarizeSnapshot, ShortensTheIdAndCommitAndTellsTheAge) {
  base::ScopedEnv tz("TZ", "UTC");
  facts::Receipt r;
  r.repo_path = "/src/shop";
  // The "sha256:" prefix is dropped before cutting, so the short id is the first 12 digits and the
  // short commit the first 8.
  r.snapshot_id = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  r.generated_at = "2024-05-17T14:03:09Z";
  r.git = facts::GitInfo{"main", "sha256:89abcdef01234567", false, ""};
  const snapshotSummary s = summarizeSnapshot(r, kGenerated + hours(1) + seconds(125));
  EXPECT_EQ(s.RepoName, "shop");
  EXPECT_EQ(s.ShortID, "0123456789ab");
  EXPECT_EQ(s.ShortCommit, "89abcdef");
  EXPECT_EQ(s.Age, "1h 2m 5s ago");
  EXPECT_EQ(s.Generated, "2024-05-17 14:03:09 UTC");
  EXPECT_EQ(s.Status, "Snapshot ready");
  EXPECT_EQ(s.StatusClass, "on");

  struct Case {
    std::string id, want;
  };
  // The prefix is optional, and an id with fewer than 12 digits left is shown whole: "sha256:abc"
  // and "abc" both give "abc".
  for (const Case& c : {Case{"0123456789abcdef", "0123456789ab"}, Case{"sha256:abc", "abc"}, Case{"abc", "abc"}}) {
    r.snapshot_id = c.id;
    EXPECT_EQ(summarizeSnapshot(r, kGenerated).ShortID, c.want) << c.id;
  }
}

// "yesterday" does not parse as a time, so there is no age to compute and the raw text is shown in
// place of a formatted date.
TEST(SummarizeSnapshot, LocalChangesWarnAndParseErrorsWinOverThem) {
  facts::Receipt r;
  r.generated_at = "yesterday";
  r.git = facts::GitInfo{"main", "abc", true, ""};
  snapshotSummary s = summarizeSnapshot(r, kGenerated);
  EXPECT_EQ(s.Status, "Captured with local changes");
  EXPECT_EQ(s.StatusClass, "warn");
  EXPECT_EQ(s.Age, "");
  EXPECT_EQ(s.Generated, "yesterday");
  // The local-changes flag is still set on this receipt, so the new status shows precedence and
  // not just a different input.
  r.quality.parse_errors = 2;
  s = summarizeSnapshot(r, kGenerated);
  EXPECT_EQ(s.Status, "Analysis needs attention");
  EXPECT_EQ(s.StatusClass, "off");
}

// Usage was found but nothing is tracked or loaded here, so the machine-wide tables fill while the
// fields about this process stay at their defaults.
TEST_F(PageModelTest, WithoutTrackerSnapshotOrGraphEveryFieldIsEmptyButTheNotes) {
  summary_.found = true;
  summary_.repo_count = 3;
  summary_.total_counts = {{"explore", 4}, {"query_facts", 2}};
  summary_.total_tokens = {{"explore", 12000}};
  summary_.beyond_context = true;
  // The second value is the zone offset in seconds. The time is shown in that offset: 14:03:09 UTC
  // plus 3600 seconds reads 15:03:09, whatever the zone of the machine running the test.
  summary_.tracking_since = status::Timestamp{kGenerated, 3600};
  status::Instance other;
  other.pid = ::getpid();  // even our own process id is no "self" without a tracker
  other.binary = "tarvo";
  // Port 0 means the process has no dashboard, which leaves its URL empty.
  other.dashboard_port = 0;
  other.start_time = status::Timestamp{kGenerated, 0};
  summary_.instances = {other};

  const pageData p = model().buildPageForModule("");
  EXPECT_EQ(p.Title, "tarvo");
  EXPECT_EQ(p.Port, 4242);
  EXPECT_FALSE(p.Running);
  EXPECT_EQ(p.PID, 0);
  EXPECT_EQ(p.ReposTracked, 3);
  EXPECT_EQ(p.TrackingSince, "2024-05-17 15:03:09");
  ASSERT_EQ(p.Tools.size(), 2u);
  EXPECT_EQ(p.Tools[0].Name, "explore");
  EXPECT_EQ(p.Tools[0].Total, 4);
  // Without a tracker there are no session counts, so the tool keeps its row with a session count
  // of 0.
  EXPECT_EQ(p.Tools[0].Session, 0);
  EXPECT_EQ(p.ValueTotal.Label, "TOTAL");
  // 4 explore calls plus 2 query_facts calls.
  EXPECT_EQ(p.ValueTotal.Calls, 6);
  EXPECT_TRUE(p.BeyondContext);
  ASSERT_EQ(p.Instances.size(), 1u);
  EXPECT_FALSE(p.Instances[0].Self);
  EXPECT_EQ(p.Instances[0].URL, "");
  EXPECT_EQ(p.Instances[0].Uptime, "1h 2m 5s");

  EXPECT_FALSE(p.HasReceipt);
  EXPECT_EQ(p.ReceiptNote, "No snapshot loaded yet \u2014 run generate_snapshot to populate this.");
  EXPECT_FALSE(p.HasGraph);
  EXPECT_EQ(p.GraphNote, "No graph loaded in this server yet \u2014 run generate_snapshot to populate this.");
  EXPECT_EQ(p.ModuleGraph, nullptr);
  EXPECT_EQ(p.EdgeDiagram, nullptr);
  EXPECT_EQ(p.PackageMetrics, nullptr);
  EXPECT_FALSE(p.Changes.Available);
  EXPECT_TRUE(p.Insights.empty());
  EXPECT_EQ(p.StableURL, "");
}

// summary_.found stays false, so the rows must come from live_. The tool table has no totals to
// draw on and stays empty, even though the instance carries its own counts.
TEST_F(PageModelTest, InstancesComeFromTheRegistryWhenNoUsageWasRead) {
  status::Instance inst;
  inst.pid = 77;
  inst.binary = "tarvo dashboard";
  inst.dashboard_port = 51000;
  inst.front_door = true;
  // The row's call count is the sum over the tools: 2 + 1 = 3.
  inst.session_counts = {{"explore", 2}, {"impact", 1}};
  live_ = {inst};
  const pageData p = model().buildPageForModule("");
  ASSERT_EQ(p.Instances.size(), 1u);
  EXPECT_EQ(p.Instances[0].PID, 77);
  EXPECT_EQ(p.Instances[0].URL, "http://127.0.0.1:51000");
  EXPECT_TRUE(p.Instances[0].FrontDoor);
  EXPECT_EQ(p.Instances[0].Calls, 3);
  EXPECT_EQ(p.Instances[0].Uptime, "");  // no start time recorded
  EXPECT_TRUE(p.Tools.empty());
}

// The tracker supplies identity, process id and start time. The instance row becomes Self because
// its pid equals this process's, the same pid that marked nothing in the test without a tracker.
TEST_F(PageModelTest, WithATrackerThePageDescribesThisProcess) {
  status::Tracker tracker("/src/shop");
  tracker.SetIdentity(status::Identity{"/usr/bin/tarvo", "0.4.29", "/src/shop/skelda.yaml", "/src/shop", 0});
  tracker.SetStartTime(kGenerated);
  summary_.found = true;
  status::Instance mine;
  mine.pid = ::getpid();
  summary_.instances = {mine};
  Options opts;
  // The options keep a plain pointer, so pages must be built while the local tracker is alive.
  opts.Tracker = &tracker;
  opts.StablePort = 7171;
  front_door_ = true;
  const pageData p = model(opts).buildPageForModule("");
  EXPECT_TRUE(p.Running);
  EXPECT_EQ(p.PID, ::getpid());
  EXPECT_EQ(p.Binary, "/usr/bin/tarvo 0.4.29");
  EXPECT_EQ(p.ConfigPath, "/src/shop/skelda.yaml");
  EXPECT_EQ(p.WorkDir, "/src/shop");
  EXPECT_EQ(p.Uptime, "1h 2m 5s");
  EXPECT_FALSE(p.StartedAt.empty());
  EXPECT_TRUE(p.FrontDoor);
  // The stable address uses StablePort and not 4242, the port the builder was given.
  EXPECT_EQ(p.StableURL, "http://127.0.0.1:7171");
  ASSERT_EQ(p.Instances.size(), 1u);
  EXPECT_TRUE(p.Instances[0].Self);
  tracker.Close();
}

// One snapshot drives the whole page. The store gives two modules and two services with one
// dependency, the metadata gives the receipt, and the extractor versions v331 and v332 differ,
// which raises the notice.
TEST_F(PageModelTest, AServedSnapshotFillsTheReceiptTheViewsAndTheCounts) {
  auto store = std::make_shared<facts::Store>();
  facts::Fact api;
  api.kind = "service";
  api.name = "web";
  api.AddRelation("depends_on", "api");
  facts::Fact dep;
  dep.kind = "service";
  dep.name = "api";
  store->Add({moduleFact("app", {"lib"}), moduleFact("lib", {}), api, dep});
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta = metaWithID("sha256:feed");
  snap->meta.extractor_version = "v331";
  // The count and the sample are separate fields: the count turns the status to "off", while the
  // sample supplies the rows listed in ParseErrors.
  snap->meta.parse_errors = 1;
  snap->meta.parse_error_sample = {{"go", "a.go", "unexpected EOF"}};
  facts::Insight structural;
  structural.source = "cycles";
  structural.title = "Cyclic dependency detected (2 modules)";
  structural.confidence = 1;
  facts::Insight context = structural;
  context.title = "Context";
  // This copy keeps a confidence of 1, so counting it as informational shows that the flag
  // outranks the confidence.
  context.informational = true;
  facts::Insight candidate = structural;
  candidate.source = "hotspots";
  candidate.title = "Call-graph hotspot: a (fan-in 3, fan-out 1)";
  // A confidence below 1 makes this a candidate, where the first finding at 1 counts as
  // structural.
  candidate.confidence = 0.7;
  snap->insights = std::vector<facts::Insight>{structural, context, candidate};
  eng_.state = engine::DashboardState{store, snap, facts::GraphReceipt{}};

  Options opts;
  opts.CurrentExtractorVersion = "v332";
  const pageData p = model(opts).buildPageForModule("");
  ASSERT_TRUE(p.HasReceipt);
  EXPECT_EQ(p.Receipt->snapshot_id, "sha256:feed");
  EXPECT_EQ(p.Snapshot.ShortID, "feed");
  EXPECT_EQ(p.Snapshot.StatusClass, "off");
  EXPECT_EQ(p.Quality.Status, "Analysis needs attention");
  ASSERT_EQ(p.ParseErrors.size(), 1u);
  EXPECT_EQ(p.VersionNotice,
            "This snapshot uses a different extraction schema. Regenerate it before relying on comparisons or "
            "completeness.");
  EXPECT_TRUE(p.HasGraph);
  EXPECT_EQ(p.GraphNote, "");
  ASSERT_EQ(p.Services.size(), 2u);
  EXPECT_EQ(p.Services[0].Name, "api");
  // Services are sorted by name, so index 1 is "web", the one that depends on "api".
  EXPECT_EQ(p.Services[1].DependsOn, 1);
  ASSERT_EQ(p.CrossRepoEdges.size(), 1u);
  EXPECT_NE(p.EdgeDiagram, nullptr);
  ASSERT_NE(p.ModuleGraph, nullptr);
  EXPECT_EQ(p.ModuleGraph->Nodes.size(), 2u);
  EXPECT_EQ(p.Coverage.size(), 2u);
  EXPECT_EQ(p.InsightStructural, 1);
  EXPECT_EQ(p.InsightCandidate, 1);
  EXPECT_EQ(p.InsightInformational, 1);
  EXPECT_EQ(p.InsightTotal, 3);
  ASSERT_EQ(p.Insights.size(), 2u);
  EXPECT_EQ(p.Insights[0].Source, "cycles");

  // The store's views are kept for the snapshot id.
  const pageData again = model_->buildPageForModule("");
  // The second page came from model_ directly, since model() would have made a new builder with
  // empty caches. Equal pointers mean the views were reused and not merely rebuilt with the same
  // content.
  EXPECT_EQ(again.EdgeDiagram, p.EdgeDiagram);
  EXPECT_EQ(again.ModuleGraph, p.ModuleGraph);
}

// Sources are added from the lowest priority to the highest, and each receipt carries a distinct
// path or id that tells which source answered. The same builder is asked throughout, so receipts
// must be looked up anew on each call.
TEST_F(PageModelTest, TheReceiptComesFromTheMetadataElseTheArtifactElseTheOutputDirectory) {
  ScratchDir repo("dashboard_repo");
  eng_.active = repo.path();
  PageModel& m = model();
  EXPECT_FALSE(m.currentReceipt(nullptr).has_value());

  // On disk an empty snapshot id is accepted.
  facts::Receipt on_disk;
  on_disk.repo_path = "on-disk";
  std::filesystem::create_directories(repo / ".tarvo");
  ASSERT_TRUE(base::write_file_atomic(repo / ".tarvo/receipt.json", receiptJSON(on_disk), 0644).ok());
  ASSERT_TRUE(m.currentReceipt(nullptr).has_value());
  EXPECT_EQ(m.currentReceipt(nullptr)->repo_path, "on-disk");

  // An artifact must decode and carry an id, else the next source counts.
  eng_.artifacts["receipt.json"] = "{not json";
  EXPECT_EQ(m.currentReceipt(nullptr)->repo_path, "on-disk");
  facts::Receipt artifact;
  artifact.repo_path = "artifact";
  // This JSON decodes, but its snapshot id is empty, so the file on disk still wins. Only the id
  // set below makes the artifact count.
  eng_.artifacts["receipt.json"] = receiptJSON(artifact);
  EXPECT_EQ(m.currentReceipt(nullptr)->repo_path, "on-disk");
  artifact.snapshot_id = "sha256:1";
  eng_.artifacts["receipt.json"] = receiptJSON(artifact);
  EXPECT_EQ(m.currentReceipt(nullptr)->repo_path, "artifact");

  facts::Snapshot snap;
  snap.meta = metaWithID("sha256:2");
  EXPECT_EQ(m.currentReceipt(&snap)->snapshot_id, "sha256:2");
  // Metadata without an id is passed over as well, and the lookup falls through to the artifact
  // with "sha256:1".
  snap.meta.snapshot_id.clear();
  EXPECT_EQ(m.currentReceipt(&snap)->snapshot_id, "sha256:1");
}

TEST_F(PageModelTest, InsightsComeFromTheSnapshotElseTheArtifactElseTheOutputDirectory) {
  ScratchDir repo("dashboard_insights");
  eng_.active = repo.path();
  PageModel& m = model();
  // With no source at all the result is still a non-null pointer, to an empty list, so it can be
  // dereferenced unchecked.
  EXPECT_TRUE(m.currentInsights(nullptr)->empty());
  std::filesystem::create_directories(repo / ".tarvo");
  ASSERT_TRUE(base::write_file_atomic(repo / ".tarvo/insights.json", R"([{"title":"from disk","source":"cycles"}])", 0644).ok());
  EXPECT_EQ(m.currentInsights(nullptr)->at(0).title, "from disk");
  eng_.artifacts["insights.json"] = "[{broken";
  EXPECT_EQ(m.currentInsights(nullptr)->at(0).title, "from disk");
  eng_.artifacts["insights.json"] = R"([{"title":"artifact","source":"cycles"}])";
  EXPECT_EQ(m.currentInsights(nullptr)->at(0).title, "artifact");
  auto snap = std::make_shared<facts::Snapshot>();
  // An empty list set on the snapshot is an answer, not a missing source: the artifact still holds
  // one finding, yet the result is empty.
  snap->insights = std::vector<facts::Insight>{};
  EXPECT_TRUE(m.currentInsights(snap)->empty());
}

TEST_F(PageModelTest, TheModuleGraphIsKeptForOneSnapshotAndFocus) {
  facts::Store store;
  store.Add({moduleFact("a", {"b"}), moduleFact("b", {})});
  PageModel& m = model();
  // The returned pointers are held to the end of the test. A freed view's address could be used
  // again for a new one, which would make the inequality checks below unreliable.
  const auto first = m.readModuleGraph(&store, "sha256:1", "a");
  EXPECT_EQ(m.readModuleGraph(&store, "sha256:1", "a"), first);
  // One entry: alternating focus names rebuild every time.
  const auto other = m.readModuleGraph(&store, "sha256:1", "b");
  EXPECT_NE(other, first);
  EXPECT_NE(m.readModuleGraph(&store, "sha256:1", "a"), first);
  EXPECT_NE(m.readModuleGraph(&store, "sha256:1", "b"), other);
  // Without a snapshot id nothing is kept.
  const auto unkept = m.readModuleGraph(&store, "", "a");
  EXPECT_NE(m.readModuleGraph(&store, "", "a"), unkept);
}

// The summary is returned by value, so pointers cannot show caching. The test instead changes the
// history behind the builder and watches whether the answer follows.
TEST_F(PageModelTest, TheChangeSummaryIsKeptPerSnapshotId) {
  ScratchDir dir("dashboard_change_cache");
  Options opts;
  opts.HistoryDir = dir.path();
  PageModel& m = model(opts);
  const history::Entry e = history::writertest::entryFor(1, std::nullopt);
  // The history is still empty, so the answer is "not available", and that negative answer is
  // cached like any other.
  EXPECT_FALSE(m.readChangeSummary("/src/shop", e.ID).Available);
  ASSERT_TRUE(history::Append(dir.path(), e, {}, std::nullopt, 0).ok());
  EXPECT_FALSE(m.readChangeSummary("/src/shop", e.ID).Available) << "the first answer is kept";
  // Asking for a second id evicts the single entry. The next call for the first id therefore reads
  // the history again and finds the entry appended above.
  EXPECT_FALSE(m.readChangeSummary("/src/shop", history::writertest::snapshotID(2)).Available);
  EXPECT_TRUE(m.readChangeSummary("/src/shop", e.ID).Available);
}

TEST(PageRows, ToolsUniteBothMapsAndValuesEndWithTheTotal) {
  const status::ToolCounts totals = {{"explore", 5}, {"query_facts", 1}};
  const status::ToolCounts session = {{"explore", 2}, {"impact", 1}};
  std::vector<std::string> rows;
  for (const toolRow& r : toolRows(&totals, &session)) {
    rows.push_back(r.Name + " " + std::to_string(r.Session) + "/" + std::to_string(r.Total));
  }
  // "impact" occurs only in the session and "query_facts" only in the totals, and each still gets
  // a row with 0 on the other side.
  EXPECT_THAT(rows, ElementsAre("explore 2/5", "impact 1/0", "query_facts 0/1"));
  EXPECT_TRUE(toolRows(nullptr, nullptr).empty());

  // The total is 2,000,000 + 999 = 2,000,999, which rounds to "2.0M". Counts below a thousand are
  // printed in full.
  const valueRowsResult values = valueRows(totals, {{"explore", 2'000'000}, {"query_facts", 999}});
  ASSERT_EQ(values.Rows.size(), 2u);
  EXPECT_EQ(values.Rows[0].Label, "explore");
  EXPECT_EQ(values.Rows[0].TokensSaved, "2.0M");
  EXPECT_EQ(values.Rows[1].TokensSaved, "999");
  EXPECT_EQ(values.Total.Label, "TOTAL");
  EXPECT_EQ(values.Total.Calls, 6);
  EXPECT_EQ(values.Total.TokensSaved, "2.0M");
}

TEST(PageRows, ServicesSortByNameAndEdgesByConsumerThenProvider) {
  EXPECT_TRUE(graphDetails(nullptr).Services.empty());
  facts::Store store;
  auto svc = [](std::string name, std::vector<std::string> deps) {
    facts::Fact f;
    f.kind = "service";
    f.name = std::move(name);
    for (std::string& d : deps) f.AddRelation("depends_on", std::move(d));
    // Every service also gets a relation of another kind, so the counts below hold only if
    // "depends_on" alone is followed.
    f.AddRelation("calls", "not-a-dependency");
    return f;
  };
  // Both the facts and the dependencies of "web" are added out of order, so the expected order can
  // only come from sorting.
  store.Add({svc("web", {"billing", "api"}), svc("api", {}), svc("billing", {"api"})});
  const graphDetailsResult d = graphDetails(&store);
  std::vector<std::string> services, edges;
  for (const serviceRow& s : d.Services) services.push_back(s.Name + ":" + std::to_string(s.DependsOn));
  for (const edgeRow& e : d.CrossRepoEdges) edges.push_back(e.Consumer + ">" + e.Provider);
  EXPECT_THAT(services, ElementsAre("api:0", "billing:1", "web:2"));
  EXPECT_THAT(edges, ElementsAre("billing>api", "web>api", "web>billing"));
}

}  // namespace
}  // namespace tarvo::dashboard
