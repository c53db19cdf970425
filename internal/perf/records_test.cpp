#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/perf/analysis.h"

namespace tarvo::perf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Texts(const std::vector<Str>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

Collected CollectFixture(const std::string& file) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + file);
  EXPECT_TRUE(store.ok()) << store.error().message();
  return collect(**store);
}

TEST(PerfCollect, AdmitsFunctionsAndLoopBearersButNotGeneratedVendoredOrTestCode) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  const Collected c = CollectFixture("records.jsonl");
  std::vector<std::string> names;
  for (const funcInfo& r : c.records) names.push_back(r.Name.str());
  // A class with loop_depth, a bare method, and a constant carrying
  // recursive_self (presence alone counts); not a plain class, and nothing
  // under vendor/, node_modules/, a generated file or a test file.
  EXPECT_THAT(names, ElementsAre("app/report.Builder", "app/report.Plain", "app/report.Marker",
                                 "app/x.mixed"));

  const funcInfo& builder = c.records[0];
  EXPECT_EQ(builder.LoopDepth, 2);  // 2.9 read back from JSON
  EXPECT_EQ(builder.Line, 3);
  EXPECT_EQ(builder.Package, "app");  // the first non-empty declares target
  EXPECT_THAT(Texts(builder.Calls), ElementsAre("b", "a"));
  EXPECT_FALSE(builder.HasScalingDepth);
  EXPECT_EQ(builder.scalingDepth(), 2);

  const funcInfo& plain = c.records[1];
  EXPECT_EQ(plain.LoopDepth, 0);
  EXPECT_EQ(plain.CallDepth, nullptr);
  EXPECT_EQ(plain.LoopParams, nullptr);
  EXPECT_FALSE(c.records[2].Recursive);  // "yes" is not a boolean
}

TEST(PerfCollect, ReadsTheReadBackFormsOfEveryProperty) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  const Collected c = CollectFixture("records.jsonl");
  const funcInfo& r = c.records[3];
  EXPECT_EQ(r.Line, 9);
  EXPECT_TRUE(r.Exported);
  EXPECT_EQ(r.Cyclomatic, 4);
  EXPECT_EQ(r.LoopCount, 3);
  EXPECT_TRUE(r.HasScalingDepth);  // present at 0
  EXPECT_EQ(r.ScalingLoopDepth, 0);
  EXPECT_EQ(r.scalingDepth(), 0);
  EXPECT_THAT(Texts(r.CallsInLoop), ElementsAre("db.get", "api.post"));  // the number dropped
  EXPECT_THAT(Texts(r.scalingLoopCalls()), ElementsAre("db.get", "api.post"));
  // Three depths for two calls: no per-call depths at all.
  EXPECT_EQ(r.CallDepth, nullptr);
  EXPECT_EQ(ownCallDepth(r, "db.get"), 0);
  // The later duplicate overrides the earlier one.
  ASSERT_NE(r.ElementArg, nullptr);
  EXPECT_THAT(*r.ElementArg, UnorderedElementsAre(Pair("handle", 1)));
  ASSERT_NE(r.LoopParams, nullptr);
  EXPECT_THAT(*r.LoopParams, ElementsAre(0, 1));
  EXPECT_TRUE(r.LoopsOverParam);
  EXPECT_TRUE(r.Recursive);
  EXPECT_TRUE(r.PerformsIO);
  EXPECT_FALSE(r.IODirect);  // the text "true" is not a boolean
  EXPECT_THAT(Texts(r.IOCalls), ElementsAre("db.get"));
  EXPECT_THAT(Texts(r.PureCalls), ElementsAre("len"));
}

TEST(PerfCollect, NameSetsComeFromStorageRoutesAndDependenciesPerRepository) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  const Collected c = CollectFixture("records.jsonl");
  EXPECT_TRUE(c.storage.Has("", "orders"));
  EXPECT_FALSE(c.storage.Has("", "users"));
  EXPECT_TRUE(c.storage.Has("b", "users"));
  EXPECT_THAT(c.handlers.In(""), UnorderedElementsAre("app/x.mixed", "app/ctl.index"));
  EXPECT_THAT(c.associations.In(""), UnorderedElementsAre("posts"));  // 7 is no name
  EXPECT_THAT(c.associations.In("b"), IsEmpty());
}

