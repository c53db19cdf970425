// Routes of the Pekko and Akka HTTP routing DSL: the import gate, prefixes
// and path matchers, where a route's methods come from, the fact's shape,
// and the order in which the entry joins every recogniser's facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/vocab.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseScala;

// Each test parses a small piece of Scala source, runs the recogniser over the syntax tree and
// compares what comes out with expected values written beside the source. Most route cases go
// through one helper that extracts facts and another that flattens them to short strings, so a
// whole result can be compared as an ordered list. The remaining tests call the import gate, the
// path reader or the combined entry directly, where a flattened string would hide the detail under
// test.
constexpr std::string_view kPekkoImport = "import org.apache.pekko.http.scaladsl.server.Directives._\n";

// The parsed file stays in a local until extraction is done because the root node refers into its
// tree and source. The fixed path and directory given here are the ones FactShapeAndLine expects
// back as the fact's file and its declares target.
FactVec pekkoRoutes(std::string_view src) {
  const testutil::ParsedScala p = ParseScala(src);
  return extractPekkoRoutes(p.root, p.source, "svc/Routes.scala", "svc");
}

// "METHOD path" of each route in order, "?" behind an unresolved path.
std::vector<std::string> pekkoSummary(const FactVec& facts) {
  // Nothing is sorted or deduplicated, so a route reported twice or in another order makes a
  // comparison fail.
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string s = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    if (testutil::Flag(f, "path_unresolved")) s += " ?";
    out.push_back(std::move(s));
  }
  return out;
}

