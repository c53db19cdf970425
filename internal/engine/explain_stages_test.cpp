/*
 * Drives the engine's late stages with fake plug-ins and checks what comes out: insights, plug-in
 * names, log lines, evidence positions and artifacts. A test builds an engine whose config selects
 * plug-ins by name, registers fakes under those names, then calls one stage directly, without a
 * full run. Claims about concurrency rest on a rendezvous: two tasks must both be inside their
 * hooks before either goes on, so stages run in sequence show up as a timeout rather than as a
 * timing difference. The position tests need no engine, since that step works on a list of
 * insights and a store alone.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using testing::FakeAnnotator;
using testing::FakeExplainer;
using testing::FakePlainTrailAnnotator;
using testing::FakeTrailAnnotator;
using testing::FakeRenderer;
using testing::FakeWalkAwareExplainer;
using testing::MakeFact;

// The two lists select plug-ins, they do not register them: a test still has to register its
// fakes, and a fake whose name is absent from the list is skipped. Renderers default to an empty
// list so that explainer tests need not mention them.
std::unique_ptr<Engine> EngineWithExplainers(std::vector<std::string> explainers,
                                             std::vector<std::string> renderers = {}) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->explainers = std::move(explainers);
  cfg->renderers = std::move(renderers);
  auto engine = Engine::New(cfg);
  EXPECT_TRUE(engine.ok());
  return std::move(*engine);
}

// A preset source lets a test show that the stage overwrites whatever the explainer put there.
facts::Insight Titled(std::string title, std::string source = "") {
  facts::Insight i;
  i.title = std::move(title);
  i.source = std::move(source);
  return i;
}

// Folds title and source into one string, such as "a1@alpha", so a single ElementsAre checks the
// order, the titles and the stamped sources together.
std::vector<std::string> Titles(const std::vector<facts::Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& i : insights) out.push_back(i.title + "@" + i.source);
  return out;
}

// The stage walks the registered explainers and asks the config just whether a name is enabled.
// With alpha, gamma and beta registered, that gives alpha then beta, one call apiece, although the
// list names beta first and twice.
TEST(ExplainerStage, RegistrationOrderDecidesAndSourcesAreStamped) {
  // The list's order, its repeats and its unknown names change nothing.
  auto engine = EngineWithExplainers({"beta", "alpha", "nobody", "beta"});
  auto alpha = std::make_shared<FakeExplainer>("alpha", std::vector{Titled("a1", "someone-else"), Titled("a2")});
  auto unlisted = std::make_shared<FakeExplainer>("gamma", std::vector{Titled("g")});
  auto beta = std::make_shared<FakeExplainer>("beta");
  engine->RegisterExplainer(alpha);
  engine->RegisterExplainer(unlisted);
  engine->RegisterExplainer(beta);

  ::testing::internal::CaptureStderr();
  // No annotator is registered, so RunAnnotators finds nothing to run and calls the work meant to
  // go beside it directly; the explainers still run by that path.
  auto [insights, names] = engine->RunExplainers({}, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(Titles(insights), ElementsAre("a1@alpha", "a2@alpha"));
  // An empty result is still a success, so beta is listed although it adds no insight.
  EXPECT_THAT(names, ElementsAre("alpha", "beta"));
  EXPECT_EQ(unlisted->calls, 0);
  EXPECT_EQ(beta->calls, 1);
  EXPECT_THAT(log, HasSubstr("[engine] running explainer: alpha\n"));
  EXPECT_THAT(log, HasSubstr("[engine] explainer alpha: produced 2 insights\n"));
  EXPECT_THAT(log, HasSubstr("[engine] explainer beta: produced 0 insights\n"));
  // A plug-in that is not selected is dropped before the first log call, so its name must not
  // appear at all.
  EXPECT_THAT(log, Not(HasSubstr("gamma")));
}

// An error result is logged and passed over before the name is recorded, so "bad" is missing from
// both returned lists while "good" is unaffected.
TEST(ExplainerStage, AFailingExplainerAddsNothingAndTheNextRuns) {
  auto engine = EngineWithExplainers({"bad", "good"});
  auto bad = std::make_shared<FakeExplainer>("bad", std::vector{Titled("lost")});
  bad->error = base::Error("no graph");
  engine->RegisterExplainer(bad);
  engine->RegisterExplainer(std::make_shared<FakeExplainer>("good", std::vector{Titled("kept")}));

  ::testing::internal::CaptureStderr();
  auto [insights, names] = engine->RunExplainers({}, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(Titles(insights), ElementsAre("kept@good"));
  EXPECT_THAT(names, ElementsAre("good"));
  EXPECT_THAT(log, HasSubstr("[engine] explainer bad error: no graph\n"));
}

TEST(ExplainerStage, AnnotatorsAllRunFirstAndWalkAwareExplainersGetTheWalkedNames) {
  auto engine = EngineWithExplainers({"one", "two", "walker"});
  auto trace = std::make_shared<std::vector<std::string>>();
  auto one = std::make_shared<FakeAnnotator>("one", trace);
  // An Annotate error is logged and goes no further: the same plug-in's own Explain still runs
  // later, which is why "one" stays among the names.
  one->annotate_error = base::Error("stale index");
  auto walker = std::make_shared<FakeWalkAwareExplainer>("walker");
  engine->RegisterExplainer(one);
  engine->RegisterExplainer(std::make_shared<FakeAnnotator>("two", trace));
  engine->RegisterExplainer(std::make_shared<FakeAnnotator>("off", trace));  // not selected
  engine->RegisterExplainer(walker);

  ::testing::internal::CaptureStderr();
  auto [insights, names] = engine->RunExplainers({}, {"a.go", "README.md"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Plain annotators run in their turn; the explainers after them, at once.
  ASSERT_EQ(trace->size(), 4u);
  // The trace holds two phases. Its first two entries come from the annotators' turns and have a
  // fixed order; the last two come from explainers started together, so either may be first.
  EXPECT_THAT(std::vector(trace->begin(), trace->begin() + 2), ElementsAre("annotate:one", "annotate:two"));
  EXPECT_THAT(std::vector(trace->begin() + 2, trace->end()), UnorderedElementsAre("explain:one", "explain:two"));
  EXPECT_THAT(names, ElementsAre("one", "two", "walker"));  // an annotator's error does not unlist it
  EXPECT_THAT(walker->walked_seen, ElementsAre("a.go", "README.md"));
  // The stage picks ExplainFiles over Explain for a walk-aware explainer and calls one of them,
  // not both; a zero here shows the plain entry point was left alone.
  EXPECT_EQ(walker->explain_calls, 0);
  EXPECT_THAT(Titles(insights), ElementsAre("walked 2@walker"));
  EXPECT_THAT(log, HasSubstr("[engine] running annotator: one\n"));
  EXPECT_THAT(log, HasSubstr("[engine] annotator one error: stale index\n"));
  EXPECT_THAT(log, Not(HasSubstr("off")));
}

// Makes the first two tasks to call it meet before either goes on: a
// guard against a hang, not a measure, records whether they never did.
struct Meeting {
  // Guards both fields below while tasks run. The tests read stuck after the stage has returned,
  // when no task is left to write it.
  std::mutex mu;
  std::condition_variable cv;
  // Not reset, so a Meeting serves one pair: a third caller would find the count already reached
  // and pass straight through.
  int arrived = 0;
  bool stuck = false;
  // The first caller waits, which releases the lock and lets the second in; the second raises the
  // count to 2, wakes the first and finds its own condition already true.
  void Arrive() {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // With a single worker the tasks run in turn, so the first would sit out the whole timeout for
    // a partner that cannot start.
    if (parallel::Parallelism() < 2) return;
    // The predicate form returns false just when the time is up and the count is still below 2, so
    // an early or spurious wake-up does not count as stuck.
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= 2; })) stuck = true;
  }
};

// Staged annotators between two plain ones analyse the same store at once
// and edit it in registration order; a plain one sees every edit before it
// and its edit is seen by every analysis after it. A failing analysis
// edits nothing and is logged in its turn.
TEST(AnnotatorStage, StagedAnnotatorsAnalyseAtOnceAndEditInTheirOrder) {
  // The registration order splits into three turns: s1, s2 and bad as one group, plain alone, then
  // s3 as a group of one.
  auto engine = EngineWithExplainers({"s1", "s2", "bad", "plain", "s3"});
  engine->WorkingStore()->Add({MakeFact("module", "m", "m.go"), MakeFact("symbol", "f", "m.go")});
  Meeting meeting;
  auto s1 = std::make_shared<FakeTrailAnnotator>("s1");
  auto s2 = std::make_shared<FakeTrailAnnotator>("s2");
  auto bad = std::make_shared<FakeTrailAnnotator>("bad");
  auto plain = std::make_shared<FakePlainTrailAnnotator>("plain");
  auto s3 = std::make_shared<FakeTrailAnnotator>("s3");
  // The two that meet must belong to the same group. Pairing s1 with s3 would time out, because
  // s3's analysis starts after the first group's edits and the plain annotator.
  s1->before_prepare = [&] { meeting.Arrive(); };
  s2->before_prepare = [&] { meeting.Arrive(); };
  bad->error = base::Error("no index");
  // The fakes have different types, so each pointer is converted to the shared base to fit one
  // initializer list.
  for (const auto& a : {std::shared_ptr<plugin::Explainer>(s1), std::shared_ptr<plugin::Explainer>(s2),
                        std::shared_ptr<plugin::Explainer>(bad), std::shared_ptr<plugin::Explainer>(plain),
                        std::shared_ptr<plugin::Explainer>(s3)}) {
    engine->RegisterExplainer(a);
  }

  ::testing::internal::CaptureStderr();
  engine->RunAnnotators({}, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(meeting.stuck) << "the staged analyses ran one after another";
  // Both see an empty trail because a group's edits start after its last analysis has ended; s2
  // does not see s1's edit although it is registered later.
  EXPECT_EQ(s1->seen, "");
  EXPECT_EQ(s2->seen, "");
  EXPECT_EQ(plain->seen, "s1,s2");
  EXPECT_EQ(s3->seen, "s1,s2,plain");
  for (const facts::Fact& f : engine->WorkingStore()->All()) {
    EXPECT_EQ(f.PropString("trail").view(), "s1,s2,plain,s3") << f.name.view();
  }
  EXPECT_THAT(log, HasSubstr("[engine] annotator bad error: no index\n"));
  // A group's "running" lines are logged in order before its analyses start, so their positions in
  // the log are fixed even though the analyses overlap.
  const size_t running_bad = log.find("[engine] running annotator: bad\n");
  EXPECT_LT(log.find("[engine] running annotator: s1\n"), running_bad);
  EXPECT_LT(running_bad, log.find("[engine] running annotator: plain\n"));
}

// Explainers run at once: the first waits for the last, and the insights
// still come in registration order.
TEST(ExplainerStage, ExplainersRunAtOnceAndTheirInsightsKeepRegistrationOrder) {
  auto engine = EngineWithExplainers({"first", "middle", "last"});
  Meeting meeting;
  auto first = std::make_shared<FakeExplainer>("first", std::vector{Titled("f")});
  auto last = std::make_shared<FakeExplainer>("last", std::vector{Titled("l1"), Titled("l2")});
  // "first" cannot finish before "last" has begun, yet its insight comes first: a result goes into
  // its explainer's own slot, and the slots are read in registration order afterwards.
  first->before_explain = [&] { meeting.Arrive(); };
  last->before_explain = [&] { meeting.Arrive(); };
  engine->RegisterExplainer(first);
  engine->RegisterExplainer(std::make_shared<FakeExplainer>("middle", std::vector{Titled("m")}));
  engine->RegisterExplainer(last);

  auto [insights, names] = engine->RunExplainers({}, {});
  EXPECT_FALSE(meeting.stuck) << "the explainers ran one after another";
  EXPECT_THAT(Titles(insights), ElementsAre("f@first", "m@middle", "l1@last", "l2@last"));
  EXPECT_THAT(names, ElementsAre("first", "middle", "last"));
}

// An explainer that reads the annotators' props.
struct ReadingExplainer : FakeExplainer, plugin::ReadsAnnotations {
  using FakeExplainer::FakeExplainer;
};

// An annotator whose own Explain reads only what linking left.
struct LinkedTrailAnnotator : FakeTrailAnnotator, plugin::ExplainsLinkedStore {
  using FakeTrailAnnotator::FakeTrailAnnotator;
  // Replaces the fake's Explain so that a test can look at the store at the moment this runs. The
  // ExplainsLinkedStore base is what moves it to the early turn; as an annotator without it, it
  // would wait for the edits.
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store&) override {
    if (before_explain) before_explain();
    return plugin::InsightList{Titled("k")};
  }
  // Called from within Explain, possibly on a worker thread; left empty, it is skipped.
  std::function<void()> before_explain;
};

// An explainer that is no annotator, and an annotator's own that reads only
// the linked store, work on the store as linked, at the same time as the
// annotators' analyses and the graph's build (one that asks for the graph
// gets it built); one that reads annotations, and any other annotator's
// own, see every edit. The insights keep registration order.
TEST(ExplainerStage, ExplainersOfTheLinkedStoreRunBesideTheAnnotatorsAndTheGraph) {
  // The early turn holds plain, linked and grapher; the late one holds staged and reader. Both
  // annotators are staged, so their analyses form one group, and the early explainers and the
  // graph's build run as a further task beside it.
  auto engine = EngineWithExplainers({"staged", "plain", "reader", "linked", "grapher"});
  engine->WorkingStore()->Add({MakeFact("symbol", "f", "m.go")});
  // The first pairs staged's analysis with plain, the second pairs plain with the build. Plain
  // waits on them one after the other while its partners wait on one each, so no circle of waiting
  // can form.
  Meeting meeting, with_graph;
  std::vector<std::string> order;
  // Notes arrive from explainers running at the same time, so the vector needs a lock.
  std::mutex order_mu;
  const auto note = [&](std::string what) {
    std::lock_guard lock(order_mu);
    order.push_back(std::move(what));
  };
  // Reading the property without a lock is fine in the early turn, because the edits wait until
  // the work beside the analyses has ended.
  const auto trail = [&] { return std::string(engine->WorkingStore()->All()[0].PropString("trail").view()); };
  auto staged = std::make_shared<FakeTrailAnnotator>("staged");
  auto plain = std::make_shared<FakeExplainer>("plain", std::vector{Titled("p")});
  auto reader = std::make_shared<ReadingExplainer>("reader", std::vector{Titled("r")});
  staged->before_prepare = [&] { meeting.Arrive(); };
  plain->before_explain = [&] {
    note("plain saw '" + trail() + "'");
    meeting.Arrive();
    with_graph.Arrive();
  };
  auto grapher = std::make_shared<FakeExplainer>("grapher", std::vector{Titled("g")});
  grapher->before_explain = [&] {
    // The graph's promise is made before either the build or the early explainers start, so asking
    // too soon means waiting for the build, not getting null.
    note(engine->WorkingStore()->GetGraph() ? "grapher had the graph" : "grapher had none");
  };
  reader->before_explain = [&] { note("reader saw '" + trail() + "'"); };
  auto linked = std::make_shared<LinkedTrailAnnotator>("linked");
  linked->before_explain = [&] { note("linked saw '" + trail() + "'"); };
  engine->RegisterExplainer(staged);
  engine->RegisterExplainer(plain);
  engine->RegisterExplainer(reader);
  engine->RegisterExplainer(linked);
  engine->RegisterExplainer(grapher);

  // Arriving before BuildGraph proves that plain is running while the build is still open.
  auto [insights, names] = engine->RunExplainers({}, {}, nullptr, [&] {
    with_graph.Arrive();
    engine->WorkingStore()->BuildGraph();
  });
  EXPECT_FALSE(meeting.stuck) << "the explainer waited for the annotator's analysis";
  EXPECT_FALSE(with_graph.stuck) << "the explainer waited for the graph's build";
  ASSERT_EQ(order.size(), 4u);
  EXPECT_THAT(std::vector(order.begin(), order.begin() + 3),
              UnorderedElementsAre("plain saw ''", "linked saw ''", "grapher had the graph"));
  // Reader is the one late explainer that takes a note, so its entry is last, and it sees both
  // edits in registration order.
  EXPECT_EQ(order[3], "reader saw 'staged,linked'");
  EXPECT_EQ(trail(), "staged,linked");
  EXPECT_THAT(Titles(insights), ElementsAre("p@plain", "r@reader", "k@linked", "g@grapher"));
  EXPECT_THAT(names, ElementsAre("staged", "plain", "reader", "linked", "grapher"));
}

// The four numbers come in the same order as Pos returns them, so a fact and its expected position
// read alike.
facts::Fact Positioned(std::string_view file, std::string_view name, int32_t line, int32_t end_line,
                       int32_t column, int32_t end_column) {
  facts::Fact f = MakeFact("symbol", name, file, line);
  f.end_line = end_line;
  f.column = column;
  f.end_column = end_column;
  return f;
}

facts::Evidence Ev(std::string_view file, std::string_view symbol, int32_t line = 0, int32_t end_line = 0) {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.line = line;
  e.end_line = end_line;
  return e;
}

std::vector<int32_t> Pos(const facts::Evidence& e) { return {e.line, e.end_line, e.column, e.end_column}; }

// For Run in a.go the lines are 12, 5 and 5: 5 replaces 12, and the second 5 loses because the
// comparison is strict. The whole span comes from the winning fact, so the result is 5, 9, 3, 4
// and not a mix.
TEST(InsightPositions, EvidenceTakesTheEarliestLineOfItsFileAndSymbol) {
  facts::Store store;
  store.Add({Positioned("a.go", "Run", 12, 20, 1, 2), Positioned("a.go", "Run", 5, 9, 3, 4),
             Positioned("a.go", "Run", 5, 50, 7, 8),  // same line, later in the store: loses
             Positioned("b.go", "Same", 7, 8, 1, 1), Positioned("b.go", "Same", 7, 99, 9, 9),
             Positioned("", "Loose", 3, 4, 5, 6), Positioned("c.go", "Loose", 30, 31, 1, 1),
             Positioned("d.go", "NoLine", 0, 0, 0, 0), Positioned("e.go", "", 4, 4, 4, 4)});
  facts::Insight insight;
  insight.evidence = std::vector<facts::Evidence>{
      Ev("a.go", "Run"),         Ev("b.go", "Same"),   Ev("", "Loose"),    Ev("c.go", "Loose"),
      Ev("a.go", "Run", 40, 0),  Ev("a.go", ""),       Ev("d.go", "NoLine"), Ev("x.go", "Run"),
      Ev("e.go", "")};
  facts::Insight without;  // no evidence at all
  std::vector<facts::Insight> insights = {insight, without};

  Engine::PositionInsights(insights, store);
  const auto& ev = *insights[0].evidence;
  EXPECT_EQ(Pos(ev[0]), (std::vector<int32_t>{5, 9, 3, 4}));
  EXPECT_EQ(Pos(ev[1]), (std::vector<int32_t>{7, 8, 1, 1}));
  EXPECT_EQ(Pos(ev[2]), (std::vector<int32_t>{3, 4, 5, 6}));  // empty file matches empty file only
  EXPECT_EQ(Pos(ev[3]), (std::vector<int32_t>{30, 31, 1, 1}));
  EXPECT_EQ(Pos(ev[4]), (std::vector<int32_t>{40, 0, 0, 0}));  // has a line: kept as it is
  for (size_t i = 5; i < ev.size(); ++i) EXPECT_EQ(Pos(ev[i]), (std::vector<int32_t>{0, 0, 0, 0})) << i;
  EXPECT_FALSE(insights[1].evidence.has_value());
}

// The facts are looked through in runs at once: the earliest line still
// wins over the whole store, and of equal lines the first in store order.
TEST(InsightPositions, TheEarliestLineWinsAcrossRunsOfFacts) {
  std::vector<facts::Fact> all;
  // The vector's size goes into the name, so the filler facts differ from one another and match no
  // evidence.
  const auto filler = [&all](int n) {
    for (int i = 0; i < n; ++i) all.push_back(Positioned("fill.go", "F" + std::to_string(all.size()), 1, 1, 1, 1));
  };
  all.push_back(Positioned("a.go", "Far", 9, 10, 1, 1));
  filler(10000);
  all.push_back(Positioned("a.go", "Far", 3, 4, 2, 2));
  filler(10000);
  all.push_back(Positioned("a.go", "Far", 3, 5, 3, 3));
  all.push_back(Positioned("a.go", "Near", 7, 8, 4, 4));
  facts::Store store;
  store.Add(std::move(all));
  facts::Insight insight;
  // Far is asked for twice but gets one entry in the lookup; both items are then filled from it.
  insight.evidence = std::vector<facts::Evidence>{Ev("a.go", "Far"), Ev("a.go", "Near"), Ev("a.go", "Far")};
  std::vector<facts::Insight> insights = {insight};
  Engine::PositionInsights(insights, store);
  const auto& ev = *insights[0].evidence;
  EXPECT_EQ(Pos(ev[0]), (std::vector<int32_t>{3, 4, 2, 2}));
  EXPECT_EQ(Pos(ev[1]), (std::vector<int32_t>{7, 8, 4, 4}));
  EXPECT_EQ(Pos(ev[2]), (std::vector<int32_t>{3, 4, 2, 2}));
}

// Registration order decides here too: first, second, fourth, third, whatever the config's order.
// The failing one is passed over before its artifacts are touched, so a later renderer appends
// right after the earlier one's.
TEST(RendererStage, AFailingRendererLeavesEarlierArtifactsAndIsNotListed) {
  auto engine = EngineWithExplainers({}, {"second", "first", "third"});
  facts::Artifact a1{"a.md", "A", "markdown"}, a2{"b.json", "B", "json"}, a3{"c.txt", "C", "text"};
  auto failing = std::make_shared<FakeRenderer>("second", std::vector{a2});
  failing->error = base::Error("disk full");
  auto unlisted = std::make_shared<FakeRenderer>("fourth", std::vector{a2});
  engine->RegisterRenderer(std::make_shared<FakeRenderer>("first", std::vector{a1}));
  engine->RegisterRenderer(failing);
  engine->RegisterRenderer(unlisted);
  // Returns a1 again to show that artifacts are appended as they come, with no merging by name.
  engine->RegisterRenderer(std::make_shared<FakeRenderer>("third", std::vector{a3, a1}));

  facts::Snapshot snapshot;
  ::testing::internal::CaptureStderr();
  auto names = engine->RunRenderers({}, snapshot);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(names, ElementsAre("first", "third"));
  ASSERT_TRUE(snapshot.artifacts.has_value());
  std::vector<std::string> got;
  for (const auto& a : *snapshot.artifacts) got.push_back(a.name);
  EXPECT_THAT(got, ElementsAre("a.md", "c.txt", "a.md"));
  EXPECT_EQ(unlisted->calls, 0);
  EXPECT_THAT(log, HasSubstr("[engine] running renderer: second\n"));
  EXPECT_THAT(log, HasSubstr("[engine] renderer second error: disk full\n"));

  // With no renderer selected the call gives back an empty list of names.
  auto none = EngineWithExplainers({}, {});
  facts::Snapshot empty;
  EXPECT_THAT(none->RunRenderers({}, empty), IsEmpty());
}

}  // namespace
}  // namespace tarvo::engine
