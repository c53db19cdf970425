/*
 * Builds small sets of function records by hand and checks the loop depths and bounded fan-out
 * marks that the analysis derives from them. The depth cases compare two answers: the table,
 * filled once by a walk in name order, and the effective depth, which adds finished table values
 * to a caller's own depth. Cycles, event loops and dispatch loops are where a plain sum would go
 * wrong. The fan-out cases call the predicate directly first, then through a whole analysis. The
 * last case puts two repositories with equal names side by side to show that lookups stay within
 * one repository.
 */
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/perf/analysis.h"

namespace tarvo::perf {
namespace {

// A function with one scaling depth for all its loops and these loop calls.
funcInfo Loops(std::string name, int depth, std::vector<Str> calls = {},
               std::string file = "src/a.ts", std::string repo = "") {
  // The separate scaling fields stay unset, so LoopDepth and CallsInLoop stand in for them.
  funcInfo r;
  r.Name = name;
  r.File = file;
  r.Repo = repo;
  r.LoopDepth = depth;
  r.CallsInLoop = std::move(calls);
  return r;
}

TEST(PerfLoopDepth, LoopCallsAddTheCalleesDepth) {
  Collected c;
  funcInfo outer = Loops("outer", 2, {"inner", "lib.sort"});
  outer.HasScalingDepth = true;
  outer.ScalingLoopDepth = 2;
  outer.HasScalingLoopCalls = true;
  outer.CallsInScalingLoop = {"inner", "lib.sort"};
  funcInfo mapped = outer;
  mapped.Name = "mapped";
  mapped.CallDepth = std::make_shared<CallInts>(CallInts{{"inner", 2}});
  funcInfo shallow = outer;
  shallow.Name = "shallow";
  shallow.CallDepth = std::make_shared<CallInts>(CallInts{{"lib.sort", 2}});  // lacks "inner": depth 0
  c.records = {outer, mapped, shallow, Loops("inner", 1)};
  // The analysis keeps a reference to c and pointers into its records, so c.records must be
  // complete before this line and must not be resized afterwards.
  Analysis a(c);
  // Without a map the call sits at the caller's own depth, 2, as with the
  // map; the library call adds nothing.
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), 3);
  EXPECT_EQ(a.EffectiveDepth(c.records[1]), 3);
  // The call counts at depth 0 here, so inner gives 0 + 1 = 1 and the function's own depth of 2
  // wins.
  EXPECT_EQ(a.EffectiveDepth(c.records[2]), 2);
  EXPECT_EQ(a.TableDepth("", "outer"), 3);
  EXPECT_EQ(a.TableDepth("", "inner"), 1);
  // A callee without a record has no depth at all, which is distinct from a depth of 0.
  EXPECT_EQ(a.TableDepth("", "lib.sort"), std::nullopt);
}

TEST(PerfLoopDepth, EventLoopsCountNothing) {
  Collected c;
  c.records = {Loops("gesture", 5, {"scope.awaitPointerEvent", "inner"}), Loops("inner", 3),
               Loops("caller", 1, {"gesture"})};
  Analysis a(c);
  EXPECT_TRUE(isEventLoop(c.records[0]));
  // The event loop check comes first, so neither the own depth of 5 nor inner's 3 is counted.
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), 0);
  EXPECT_EQ(a.TableDepth("", "gesture"), 0);
  EXPECT_EQ(a.EffectiveDepth(c.records[2]), 1);
}

TEST(PerfLoopDepth, MutualLoopCallsFollowTheNameOrder) {
  Collected c;
  // B is listed before A on purpose: a walk in record order would give B 3 and A 2, the reverse of
  // what is expected.
  c.records = {Loops("B", 1, {"A"}), Loops("A", 1, {"B"})};
  Analysis a(c);
  // A is evaluated first: B meets A on the stack (1 + 1), A gets 1 + 2.
  EXPECT_EQ(a.TableDepth("", "A"), 3);
  EXPECT_EQ(a.TableDepth("", "B"), 2);
  // The effective depth adds the callee's finished table value instead of walking again: A gets 1
  // + 2 = 3, and B gets 1 + 3 = 4 although its own table entry is 2.
  EXPECT_EQ(a.EffectiveDepth(c.records[1]), 3);
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), 4);
}