// Enough facts for collection to read them in several runs on the workers:
// the records come in store order with their names, the name sets hold
// what every run found, and a function the query-loop search claims is
// marked wherever it lies.
TEST(PerfCollect, RecordsOfManyRunsComeInStoreOrderWithTheirClaims) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  std::vector<facts::Fact> facts;
  std::vector<std::string> expected;
  for (int i = 0; i < 60000; ++i) {
    const std::string name = "app/f" + std::to_string(i);
    facts::Fact f = linktest::SymbolFact(name, i % 10 == 9 ? "test/f_test.go" : "app/f.go");
    f.SetProp("symbol_kind", base::Value(i % 4 == 3 ? "class" : "function"));
    if (i % 10 != 9 && i % 4 != 3) expected.push_back(name);
    facts.push_back(std::move(f));
    if (i % 20000 == 19999) {
      facts::Fact s;
      s.kind = "storage";
      s.name = "table" + std::to_string(i / 20000);
      s.file = "app/models/m.rb";
      s.SetProp("storage_kind", base::Value("model"));
      facts.push_back(std::move(s));
    }
  }
  // A Ruby method querying the model in a loop, at the end of the store.
  facts::Fact job = linktest::SymbolFact("Job#run", "app/jobs/job.rb");
  job.SetProp("language", base::Value("ruby"));
  job.SetProp("symbol_kind", base::Value("method"));
  job.SetProp("calls_in_loop", base::Value(base::StringList{Str("table2.where")}));
  job.SetProp("loop_depth", base::Value(int64_t{1}));
  facts.push_back(std::move(job));
  expected.push_back("Job#run");
  facts::Store store;
  store.Add(std::move(facts));

  const Collected c = collect(store);
  std::vector<std::string> names;
  for (const funcInfo& r : c.records) names.push_back(r.Name.str());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(c.names.size(), c.records.size());
  for (const char* table : {"table0", "table1", "table2"}) EXPECT_TRUE(c.storage.Has("", table)) << table;
  ASSERT_FALSE(c.records.empty());
  EXPECT_TRUE(c.records.back().Claimed);
  EXPECT_FALSE(c.records.front().Claimed);
}

TEST(PerfCollect, AcceptsNativeValuesAndReadsWrongTypesAsAbsent) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  facts::Store store;
  facts::Fact f;
  f.kind = "symbol";
  f.name = "src/a.run";
  f.file = "src/a.ts";
  f.SetProp("loop_depth", int64_t{3});
  f.SetProp("scaling_loop_depth", "2");  // a text: present, but no number
  f.SetProp("calls_in_scaling_loop", base::StringList{"x", "y"});
  f.SetProp("calls_in_scaling_loop_depth", base::ValueList{int64_t{1}, 2.0});
  f.SetProp("loops_over_param_index", base::ValueList{int64_t{2}, "zero"});
  f.SetProp("calls_in_loop", Str("x"));
  f.SetProp("performs_io", true);
  store.Add(f);
  const Collected c = collect(store);
  ASSERT_EQ(c.records.size(), 1u);
  const funcInfo& r = c.records[0];
  EXPECT_EQ(r.LoopDepth, 3);
  EXPECT_TRUE(r.HasScalingDepth);
  EXPECT_EQ(r.scalingDepth(), 0);
  EXPECT_TRUE(r.loopDiscounted());
  ASSERT_NE(r.CallDepth, nullptr);
  EXPECT_EQ(ownCallDepth(r, "y"), 2);
  EXPECT_EQ(ownCallDepth(r, "z"), 0);  // a map without the call
  EXPECT_EQ(r.LoopParams, nullptr);
  EXPECT_THAT(r.CallsInLoop, IsEmpty());
  EXPECT_TRUE(r.PerformsIO);
}

TEST(PerfCollect, RecordsKeepRepositoriesApartInTheIndexes) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  Collected c = CollectFixture("records_repos.jsonl");
  Analysis a(c);
  // Two files of one repository under one name: both records, the later
  // one indexed, a count of 2. The same name in another repository is its
  // own entry.
  EXPECT_EQ(c.records.size(), 3u);
  EXPECT_EQ(a.NameCount("one", "app/models.load"), 2);
  EXPECT_EQ(a.Function("one", "app/models.load")->File, "app/models/b.rb");
  EXPECT_EQ(a.NameCount("two", "app/models.load"), 1);
  EXPECT_EQ(a.Function("two", "app/models.load")->File, "app/models/a.rb");
  EXPECT_EQ(a.NameCount("three", "app/models.load"), 0);
  EXPECT_EQ(a.Function("three", "app/models.load"), nullptr);
}

