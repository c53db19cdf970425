// Extreme but legal input for the DSL recognisers: directives nested and
// routes concatenated deeper than a walk on the call stack could follow, a
// case pattern of very many segments and a very long request chain. Each
// level is an entry of the walk's own stack or a step of a tree cursor.
//
// The sources break their lines at every level: the grammar's scanner
// measures columns from the start of the line, so one line of a million
// bytes would cost the parser minutes, not the recognisers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/extractors/tsutil/testing.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using tsutil::testing::Repeated;

constexpr std::string_view kImports =
    "import org.apache.pekko.http.scaladsl.server.Directives._\n"
    "import sttp.client3._\n"
    "import org.apache.kafka.clients.producer._\n";

FactVec deepFacts(const std::string& src) {
  const testutil::ParsedScala p = testutil::ParseScala(src);
  return dslFactsFrom(p.root, p.source, "svc/Deep.scala");
}

TEST(DslDeep, FiftyThousandNestedPathPrefixes) {
  constexpr int kDepth = 50000;
  const std::string src = std::string(kImports) + "object R {\n  val route =\n" +
                          Repeated("pathPrefix(\"p\") {\n", kDepth) +
                          "path(\"x\") { get { complete(\"ok\") } }\n"
                          "val ordersTopic = \"orders\"\n"
                          "val call = basicRequest.get(uri\"/deep\")\n"
                          "val http = HttpRoutes.of[IO] { case GET -> Root / \"deep\" => Ok() }\n" +
                          Repeated("}\n", kDepth) + "}\n";
  const FactVec facts = deepFacts(src);
  std::vector<std::string> got;
  for (const facts::Fact& f : facts) {
    got.push_back(std::string(f.kind.view()) + " " + std::string(f.PropString("method").view()) + " " +
                  std::string(f.name.view().substr(0, 8)));
  }
  EXPECT_THAT(got, ElementsAre("route GET /p/p/p/p", "route GET /deep", "route GET /deep", "storage  orders"));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts[0].name, Repeated("/p", kDepth) + "/x");
  EXPECT_EQ(facts[0].line, 6 + kDepth);
  EXPECT_EQ(facts[0].PropString("source"), "pekko-http");
  EXPECT_EQ(facts[1].PropString("source"), "http4s");
  EXPECT_EQ(facts[2].PropString("source"), "scala-http-client");
}

TEST(DslDeep, TwoHundredThousandConcatenatedRoutes) {
  // A left-deep concatenation: every route looks for verbs joined to it in
  // the infix expression around it, which holds every term before it; the
  // leading get is joined to them all.
  constexpr int kTerms = 200000;
  const std::string src = std::string(kImports) + "object R {\n  val route = pathPrefix(\"api\") { (get ~\n" +
                          Repeated("path(\"t\"){a}~\n", kTerms) + "path(\"z\"){a}) }\n}\n";
  const FactVec facts = deepFacts(src);
  ASSERT_EQ(facts.size(), static_cast<size_t>(kTerms) + 1);
  size_t wrong = 0;
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    const bool last = i + 1 == facts.size();
    if (f.name != (last ? "/api/z" : "/api/t") || f.PropString("method") != "GET" ||
        f.line != static_cast<int>(i) + 6) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(DslDeep, ALongCasePatternAndALongRequestChain) {
  constexpr int kSegments = 200000;
  const FactVec routes = deepFacts("object R {\n  val r = HttpRoutes.of[IO] {\n    case GET -> Root" +
                                   Repeated(" /\n \"a\"", kSegments) + " / IntVar(id) => Ok()\n  }\n}\n");
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].name, Repeated("/a", kSegments) + "/:id");

  // Each request of the chain is a call of its own, the outermost first.
  constexpr int kCalls = 50000;
  const FactVec calls = deepFacts(std::string(kImports) + "object C {\n  val r = basicRequest" +
                                  Repeated("\n    .get(\"/a\")", kCalls) + "\n    .post(\"/last\")\n}\n");
  ASSERT_EQ(calls.size(), static_cast<size_t>(kCalls) + 1);
  EXPECT_EQ(calls[0].name, "/last");
  EXPECT_EQ(calls[0].PropString("method"), "POST");
  EXPECT_EQ(calls[kCalls].name, "/a");
}

}  // namespace
}  // namespace tarvo::scalaextractor
