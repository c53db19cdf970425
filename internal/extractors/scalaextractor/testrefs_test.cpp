// Test references: what one Scala test file exercises, less the words of
// the test frameworks, on sources of any depth, and the pass over a
// repository's test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/engine/testutil.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"

namespace tarvo::scalaextractor {
namespace {

using engine::testing::TempDir;
using tsutil::testing::Repeated;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The calls targets of the snippet as a test file; empty when it yields no
// fact.
std::vector<std::string> testRefsOf(const std::string& src) {
  const FactVec got = testRefsFromFile(src, "core/src/test/scala/OrderSpec.scala");
  // A file gives one fact holding all its names, or none when no name is left after the framework
  // words are dropped.
  EXPECT_LE(got.size(), 1u);
  return got.empty() ? std::vector<std::string>{} : testutil::Targets(got[0], "calls");
}

TEST(ScalaTestRefs, ASpecRecordsWhatItExercisesInByteOrder) {
  // Names come from three forms here: new gives the class, a bare call such as Order(1) gives its
  // function, and svc.create(...) gives both svc.create and create. The words should, in and
  // shouldBe leave no trace, nor do plain arguments such as repo.
  const std::string src = R"(package com.acme
class OrderSpec extends AnyFlatSpec with Matchers {
  "orders" should "be created" in {
    val repo = new InMemoryOrderRepo()
    val svc = new OrderService(repo)
    svc.create(Order(1)) shouldBe Right(1)
    OrderValidator.validate(order)
  }
}
)";
  const FactVec got = testRefsFromFile(src, "core/src/test/scala/OrderSpec.scala");
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "test_ref");
  EXPECT_EQ(f.name, "core/src/test/scala/OrderSpec.scala");
  EXPECT_EQ(f.file, f.name);
  EXPECT_EQ(f.line, 1);
  EXPECT_EQ(f.PropString("language"), "scala");
  EXPECT_EQ(f.PropCount(), 1u);
  for (const facts::Relation& r : f.Rels()) EXPECT_EQ(r.kind, "calls");
  // Byte order puts upper case before lower case, so Right comes ahead of create.
  EXPECT_THAT(testutil::Targets(f, "calls"),
              ElementsAre("InMemoryOrderRepo", "Order", "OrderService", "OrderValidator.validate", "Right", "create",
                          "svc.create", "validate"));
}

TEST(ScalaTestRefs, CallsFieldReadsAndInstantiations) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> want;
  };
  // In the curried case the outer call pushes only its own arguments, (combine(2)), and the search
  // for its name steps through fold(seed(1)) without pushing anything, so seed is lost. In
  // client.orders.list() the receiver is an expression: list is added alone, and client.orders is
  // walked later as a field read. A framework word as receiver drops the whole name, so
  // Assert.x(y) does not even leave x.
  for (const Case& c : std::vector<Case>{
           {"a framework call records nothing, its arguments are walked", "assert(total(xs) == 3)", {"total"}},
           {"a generic framework call, its block walked", "intercept[IllegalStateException] { svc.close() }",
            {"close", "svc.close"}},
           {"a call on a framework receiver names nothing", "Mockito.when(repo.find(1)).thenReturn(x)",
            {"find", "repo.find"}},
           {"a field read through a plain receiver", "order.total shouldBe 10", {"order.total"}},
           {"a chained receiver is walked as a field read", "client.orders.list()", {"client.orders", "list"}},
           {"a call's result as receiver", "make().run(1)", {"make", "run"}},
           {"a curried call is named after its function; the inner arguments are not walked",
            "fold(seed(1))(combine(2))", {"combine", "fold"}},
           {"a generic call", "parse[Order](json)", {"parse"}},
           {"a generic call on a receiver", "codec.decode[Order](json)", {"codec.decode", "decode"}},
           {"new with a qualified generic type", "val m = new mutable.HashMap[String, Int]()", {"HashMap"}},
           {"new with an anonymous body", "val r = new Runnable { def run(): Unit = tick() }",
            {"Runnable", "tick"}},
           {"lambdas and case blocks are walked", "xs.map { x => g(x) }; ys.collect { case Some(v) => h(v) }",
            {"collect", "g", "h", "map", "xs.map", "ys.collect"}},
           {"a dotted name with a framework head is dropped", "should.be(x); it.value; Matchers.equal(y).z()", {"z"}},
           {"framework words are exact", "Should(x); Assert.x(y); asserts(z)", {"Should", "asserts"}},
           {"duplicates collapse", "svc.run(); svc.run(); run()", {"run", "svc.run"}},
           {"only framework words: no fact", R"("x" should "y" in { assert(true) })", {}},
       }) {
    // Each body sits inside a method of a class, whose own names are declarations and add nothing
    // to the result.
    EXPECT_EQ(testRefsOf("class T {\n  def t() = {\n    " + c.body + "\n  }\n}\n"), c.want) << c.what;
  }
}