TEST(PerfLoopDepth, ASelfCallCountsForCallersOnly) {
  Collected c;
  c.records = {Loops("A", 1, {"A"}), Loops("C", 1, {"A"})};
  Analysis a(c);
  // The walk meets A on its own stack and takes its plain depth, 1 + 1 = 2. The effective depth
  // skips a call to the function's own name and stays at 1, while C adds the table value, 1 + 2 =
  // 3.
  EXPECT_EQ(a.TableDepth("", "A"), 2);
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), 1);
  EXPECT_EQ(a.EffectiveDepth(c.records[1]), 3);
}

TEST(PerfLoopDepth, ACalleeWalkingTheHandedElementDoesNotMultiply) {
  struct Case {
    std::vector<int> params;  // the callee's looped-over parameter positions
    bool has_params;
    bool has_arg;
    int want;
  };
  const Case cases[] = {
      {{0}, true, true, 1},  // walks argument 0, the element
      {{1}, true, true, 2},  // walks another parameter: a new collection
      {{}, false, true, 1},  // positions unknown: assumed the element
      {{1}, true, false, 1},
  };
  for (const Case& tc : cases) {
    Collected c;
    funcInfo process = Loops("process", 1, {"handle"});
    process.CallsOnLoopElement = {"handle"};
    // Without this map the callee is assumed to walk the element before its positions are looked
    // at, so the last case stays at 1 even though handle loops over parameter 1.
    if (tc.has_arg) process.ElementArg = std::make_shared<CallInts>(CallInts{{"handle", 0}});
    funcInfo handle = Loops("handle", 1);
    handle.LoopsOverParam = true;
    if (tc.has_params) {
      // Left null when the positions are unknown. An empty set would mean something else: it
      // contains no position, so the depths would multiply to 2.
      handle.LoopParams = std::make_shared<std::set<int>>(tc.params.begin(), tc.params.end());
    }
    c.records = {process, handle};
    Analysis a(c);
    EXPECT_EQ(a.EffectiveDepth(c.records[0]), tc.want) << tc.params.size() << tc.has_arg;
    EXPECT_EQ(a.TableDepth("", "process"), tc.want);
  }
}

TEST(PerfLoopDepth, ALongChainOfLoopCallsNeedsNoDeepStack) {
  constexpr int kChain = 100000;
  Collected c;
  c.records.reserve(kChain);
  for (int i = 0; i < kChain; ++i) {
    std::vector<Str> calls;
    // Zero padding makes byte order equal numeric order, so f000000 is walked first and its walk
    // holds the whole chain in frames at once. The last function calls nothing and ends the chain
    // with depth 1.
    if (i + 1 < kChain) calls.push_back(fmt::format("f{:06d}", i + 1));
    c.records.push_back(Loops(fmt::format("f{:06d}", i), 1, std::move(calls)));
  }
  Analysis a(c);
  EXPECT_EQ(a.TableDepth("", "f000000"), kChain);
  EXPECT_EQ(a.TableDepth("", "f099999"), 1);
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), kChain);
}

TEST(PerfFanout, DispatchLoopsWithoutOtherWorkAreBounded) {
  funcInfo helper = Loops("helper", 1);
  FuncIndex functions;
  functions.Put(&helper);
  const Names storage{"orders"};
  const Names associations{"posts"};
  struct Case {
    const char* file;
    int depth;
    std::vector<Str> calls;
    bool bounded;
  };
  const Case cases[] = {
      {"app/a.ts", 1, {"MailerJob.perform_later", "log.info"}, true},
      // "find" is no keyword: the lists hold "Find" and longer forms.
      {"app/a.ts", 1, {"MailerJob.perform_later", "log.info", "User.find"}, true},
      {"app/a.ts", 1, {"MailerJob.perform_later", "repo.save"}, false},
      {"app/a.ts", 1, {"MailerJob.perform_later", "helper"}, false},  // a looping callee
      {"app/a.ts", 1, {"MailerJob.perform_later", "orders"}, false},  // storage
      {"app/a.ts", 1, {"log.info"}, false},                           // nothing dispatched
      {"app/a.ts", 0, {"MailerJob.perform_later"}, false},
      {"app/a.rb", 1, {"MailerJob.perform_later", "params.fetch"}, true},
      {"app/a.rb", 1, {"MailerJob.perform_later", "Rails.cache.fetch"}, false},
      {"app/a.rb", 1, {"MailerJob.perform_later", "user.posts"}, false},  // an association
      {"app/a.rb", 1, {"MailerJob.perform_later", "User.posts"}, true},
      {"app/A.java", 1, {"executor.submit"}, true},
      {"app/a.py", 1, {"executor.submit"}, false},
  };
  for (const Case& tc : cases) {
    // Where a row lists several calls, the last one decides, since the dispatch before it is
    // already accepted. The file extension matters too: submit is a dispatch only in .java and .kt
    // files, and the in-memory exemption applies only to .rb files.
    funcInfo rec = Loops("loop", tc.depth, tc.calls, tc.file);
    EXPECT_EQ(isBoundedFanout(functions, storage, associations, rec), tc.bounded)
        << tc.file << " " << tc.calls.back().view();
  }
}

