// Test references: the names one C# test file calls or constructs, and the
// pass over a repository's test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/dotnetextractor/services.h"

namespace tarvo::dotnetextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> TestRefCalls(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    EXPECT_EQ(r.kind, "calls");
    out.emplace_back(r.target.view());
  }
  return out;
}

// The calls of a test method with the body; empty when there is no fact.
std::vector<std::string> TestRefsOfBody(const std::string& body) {
  FactVec got = testRefsFromFile("public class OrderTests {\n  [Fact]\n  public void Places() {\n" + body + "\n  }\n}\n",
                                 "tests/OrderTests.cs");
  EXPECT_LE(got.size(), 1u);
  if (got.empty()) return {};
  return TestRefCalls(got[0]);
}

TEST(DotnetTestRefs, NamesOfOneFile) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"constructions and calls, framework receivers left out, bytewise order",
       "var svc = new OrderService(repo); svc.Place(order); Assert.Equal(1, repo.Count);",
       {"OrderService", "Place", "repo.Count", "svc.Place"}},
      {"a lower-case variable named like a receiver is no framework receiver",
       "mock.Setup(x => x.Get(1));", {"Get", "Setup", "mock.Setup", "x.Get"}},
      {"a chain on a call keeps the member, not the framework name", "result.Should().Be(5);",
       {"Be", "result.Should"}},
      {"only framework receivers give no fact",
       "Assert.True(true); Mock.Of<IRepo>(); It.IsAny<int>(); Should.Throw(() => 1);", {}},
      {"the same call twice is one name", "svc.Place(a); svc.Place(b);", {"Place", "svc.Place"}},
      {"a receiver chain gives the member and the inner access", "service.Orders.Create(x);",
       {"Create", "service.Orders"}},
      {"generic callees and constructed types by their simple name",
       "var o = Build<Order>(); var s = new Shop.Services.OrderService<int>(); Run();",
       {"Build", "OrderService", "Run"}},
      {"arguments of a framework call are still walked", "Assert.Equal(2, cart.Total(items));",
       {"Total", "cart.Total"}},
      {"a dotted name on a framework receiver is not added", "var n = Times.Once; var p = Arg.Any;", {}},
      {"a conditional call adds nothing of its own", "svc?.Place(Make());", {"Make"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(TestRefsOfBody(c.body), ElementsAreArray(c.calls));
  }
}

TEST(DotnetTestRefs, FactShape) {
  FactVec got = testRefsFromFile("class T { void A() { Run(); } }", "tests/Unit/T.cs");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "test_ref");
  EXPECT_EQ(got[0].name, "tests/Unit/T.cs");
  EXPECT_EQ(got[0].file, "tests/Unit/T.cs");
  EXPECT_EQ(got[0].line, 1);
  EXPECT_EQ(got[0].PropString("language"), "csharp");
  EXPECT_THAT(TestRefCalls(got[0]), ElementsAre("Run"));
}

// A call nested 20,000 deep in its arguments and a 20,000-link member chain
// are walked without the call stack growing with them.
TEST(DotnetTestRefs, DeepNestingDoesNotRecurse) {
  constexpr int kDepth = 20000;
  std::string nested;
  for (int i = 0; i < kDepth; ++i) nested += "f(";
  nested += "g()";
  nested += std::string(kDepth, ')');
  EXPECT_THAT(TestRefsOfBody(nested + ";"), ElementsAre("f", "g"));

  std::string chain = "a";
  for (int i = 0; i < kDepth; ++i) chain += ".m()";
  EXPECT_THAT(TestRefsOfBody(chain + ";"), ElementsAre("a.m", "m"));
}

class DotnetTestRefsRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dotnet-testrefs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Write(const std::string& rel, const std::string& body) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
  }
  base::Result<plugin::FactList> Run(const plugin::FileList& tests,
                                     const base::Context& ctx = base::Context::background()) {
    return CSharpExtractor().ExtractTestRefs(ctx, root_.string(), tests, {});
  }
  fs::path root_;
};

// C# test files in their order (the extension in any case), other files
// ignored, unreadable ones logged, generated ones and those without names
// silent.
TEST_F(DotnetTestRefsRepo, ReadsCSharpTestFilesInOrder) {
  Write("tests/B/Tests.CS", "class T { void A() { Beta(); } }");
  Write("tests/A/OrderTests.cs", "class T { void A() { Alpha(); } }");
  Write("tests/A/Empty.cs", "class T { void A() { Assert.True(true); } }");
  Write("tests/A/Gen.cs", "// <auto-generated/>\nclass T { void A() { Gen(); } }");
  Write("tests/A/helper.fs", "let x = run()");
  ::testing::internal::CaptureStderr();
  auto got = Run({"tests/B/Tests.CS", "tests/A/missing.cs", "tests/A/helper.fs", "tests/A/Empty.cs",
                  "tests/A/Gen.cs", "tests/A/OrderTests.cs"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "tests/B/Tests.CS");
  EXPECT_THAT(TestRefCalls((*got)[0]), ElementsAre("Beta"));
  EXPECT_EQ((*got)[1].name, "tests/A/OrderTests.cs");
  EXPECT_THAT(TestRefCalls((*got)[1]), ElementsAre("Alpha"));
  EXPECT_THAT(log, HasSubstr("[dotnet-extractor] error reading test file tests/A/missing.cs: "));
  EXPECT_EQ(log.find("Gen.cs"), std::string::npos);
}

TEST_F(DotnetTestRefsRepo, NoCSharpFilesAndCancelledRunGiveNoFacts) {
  Write("a.cs", "class T { void A() { Run(); } }");
  auto none = Run({"a.vb", "a.fs"});
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());

  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  auto cancelled = Run({"a.cs"}, ctx);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_THAT(*cancelled, IsEmpty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