TEST(ScalaTestRefs, DeepAndLongSourcesAreWalkedWithoutRecursion) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  // The grammar takes time that grows with the square of the depth when a
  // nest stays on one line, so the nests break their lines: the trees are
  // as deep, and the parse stays quick.
  constexpr int kDepth = 50000;
  struct Case {
    const char* what;
    std::string src;
    std::vector<std::string> want;
  };
  // Repeated names collapse in the set, so each deep source leaves only a few. In the receiver
  // chain just the innermost a.b has an identifier as its receiver; the outer reads have another
  // field read there and join nothing. The curried chain exercises the loop that looks for the
  // innermost function, the others the explicit stack.
  for (const Case& c : std::vector<Case>{
           {"nested call arguments",
            "object T { val x = " + Repeated("f(\n", kDepth) + "1" + Repeated(")\n", kDepth) + " }", {"f"}},
           {"nested blocks", "object T { val x = " + Repeated("{ g(1)\n", kDepth) + Repeated("}\n", kDepth) + " }",
            {"g"}},
           {"nested lambdas",
            "object T { val x = " + Repeated("xs.map { x =>\n", kDepth) + "h(x)" + Repeated("}\n", kDepth) + " }",
            {"h", "map", "xs.map"}},
           {"a receiver chain", "object T { val x = a" + Repeated("\n.b", kDepth) + ".run() }", {"a.b", "run"}},
           {"a curried chain", "object T { val x = h" + Repeated("(\n1)", kDepth) + " }", {"h"}},
           {"a call-result chain", "object T { val x = s" + Repeated("\n.m()", kDepth) + " }", {"m", "s.m"}},
           {"a long concatenation",
            "object T { val x = k()" + Repeated(" + \"a\"", 200000) + " + last() }", {"k", "last"}},
       }) {
    EXPECT_EQ(testRefsOf(c.src), c.want) << c.what;
  }
}

TEST(ScalaTestRefs, InvalidUtf8NulBytesAndJunkNeverCrash) {
  std::string junk;
  // 7919 is odd, so any 256 consecutive values of i produce every byte value once; 8192 steps go
  // through them 32 times. The largest product, about 65 million, fits an int.
  for (int i = 0; i < 8192; ++i) junk += static_cast<char>((i * 7919) % 256);
  std::string bad = "class T {\n  def t() = {\n    run(\"\xff";
  // Appended as a char, because += with a string literal would stop at the NUL.
  bad += '\0';
  bad += "\xfe\")\n    \xc3\xc3(1)\n    s";
  bad += '\0';
  bad += "x.go()\n    after(2)\n  }\n}\n";
  // Only run is required, as it stands before the damage; what the parser makes of the rest is
  // left open.
  EXPECT_THAT(testRefsOf(bad), ::testing::Contains("run")) << "the name before the bad bytes";
  // The names are ignored from here on: the calls have to return, with at most one fact each.
  testRefsOf(junk);
  // The same bytes inside a method body, so that the parser meets them within open braces rather
  // than at the top level.
  testRefsOf("class T { def t() = { " + junk + " } }");
  testRefsOf("");
}