TEST(PerfExclusion, SplitsAtCommasAndColonsAndMatchesPathOrBaseName) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", " legacy/** , tools/*.py: *.gen.ts ,, main.py:[bad");
  const std::vector<std::string> globs = ignoreGlobs();
  // The malformed "[bad" would never match, so it is left out (and logged).
  EXPECT_THAT(globs, ElementsAre("legacy/**", "tools/*.py", "*.gen.ts", "main.py"));
  struct Case {
    const char* path;
    bool excluded;
  };
  const Case cases[] = {
      {"legacy/old/x.go", true}, {"tools/gen.py", true},  {"tools/sub/gen.py", false},
      {"web/src/api.gen.ts", true}, {"a/b/main.py", true}, {"a/b/main.pyc", false},
      {"src/legacy.go", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isIgnoredPath(c.path, globs), c.excluded) << c.path;
}

TEST(PerfExclusion, OnlySeparatorsOrNothingExcludeNothing) {
  {
    base::ScopedEnv env("TARVO_PERF_EXCLUDE", " , : ,");
    EXPECT_THAT(ignoreGlobs(), IsEmpty());
  }
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  EXPECT_THAT(ignoreGlobs(), IsEmpty());
  EXPECT_FALSE(isIgnoredPath("a.go", {}));
}

TEST(PerfExclusion, ExcludedFilesGiveNoRecords) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", "report.rb");
  EXPECT_THAT(CollectFixture("records.jsonl").records.size(), 1u);  // only app/x.py
}

TEST(PerfPaths, ColdPaths) {
  struct Case {
    const char* path;
    bool cold;
  };
  const Case cases[] = {
      {"db/migrate/001_init.rb", true}, {"app/scripts/run.py", true},
      {"lib/tasks/seed.rb", true},      {"tasks.rake", true},
      {"pkg/__main__.py", true},        {"__main__.py", true},
      {"setup.py", true},               {"src/Migrations/x.cs", true},
      {"a/cli/commands/run.py", true},  {"docs/x.go", true},
      {"Lib/tasks/x.rb", false},        {"DB/migrate/x.rb", false},
      {"app/models/user.rb", false},    {"app/docs.go", false},
      {"db/migrate", false},  // the last piece is a file name, not a directory
  };
  for (const Case& c : cases) EXPECT_EQ(isColdPath(c.path), c.cold) << c.path;
}

TEST(PerfPaths, LanguageFamilies) {
  struct Case {
    const char* path;
    const char* family;
  };
  const Case cases[] = {
      {"a/b.cpp", "c"},       {"a/b.h", "c"},          {"a/b.cs", "dotnet"}, {"a/b.vb", "dotnet"},
      {"a/b.mjs", "js"},      {"a/b.svelte", "js"},    {"a/b.scala", "jvm"}, {"a/b.java", "jvm"},
      {"a/b.go", ".go"},      {"a/b.rb", ".rb"},       {"a/b.PY", ".PY"},    {"Makefile", "Makefile"},
      {"a.d/Makefile", ".d/Makefile"},
  };
  for (const Case& c : cases) EXPECT_EQ(langFamily(c.path), c.family) << c.path;
}

TEST(PerfFinding, Labels) {
  struct Case {
    const char* kind;
    const char* big_o;
    int depth;
    const char* label;
  };
  const Case cases[] = {
      {"compounded", "", 5, "depth 4+"},  {"compounded", "", 4, "depth 4+"},
      {"compounded", "", 3, "depth 3"},   {"nested-loop", "", 5, "depth 5"},
      {"call-in-loop", "O(n)", 0, "O(n)"}, {"recursion", "", 0, "depth 0"},
  };
  for (const Case& c : cases) {
    Finding f;
    f.Kind = c.kind;
    f.BigO = c.big_o;
    f.Depth = c.depth;
    EXPECT_EQ(f.Label(), c.label) << c.kind << " " << c.depth;
  }
}

}  // namespace
}  // namespace tarvo::perf