TEST(PekkoRoutes, NestedDirectivesGiveOneRoutePerMethodAndPath) {
  // The body is the expression assigned to a val. An empty want means that no route at all may be
  // reported, which differs from a route with the method "*".
  struct Case {
    std::string name, body;
    std::vector<std::string> want;
  };
  // The cases pin where methods are looked for: the route's own block, verbs joined to the
  // directive, an enclosing verb block, and "*" when none is found. Infix operators group to the
  // left, which decides the joined cases: in get ~ path("a") ~ post ~ path("b") the innermost
  // expression around path("a") is get ~ path("a"), giving GET alone, while the one around
  // path("b") is the whole chain, giving GET and POST. Likewise path("v") & get & put yields GET,
  // since put stands one level further out.
  for (const Case& c : std::vector<Case>{
           {"verbs in the block, in order",
            R"(pathPrefix("api") { path("users") { get { complete(a) } ~ post { complete(b) } } })",
            {"GET /api/users", "POST /api/users"}},
           {"a matcher in a route's own path",
            R"(pathPrefix("api") { path("users" / IntNumber) { get { complete(a) } ~ post { complete(b) } } })",
            {"GET /api/users/:intnumber ?", "POST /api/users/:intnumber ?"}},
           {"matchers make the path unresolved",
            R"(pathPrefix("api" / "shop") { path("items" / LongNumber) { get { complete(x) } } })",
            {"GET /api/shop/items/:longnumber ?"}},
           {"matchers by name, call and field",
            R"(path("a" / Segment / PathMatchers.Segment / JavaUUID / Remaining) { get { x } })",
            {"GET /a/:segment/:segment/:javauuid/:remaining ?"}},
           {"an unresolved prefix marks what it guards",
            R"(pathPrefix(Segment) { path("x") { get { y } } ~ pathEnd { post { z } } })",
            {"GET /:segment/x ?", "POST /:segment ?"}},
           {"a verb joined by &", R"((path("health") & get) { complete("ok") })", {"GET /health"}},
           {"joined verbs, nested parentheses", R"(((path("h")) & get & post) { x })", {"GET /h"}},
           {"a parenthesised alternative is not entered", R"((path("a") & (get | post)) { x })", {"* /a"}},
           {"an inherited verb", R"(get { path("ping") { complete("pong") } })", {"GET /ping"}},
           {"no verb at all", R"(path("x") { complete("y") })", {"* /x"}},
           {"a path with no block", R"(val r = path("bare"))", {"* /bare"}},
           {"verbs inside an argument list are not seen", R"(path("users") { concat(get { a }, post { b }) })",
            {"* /users"}},
           {"... and then the verb around is taken",
            R"(delete { path("users") { concat(get { a }, post { b }) } })", {"DELETE /users"}},
           {"a nested route owns its verbs", R"(path("a") { path("b") { put { x } } })", {"* /a", "PUT /a/b"}},
           {"verbs through other calls with blocks", R"(path("w") { handleErrors { patch { x } ~ head { y } } })",
            {"PATCH /w", "HEAD /w"}},
           {"a verb named alone", R"(path("o") { options })", {"OPTIONS /o"}},
           {"a repeated verb counts once", R"(path("g") { get { a } ~ get { b } })", {"GET /g"}},
           {"a top-level pathEnd has no path", R"(pathEnd { get { complete(x) } })", {}},
           {"an empty path adds nothing", R"(path("") { get { x } })", {}},
           {"pathEnd under a prefix", R"(pathPrefix("a") { pathEnd { get { x } } })", {"GET /a"}},
           {"prefix-only directives end nothing",
            R"(rawPathPrefix("r") { pathPrefixTest("t") { pathSuffix("s") { path("p") { get { x } } } } })",
            {"GET /r/t/s/p"}},
           {"a qualified directive", R"(Directives.pathPrefix("q") { Directives.path("x") { get { y } } })",
            {"GET /q/x"}},
           {"a directive given a lambda", R"(path("l") { ctx => ctx.complete("x") })", {"* /l"}},
           {"other directives are walked through", R"(pathEndOrSingleSlash { path("z") { get { x } } })",
            {"GET /z"}},
           {"a verb without a block is no verb frame", R"(get(path("v") { x }))", {"* /v"}},
           {"joined verbs come from the infix expression around a directive only",
            R"((path("a") ~ get ~ path("b") ~ post))", {"GET /a", "GET /b"}},
           {"... in the order they stand, with the operands below it",
            R"((get ~ path("a") ~ post ~ path("b")))", {"GET /a", "GET /b", "POST /b"}},
           {"only the innermost infix expression is searched", R"((path("v") & get & put))", {"GET /v"}},
           {"pathEnd with an empty argument list", R"(pathPrefix("q") { pathEnd() ~ pathEnd })", {"* /q"}},
       }) {
    // The import has to come first, as without it the gate would yield no facts and every case
    // with an expected route would fail.
    EXPECT_EQ(pekkoSummary(pekkoRoutes(std::string(kPekkoImport) + "object R {\n  val route = " + c.body + "\n}\n")),
              c.want)
        << c.name;
  }
}

// Nested prefixes are joined as JoinRoutePath joins them level by level,
// white space at the ends of pieces and pieces of white space included.
TEST(PekkoRoutes, NestedPrefixesJoinLevelByLevel) {
  // Each row lists the pieces from the outermost directive to the innermost.
  for (const std::vector<std::string>& levels : std::vector<std::vector<std::string>>{
           {"a", "b", "c"},
           {"a/b/", "/c", "d"},
           {"a /", "b"},
           {"a", "b /", "c"},
           {"a", "b / /", "/", "c"},
           {"a / /", "b"},
           {"a/ / /", "/", "/", "b"},
           {" ", "b"},
           {"/", "x"},
           {"a", "/", "b"},
           {"a /", "/", "b"},
           {"a\t/", "/ b /", "c"},
           {"a\u00a0/", "b"},
           {"a /", "/"},
           {"", "a", ""},
           {"/"},
           {" / "},
       }) {
    std::string src = std::string(kPekkoImport) + "object R {\n  val route =\n";
    std::string want;
    for (size_t i = 0; i < levels.size(); ++i) {
      // Only the innermost level is a path, the others are prefixes: a, b, c becomes
      // pathPrefix("a") { pathPrefix("b") { path("c") { get { x } } } }.
      const bool last = i + 1 == levels.size();
      src += std::string(last ? "path(\"" : "pathPrefix(\"") + levels[i] + "\") {\n";
      // An empty piece still gets its directive in the source but is left out of the expected
      // join, so "", "a", "" nests three directives while only "a" is joined.
      if (!levels[i].empty()) want = facts::JoinRoutePath(want, levels[i]);
    }
    // Every level opened one brace, so the same number is closed here before the object's own.
    src += "get { x }\n" + std::string(levels.size(), '}') + "\n}\n";
    // The brackets keep blank and empty pieces visible in a failure message, as in [a /][b].
    std::string name;
    for (const std::string& l : levels) name += "[" + l + "]";
    EXPECT_EQ(pekkoSummary(pekkoRoutes(src)),
              want.empty() ? std::vector<std::string>{} : std::vector<std::string>{"GET " + want})
        << name;
  }
}

