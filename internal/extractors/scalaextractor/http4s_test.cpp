// Routes of http4s: which constructors hold route tables, how a case
// pattern spells the method and the path, which clauses yield nothing, and
// the fact's shape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/scalaextractor/testutil.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseScala;
using namespace std::string_literals;

FactVec http4sRoutes(std::string_view src) {
  const testutil::ParsedScala p = ParseScala(src);
  return extractHTTP4sRoutes(p.root, p.source, "svc/Routes.scala", "svc");
}

// "METHOD path" of each route in order.
std::vector<std::string> http4sSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
  }
  return out;
}

// The routes of one case clause in a route table.
std::vector<std::string> clauseRoutes(std::string_view clause) {
  return http4sSummary(
      http4sRoutes("object R {\n  val routes = HttpRoutes.of[IO] {\n    " + std::string(clause) + "\n  }\n}\n"));
}

TEST(HTTP4sRoutes, CasePatternsSpellMethodAndPath) {
  struct Case {
    std::string clause;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {R"(case GET -> Root / "hello" / name => Ok(name))", {"GET /hello/:name"}},
           {R"(case POST -> Root / "orders" / IntVar(orderId) => Created())", {"POST /orders/:orderId"}},
           {"case GET -> Root => Ok()", {"GET /"}},
           {R"(case DELETE -> Root / "a" / LongVar(id) / "b" / UUIDVar(u) => x)", {"DELETE /a/:id/b/:u"}},
           // An extractor that binds nothing gives its last named child.
           {R"(case PUT -> Root / "a" / IntVar(_) => x)", {"PUT /a/:_"}},
           {R"(case GET -> Root / "f" / Path.Seg => x)", {"GET /f/:seg"}},
           {R"(case GET -> Root / "x" / _ => x)", {"GET /x/:"}},
           {R"(case HEAD -> Root / """raw""" / CaseKept => x)", {"HEAD /raw/:CaseKept"}},
           {R"(case GET -> Root / "x" if ok => x)", {"GET /x"}},
           // Every operator of the pattern only joins leaves: a query
           // matcher and an alphanumeric operator make segments too.
           {R"(case GET -> Root / "s" :? Q(q) +& P(p) => x)", {"GET /s/:q/:p"}},
           {R"(case GET -> Root / "me" as user => x)", {"GET /me/:as/:user"}},
           // All nine methods, whatever their case in the source.
           {"case TRACE -> Root => x", {"TRACE /"}},
           {"case CONNECT -> Root => x", {"CONNECT /"}},
           {"case OPTIONS -> Root => x", {"OPTIONS /"}},
           {"case PATCH -> Root => x", {"PATCH /"}},
           {"case get -> Root => x", {"GET /"}},
           // No route.
           {R"(case req @ GET -> Root / "x" => x)", {}},
           {R"(case Method.GET -> Root / "x" => x)", {}},
           {R"(case FETCH -> Root / "x" => x)", {}},
           {R"(case GET / "x" => x)", {}},
           {"case GET -> Root | POST -> Root => x", {}},
           {"case (GET -> Root) => x", {}},
           {"case x if GET -> Root => x", {}},
           {"case _ => NotFound()", {}},
       }) {
    EXPECT_EQ(clauseRoutes(c.clause), c.want) << c.clause;
  }
}

TEST(HTTP4sRoutes, OnlyTheRouteConstructorsHoldRouteTables) {
  struct Case {
    std::string call;
    bool routes;
  };
  for (const Case& c : std::vector<Case>{
           {"HttpRoutes.of[IO]", true},
           {"HttpRoutes.strict[IO]", true},
           {"AuthedRoutes.of[User, IO]", true},
           {"org.http4s.HttpRoutes.of[IO]", true},
           {"HttpRoutes . of[IO]", true},
           {"HttpRoutes.of", true},
           {"ContextRoutes.of[U, IO]", false},
           {"HttpApp.of[IO]", false},
           {"Routes.of[IO]", false},
           {"of[IO]", false},
           {"myHttpRoutes.of[IO]", true},  // a suffix of the text, blanks left out
       }) {
    const FactVec facts = http4sRoutes("object R { val r = " + c.call + " { case GET -> Root / \"x\" => Ok() } }\n");
    EXPECT_EQ(facts.size(), c.routes ? 1u : 0u) << c.call;
  }
  // A case block elsewhere is no route table.
  EXPECT_THAT(http4sRoutes("object R { xs.collect { case GET -> Root => 1 }; x match { case GET -> Root => 2 } }\n"),
              IsEmpty());
}

TEST(HTTP4sRoutes, TablesAreFoundAnywhereInTheirOrder) {
  const FactVec facts = http4sRoutes(
      "object Api {\n"                                                            // 1
      "  def routes(svc: Svc): HttpRoutes[IO] = HttpRoutes.of[IO] {\n"            // 2
      "    case GET -> Root / \"users\" => Ok()\n"                                // 3
      "    case req @ POST -> Root / \"users\" => Ok()\n"                         // 4
      "    case POST -> Root / \"users\" =>\n"                                    // 5
      "      val inner = HttpRoutes.of[IO] { case GET -> Root / \"inner\" => Ok() }\n"  // 6
      "      Ok()\n"                                                              // 7
      "  }\n"                                                                     // 8
      "  val again = HttpRoutes.of[IO] { case GET -> Root / \"users\" => Ok() }\n"  // 9
      "}\n");
  EXPECT_THAT(http4sSummary(facts), ElementsAre("GET /users", "POST /users", "GET /inner", "GET /users"));
  std::vector<int> lines;
  for (const facts::Fact& f : facts) lines.push_back(f.line);
  EXPECT_THAT(lines, ElementsAre(3, 5, 6, 9));  // the line each case clause starts on

  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "svc/Routes.scala");
  EXPECT_EQ(f.PropString("language"), "scala");
  EXPECT_EQ(f.PropString("framework"), "http4s");
  EXPECT_EQ(f.PropString("source"), "http4s");
  EXPECT_EQ(f.PropString("role"), "server");
  EXPECT_EQ(f.PropString("method"), "GET");
  EXPECT_EQ(f.PropString("path"), "/users");
  EXPECT_EQ(f.PropCount(), 6u);
  EXPECT_THAT(testutil::Targets(f, "declares"), ElementsAre("svc"));
  EXPECT_EQ(f.Rels().size(), 1u);
}

TEST(HTTP4sRoutes, NeedsNoImportAndSurvivesBrokenSource) {
  // No import gate: a file that never names http4s still yields its table.
  EXPECT_EQ(clauseRoutes("case GET -> Root / \"x\" => Ok()").size(), 1u);
  // Cut off, invalid UTF-8, NUL bytes: no crash, and a clause the damage
  // leaves whole still counts.
  (void)http4sRoutes("object R { val r = HttpRoutes.of[IO] { case GET -> Root / \"x\" => ");
  EXPECT_THAT(http4sSummary(http4sRoutes(
                  "object R { val r = HttpRoutes.of[IO] { case GET -> Root / \"\xff\xfe\" => Ok()\0 } }"s)),
              ElementsAre("GET /\xff\xfe"));
  (void)http4sRoutes("HttpRoutes.of[IO] { case \0GET -> Root / \0 => \0"s);
  EXPECT_THAT(http4sRoutes(""), IsEmpty());
  EXPECT_THAT(http4sRoutes("object R { def f = 1 }\n"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::scalaextractor