// A repository of test files run through the extractor's own pass, with
// the log it wrote.
class ScalaTestRefsPass : public ::testing::Test {
 protected:
  std::vector<facts::Fact> Run(const std::vector<std::string>& testFiles) {
    ::testing::internal::CaptureStderr();
    auto got = ScalaExtractor().ExtractTestRefs(base::Context::background(), repo_.path(), testFiles, {});
    // Ends the capture begun above. It comes before the expectation, so that a failed run still
    // leaves its log in log_.
    log_ = engine::testing::LogLines(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(got.ok());
    // The expectation above does not stop the test, so a failed run goes on with an empty list
    // instead of reading a missing value.
    return got.ok() ? std::vector<facts::Fact>(got->begin(), got->end()) : std::vector<facts::Fact>{};
  }

  // GoogleTest builds a new fixture for each test, so no files carry over between them.
  TempDir repo_;
  // Replaced by each Run, so it holds the lines of the latest one only.
  std::vector<std::string> log_;
};

TEST_F(ScalaTestRefsPass, GivesOneFactPerTestFileInListOrder) {
  std::vector<std::string> files;
  // With 40 files list order differs from byte order, where S10 would come before S2, so sorted
  // output would fail the checks below.
  for (int i = 0; i < 40; ++i) {
    const std::string rel = "src/test/scala/S" + std::to_string(i) + "Spec.scala";
    // Each file calls a function with its own number, which ties a fact's content to its file and
    // not just to its place.
    repo_.Write(rel, "class S { def t() = use" + std::to_string(i) + "() }\n");
    files.push_back(rel);
  }
  repo_.Write("src/test/scala/Quiet.scala", "class Q { def t() = assert(true) }\n");
  // The upper-case extension is deliberate: this file is expected to give a fact like the others.
  repo_.Write("src/test/scala/Script.SC", "run()\n");
  // Written to disk so that its absence from the result comes from its kind, not from a failed
  // read.
  repo_.Write("src/test/java/JTest.java", "class J { void t() { use(); } }\n");
  // Placed among the first files so that a fact for it would shift all later ones; it calls only
  // assert and should give none.
  files.insert(files.begin() + 3, "src/test/scala/Quiet.scala");
  files.push_back("src/test/scala/Script.SC");
  files.push_back("src/test/java/JTest.java");
  const std::vector<facts::Fact> got = Run(files);
  // 40 specs and the script; the quiet file and the Java file add nothing.
  ASSERT_EQ(got.size(), 41u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(got[i].name, "src/test/scala/S" + std::to_string(i) + "Spec.scala");
    EXPECT_THAT(testutil::Targets(got[i], "calls"), ElementsAre("use" + std::to_string(i)));
  }
  EXPECT_EQ(got[40].name, "src/test/scala/Script.SC");
  // A file without names and a file of another language are passed over silently, not reported as
  // errors.
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(ScalaTestRefsPass, AnUnreadableFileIsLoggedAndTheOthersProceed) {
  repo_.Write("a/ASpec.scala", "class A { def t() = a() }\n");
  repo_.Write("c/CSpec.scala", "class C { def t() = c() }\n");
  repo_.Mkdir("b");
  // A named pipe exists but is no regular file, and a plain blocking open for reading would wait
  // for a writer that never comes. The read has to fail instead of hanging.
  ASSERT_EQ(::mkfifo((repo_.path() + "/b/BSpec.scala").c_str(), 0644), 0);
  // Reads the path again to obtain the message, so the expected log lines do not depend on how the
  // error is worded.
  const auto why = [&](const std::string& rel) {
    auto r = factpath::ReadInRoot(repo_.path(), rel);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().message();
  };
  // The two bad paths stand between good ones, so c/CSpec.scala appears only if the pass goes on
  // after both failures.
  const std::vector<facts::Fact> got = Run({"a/ASpec.scala", "b/BSpec.scala", "missing/MSpec.scala", "c/CSpec.scala"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "a/ASpec.scala");
  EXPECT_EQ(got[1].name, "c/CSpec.scala");
  // One line for each failed file, in list order.
  EXPECT_THAT(log_, ElementsAre("[scala-extractor] error reading test file b/BSpec.scala: " + why("b/BSpec.scala"),
                                "[scala-extractor] error reading test file missing/MSpec.scala: " +
                                    why("missing/MSpec.scala")));
  // A list without Scala files is still a successful run, which Run checks, with an empty result.
  EXPECT_THAT(Run({"src/test/java/JTest.java"}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::scalaextractor