TEST(PekkoRoutes, FactShapeAndLine) {
  const FactVec facts = pekkoRoutes(std::string(kPekkoImport) +
                                    "object R {\n"
                                    "  val route = pathPrefix(\"api\") {\n"
                                    "    path(\"users\") {\n"
                                    "      get { complete(a) } ~ post { complete(b) }\n"
                                    "    }\n"
                                    "  }\n"
                                    "}\n");
  // A fatal check, because both elements are indexed after the loop.
  ASSERT_EQ(facts.size(), 2u);
  for (const facts::Fact& f : facts) {
    EXPECT_EQ(f.kind, "route");
    EXPECT_EQ(f.name, "/api/users");
    EXPECT_EQ(f.file, "svc/Routes.scala");
    EXPECT_EQ(f.line, 4);  // the line of path(...)
    EXPECT_EQ(f.PropString("language"), "scala");
    EXPECT_EQ(f.PropString("framework"), "pekko-http");
    EXPECT_EQ(f.PropString("source"), "pekko-http");
    EXPECT_EQ(f.PropString("role"), "server");
    EXPECT_EQ(f.PropString("path"), "/api/users");
    // A resolved path leaves the property out altogether instead of storing false.
    EXPECT_EQ(f.Prop("path_unresolved"), nullptr);
    // The five properties checked above plus method, which differs between the two facts and is
    // checked after the loop. A property added to the extractor must be counted here.
    EXPECT_EQ(f.PropCount(), 6u);
    EXPECT_THAT(testutil::Targets(f, "declares"), ElementsAre("svc"));
    EXPECT_EQ(f.Rels().size(), 1u);
  }
  EXPECT_EQ(facts[0].PropString("method"), "GET");
  EXPECT_EQ(facts[1].PropString("method"), "POST");
}

TEST(PekkoRoutes, TheGateIsASubstringOfTheWholeFile) {
  // The same single route follows every head, so the number of facts shows only whether the gate
  // opened.
  const std::string routes = "object R { val r = path(\"x\") { get { y } } }\n";
  struct Case {
    std::string head;
    bool routes;
  };
  // A mention in a comment or a string literal opens the gate just as an import does. The bare
  // name Directives is not enough: it counts after extends or with, but not in object Directives.
  for (const Case& c : std::vector<Case>{
           {"import akka.http.scaladsl.server.Directives._\n", true},
           {"import org.apache.pekko.http.javadsl.server.AllDirectives\n", true},
           {"import akka.http.javadsl.server.Route\n", true},
           {"trait Api extends Directives\n", true},
           {"trait Api extends Base with Directives\n", true},
           {"// see org.apache.pekko.http.scaladsl.server.Route\n", true},
           {"val doc = \"akka.http.scaladsl.server\"\n", true},
           {"import akka.http.scaladsl.model._\n", false},
           {"object Directives\n", false},
           {"", false},
       }) {
    // The gate is asked directly and then through the extractor, so the two cannot drift apart.
    EXPECT_EQ(importsPekkoHTTPServer(c.head + routes), c.routes) << c.head;
    EXPECT_EQ(pekkoRoutes(c.head + routes).size(), c.routes ? 1u : 0u) << c.head;
  }
}