TEST(PerfFanout, BoundedLoopsAreMarkedAndAddNoDepth) {
  Collected c;
  c.records = {Loops("fanout", 2, {"MailerJob.perform_later"}, "app/a.rb"),
               Loops("caller", 1, {"fanout"}, "app/b.rb")};
  Analysis a(c);
  // The constructor writes the mark back into the caller's records, which is why it can be read
  // from c.
  EXPECT_TRUE(c.records[0].BoundedFanout);
  EXPECT_FALSE(c.records[1].BoundedFanout);
  EXPECT_EQ(a.EffectiveDepth(c.records[0]), 0);
  // The fan-out's table entry is 0 despite its loop depth of 2, so the caller gets 1 + 0.
  EXPECT_EQ(a.EffectiveDepth(c.records[1]), 1);
}

// The records of one repository, as the analysis of that repository alone
// sees them.
std::vector<funcInfo> RepoRecords(const std::string& repo, bool loops, bool io) {
  funcInfo caller = Loops("app/models.sync", 1, {"app/models.pull", "app/models.step"},
                          "app/models/sync.rb", repo);
  funcInfo pull = Loops("app/models.pull", 0, {}, "app/models/pull.rb", repo);
  pull.PerformsIO = io;
  funcInfo step = Loops("app/models.step", loops ? 2 : 0, {}, "app/models/step.rb", repo);
  // The caller comes first, so it sits at index 0, and at index 3 when a second repository's
  // records follow.
  return {caller, pull, step};
}

TEST(PerfRepositories, EachRepositoryIsAnalysedAsIfAlone) {
  Collected alone;
  alone.records = RepoRecords("one", true, true);
  Analysis a1(alone);
  const int depthAlone = a1.EffectiveDepth(alone.records[0]);
  const size_t reportedAlone = a1.ReportedCalls(alone.records[0]).size();
  // The step call gives 1 + 2 = 3, more than pull's 1 + 0.
  EXPECT_EQ(depthAlone, 3);
  EXPECT_EQ(reportedAlone, 1u);  // app/models.pull, resolved I/O

  // The same names in a second repository where nothing loops or reads,
  // listed after the first: a by-name index would let it win.
  Collected both;
  both.records = RepoRecords("one", true, true);
  for (funcInfo& r : RepoRecords("two", false, false)) both.records.push_back(r);
  Analysis a2(both);
  EXPECT_EQ(a2.EffectiveDepth(both.records[0]), depthAlone);
  EXPECT_EQ(a2.ReportedCalls(both.records[0]).size(), reportedAlone);
  // This caller resolves step to its own repository's record of depth 0, so 1 + 0 = 1; the other
  // repository's step would make it 3.
  EXPECT_EQ(a2.EffectiveDepth(both.records[3]), 1);
  EXPECT_THAT(a2.ReportedCalls(both.records[3]), ::testing::IsEmpty());
  // Records sharing a name are counted per repository; a shared count would be 2.
  EXPECT_EQ(a2.NameCount("one", "app/models.sync"), 1);
  EXPECT_EQ(a2.TableDepth("two", "app/models.sync"), 1);
}

}  // namespace
}  // namespace tarvo::perf
