// Test references: the calls of one Go test file, and the pass over a
// repository's test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/goextractor/services.h"

namespace tarvo::goextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> CallTargets(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    // A relation of another kind fails the test, but its target is still collected so that the
    // caller's comparison shows it.
    EXPECT_EQ(r.kind, "calls");
    out.push_back(r.target.str());
  }
  return out;
}

// The calls targets of a test file in internal/api of module example.com/m;
// empty when it yields no fact.
std::vector<std::string> RefsOf(const std::string& body, std::string_view modulePath = "example.com/m") {
  // The package clause is added here because a file without one is rejected as not Go. The path
  // sets the package directory, so a bare call b() is expected as internal/api.b.
  auto fact = refsFromGoTest("package api\n\n" + body, "internal/api/server_test.go", modulePath);
  // No fact and no calls look alike to the caller, which loses nothing: refsFromGoTest gives no
  // fact when it has no names.
  if (!fact) return {};
  return CallTargets(*fact);
}

// Each row compares the whole list of targets in order of first occurrence, so a missing, extra or
// repeated name fails it.
TEST(GoTestRefs, ResolvedCalls) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> calls;
    // Rows that leave this out use the default module. The row for a repository without go.mod
    // passes an empty path instead, and its import then keeps the full path.
    const char* modulePath = "example.com/m";
  };
  // In the local types row, &Handler{} states its type, so h.Serve becomes
  // internal/api.Handler.Serve. The result type of store.New() is not known to the pass, so db.Get
  // stays as written. An outer call comes before the calls in its arguments, which puts run before
  // Serve and Serve before Get. In the row of other packages, "..Run" is the root directory ".",
  // the separating dot and the name.
  const std::vector<Case> cases = {
      {"own package, by name or through its import, once each; built-ins none",
       "import \"example.com/m/internal/api\"\n"
       "func TestA(t *testing.T) { s := NewServer(); _ = api.NewServer(); n := len(s.x); _ = make([]int, n) }",
       {"internal/api.NewServer"}},
      {"order of first occurrence across declarations",
       "func TestA(t *testing.T) { b(); a() }\nfunc TestB(t *testing.T) { c(); b() }", {"internal/api.b",
                                                                                  "internal/api.a", "internal/api.c"}},
      {"the test's own t stays as written",
       "import \"testing\"\nfunc TestA(t *testing.T) { t.Fatalf(\"x\"); t.Helper() }", {"t.Fatalf", "t.Helper"}},
      {"suite method through its receiver",
       "func (s *ServerSuite) TestStart() { s.start(); s.srv.Close() }",
       {"internal/api.ServerSuite.start", "s.srv.Close"}},
      {"other packages: root, module package, external, three names",
       "import (\n\t\"example.com/m\"\n\tstore \"example.com/m/internal/store\"\n\t\"github.com/x/assert\"\n)\n"
       "func TestA() { m.Run(); store.Open(); assert.Equal(); store.DB.Close() }",
       {"..Run", "internal/store.Open", "github.com/x/assert.Equal", "internal/store.DB.Close"}},
      {"local types, calls inside function literals and arguments",
       "import \"example.com/m/internal/store\"\n"
       "func TestA() { db := store.New(); h := &Handler{}; run(func() { h.Serve(db.Get()) }) }",
       {"internal/store.New", "internal/api.run", "internal/api.Handler.Serve", "db.Get"}},
      {"package-level values are walked, types are not",
       "var fixture = newFixture()\nconst n = size()\ntype T struct{ f func() }\nvar (\n\ta = x.Load()\n)",
       {"internal/api.newFixture", "internal/api.size", "x.Load"}},
      {"without go.mod own imports keep their path",
       "import \"example.com/m/internal/api\"\nfunc TestA() { api.NewServer() }",
       {"example.com/m/internal/api.NewServer"}, ""},
      {"only built-ins gives no fact", "func TestA() { _ = len(\"a\"); panic(nil) }", {}},
      {"no calls gives no fact", "func TestA() {}\nfunc Decl()", {}},
      {"callee that is no chain is passed over, its inner calls kept", "func TestA() { get()() ; (func() {})() }",
       {"internal/api.get"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For a row with no expected calls this matches only an empty list.
    EXPECT_THAT(RefsOf(c.body, c.modulePath), ElementsAreArray(c.calls));
  }
}

TEST(GoTestRefs, FactShape) {
  auto fact = refsFromGoTest("package api\nfunc TestA() { NewServer() }\n", "server_test.go", "example.com/m");
  // The checks below dereference the optional, so the test must stop here when there is no fact.
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->kind, "test_ref");
  EXPECT_EQ(fact->name, "server_test.go");
  EXPECT_EQ(fact->file, "server_test.go");
  // The fact stands for the whole file, so no line is set.
  EXPECT_EQ(fact->line, 0);
  EXPECT_EQ(fact->PropString("language"), "go");
  // At the repository root the package directory is ".".
  EXPECT_THAT(CallTargets(*fact), ElementsAre("..NewServer"));
}