TEST(PekkoRoutes, PathSegmentsOfAnArgumentList) {
  struct Case {
    std::string args, want;
    bool literal;
  };
  // The expected text has no leading slash, and one matcher among literal segments is enough to
  // turn literal false.
  for (const Case& c : std::vector<Case>{
           {R"(("users" / IntNumber / "items"))", "users/:intnumber/items", false},
           {R"(("a" / "b"))", "a/b", true},
           {R"(("""raw"""))", "raw", true},
           // A matcher's last named child, not descended into: a call's
           // is its argument list.
           {R"((Segments(3)))", ":(3)", false},
           {R"((Slash ~ "x"))", ":slash/x", false},
           {R"((("a") / "b"))", "a/b", true},
           {R"(())", "", true},
       }) {
    // Segments(3) holds an argument list of its own, so the search has to return the outer one.
    const testutil::ParsedScala p = ParseScala("val r = path" + c.args + "\n");
    // Syntax nodes carry byte offsets and not text, so the walker must be given the very source
    // the tree was parsed from.
    dslWalker w(p.source, "R.scala", ".");
    const auto [segments, literal] = w.pathSegments(testutil::FirstOfKind(p.root, "arguments"));
    EXPECT_EQ(segments, c.want) << c.args;
    EXPECT_EQ(literal, c.literal) << c.args;
  }
  dslWalker w("", "R.scala", ".");
  // A null node reads like an empty argument list: no segments, and still literal.
  EXPECT_EQ(w.pathSegments(TSNode{}), std::make_pair(std::string(), true));
}

TEST(DslFacts, RecognisersComeInTheirFixedOrder) {
  // The declarations stand in the reverse of the expected order, so the result can only come from
  // the order of the recognisers and not from positions in the file.
  const std::string src = std::string(kPekkoImport) +
                          "import sttp.client3._\n"
                          "import org.apache.kafka.clients.producer._\n"
                          "object A {\n"
                          "  val OrdersTopic = \"orders\"\n"
                          "  class Users(tag: Tag) extends Table[User](tag, \"users\")\n"
                          "  val call = basicRequest.get(uri\"/api/users\")\n"
                          "  val http = HttpRoutes.of[IO] { case GET -> Root / \"h\" => Ok() }\n"
                          "  val route = path(\"p\") { get { x } }\n"
                          "}\n";
  const testutil::ParsedScala p = ParseScala(src);
  std::vector<std::string> got;
  for (const facts::Fact& f : dslFactsFrom(p.root, p.source, "app/A.scala")) {
    // The two properties are joined without a separator, hence the run-together
    // "scala-topic-consttopic". The pekko row shows its source alone because it has no storage
    // kind.
    got.push_back(std::string(f.kind.view()) + " " + std::string(f.name.view()) + " " +
                  std::string(f.PropString("source").view()) + std::string(f.PropString("storage_kind").view()));
    EXPECT_THAT(testutil::Targets(f, "declares"), ElementsAre("app"));
  }
  EXPECT_THAT(got, ElementsAre("route /p pekko-http", "route /h http4s", "route /api/users scala-http-client",
                               "storage users table", "storage orders scala-topic-consttopic"));

  // A file at the root declares into ".".
  const testutil::ParsedScala root = ParseScala("class T(tag: Tag) extends Table[T](tag, \"t\")\n");
  // This source has no import, yet the table class alone yields a fact.
  const FactVec atRoot = dslFactsFrom(root.root, root.source, "T.scala");
  ASSERT_EQ(atRoot.size(), 1u);
  EXPECT_THAT(testutil::Targets(atRoot[0], "declares"), ElementsAre("."));

  // Ordinary Scala without any of these DSLs must give no facts.
  const testutil::ParsedScala none = ParseScala("object Plain { def f = 1 }\n");
  EXPECT_THAT(dslFactsFrom(none.root, none.source, "P.scala"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::scalaextractor