// A typed parameter of a function literal named t binds t for the whole
// body, so the outer t's calls resolve through that type too.
TEST(GoTestRefs, FunctionLiteralParameterTypesHoldByName) {
  // The outer t.Helper() comes before the literal, yet it resolves through testing.T, because the
  // local types of the whole body are collected before any call is walked. Without the literal's
  // typed parameter the name would stay t.Helper, as the table above shows for t.Fatalf.
  std::vector<std::string> got = RefsOf(
      "import \"testing\"\n"
      "func TestA(t *testing.T) { t.Helper(); t.Run(\"x\", func(t *testing.T) { t.Fatal() }) }");
  EXPECT_THAT(got, ElementsAre("testing.T.Helper", "testing.T.Run", "testing.T.Fatal"));
}

// GoogleTest builds a new fixture object for each test, so every test writes into a tree of its
// own.
class GoTestRefsRepo : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& body) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Run can read it.
    std::ofstream(p) << body;
  }
  // Runs through the extractor's public entry point instead of refsFromGoTest, so the suffix
  // filter, the reading and the logging are covered too.
  base::Result<plugin::FactList> Run(const plugin::FileList& tests, const base::Context& ctx = {}) {
    GoExtractor x;
    return x.ExtractTestRefs(ctx, root_.string(), tests, {});
  }
  // Members are initialised in declaration order, so the tree must stay above root_, which takes
  // its path from it.
  const base::TempTree tmp_{"go-testrefs"};
  const fs::path root_ = tmp_.path();
};

TEST_F(GoTestRefsRepo, ReadsTestFilesInOrderAndLogsBadOnes) {
  // The comment line and the stray blanks must not get into the module path. If they did, the
  // import of example.com/shop/internal/db would not shorten to internal/db.Open below.
  Write("go.mod", "// the module\n  module example.com/shop  \n");
  Write("internal/store/store_test.go",
        "package store\nimport \"example.com/shop/internal/db\"\nfunc TestSave() { db.Open(); Save() }\n");
  // This file and testutil.go both contain calls, so either would add a fact if the _test.go
  // filter let it through.
  Write("internal/store/store.go", "package store\nfunc Save() { helper() }\n");
  Write("internal/store/testutil.go", "package store\nfunc Fixture() { helper() }\n");
  Write("a_test.go", "package main\nfunc TestMain() { run() }\n");
  // Broken syntax after a valid package clause: the file counts as Go, but no call can be read
  // from it, so it gives neither a fact nor a log line.
  Write("bad_test.go", "package main\nfunc TestX( {\n");
  Write("notgo_test.go", "func TestY() {}\n");
  ::testing::internal::CaptureStderr();
  // The nested file is listed before a_test.go, the reverse of sorted order, so the result shows
  // that facts follow the input. The file missing_test.go was never written and exercises the read
  // error.
  auto got = Run({"internal/store/store_test.go", "internal/store/store.go", "internal/store/testutil.go", "go.mod",
                  "missing_test.go", "bad_test.go", "notgo_test.go", "a_test.go"});
  // The capture is ended before the first ASSERT, since a failing one would leave the test with
  // stderr still captured.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  // Two facts remain of eight paths: three lack the suffix, one is missing, one has no calls and
  // one is not Go. The indexing below relies on this count.
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "internal/store/store_test.go");
  EXPECT_THAT(CallTargets((*got)[0]), ElementsAre("internal/db.Open", "internal/store.Save"));
  EXPECT_EQ((*got)[1].name, "a_test.go");
  EXPECT_THAT(CallTargets((*got)[1]), ElementsAre("..run"));
  // The match stops at the colon because the reason after it comes from the failed read and may
  // vary.
  EXPECT_THAT(log, HasSubstr("[go-extractor] error reading test file missing_test.go: "));
  // A syntax error costs the test file only what it holds; a file that is
  // not Go is logged.
  EXPECT_THAT(log, Not(HasSubstr("bad_test.go")));
  EXPECT_THAT(log, HasSubstr("[go-extractor] error parsing test file notgo_test.go: 1:1: expected package clause"));
}

TEST_F(GoTestRefsRepo, NoTestFilesAndCancelledRunGiveNoFacts) {
  Write("a_test.go", "package main\nfunc TestMain() { run() }\n");
  // Neither path ends in _test.go, so the pass returns before it reads anything.
  auto none = Run({"a.go", "go.mod"});
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());

  base::Context ctx = base::Context::background().child();
  // Cancelled before the run starts, so no file is mapped to a fact. The same file would otherwise
  // give one for its call of run, and the result is still ok: cancellation shows as an empty list,
  // not as an error.
  ctx.cancel();
  auto cancelled = Run({"a_test.go"}, ctx);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_THAT(*cancelled, IsEmpty());
}

}  // namespace
}  // namespace tarvo::goextractor
