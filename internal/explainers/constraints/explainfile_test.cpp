#include "internal/explainers/constraints/explainfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "internal/intent/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::Relate;
using testing::RuleFact;
using testing::Text;

template <class T>
std::string ExplainJSON(const T& record) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, record);
  EXPECT_TRUE(w.ok());
  return out;
}

std::unique_ptr<facts::Store> ExplainStore(const std::vector<facts::Fact>& facts) {
  auto store = std::make_unique<facts::Store>();
  store->Add(facts);
  return store;
}

facts::Fact ExplainAtLine(facts::Fact f, int32_t line) {
  f.line = line;
  return f;
}


template <class T>
std::string ExplainIndentedJSON(const T& record) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  WriteJSON(w, record);
  EXPECT_TRUE(w.ok());
  return out + "\n";
}

// The component explanation of the sample's domain, as `constraints explain`
// prints it.
TEST(ExplainPart, SampleRepositoryDomainGolden) {
  const auto store = ExplainStore(testing::SampleRepoFacts());
  const auto [part, found] = ExplainPart(*store, "domain");
  ASSERT_TRUE(found);
  EXPECT_EQ(ExplainJSON(part),
            R"({"part":"domain","selector":"match src/domain/**","source":"tarvo-intent.yaml",)"
            R"("files":[{"file":"src/domain","members":["src/domain"]},)"
            R"({"file":"src/domain/order.ts","members":["src/domain.orderTotal"]}],"public_face":[],"fan_in":[],)"
            R"j("fan_out":[{"component":"(no part)","count":1},{"component":"infra","count":1}],)j"
            R"("laws":[{"rule":"domain-no-infra","mode":"ratchet","statement":"domain must not reach infra via )"
            R"(imports","because":"The domain stays free of storage details."}]})");
  intent::testing::ExpectGolden(ExplainIndentedJSON(part),
                                std::string(TARVO_TESTDATA) + "/explain-domain.golden.json");
}

// The file explanation of the sample's domain file with the blast radius
// the command attaches: against the snapshot's own verdicts, the file's
// facts leaving the domain take its forbidden imports with them.
TEST(ExplainFile, SampleRepositoryOrderGolden) {
  const std::vector<facts::Fact> facts = testing::SampleRepoFacts();
  const auto store = ExplainStore(facts);
  FileExplanation x = ExplainFile(*store, "./src/domain/order.ts");
  x.origin = Origin{"0123456789abcdef0123456789abcdef01234567", true, "2026-12-01T10:00:00Z"};
  x.radius = BlastRadiusAgainst(*store, {x.file}, linktest::ExplainWith<Explainer>(facts));
  intent::testing::ExpectGolden(ExplainIndentedJSON(x), std::string(TARVO_TESTDATA) + "/explain-order.golden.json");

  // The database file is reached by the domain's function and, from no
  // part, by the application's method and two file facts.
  EXPECT_THAT(ExplainFile(*store, "src/infra/db.ts").incoming,
              ElementsAre(IncomingGroup{"calls", "(no part)", 3,
                                        {"src/app.User.save", "src/app/user.ts", "src/domain/order.ts"}},
                          IncomingGroup{"calls", "domain", 1, {"src/domain.orderTotal"}}));
}

// A file of two members of one name (a symbol and a route), a storage
// fact filed below its repository label, edges inside the file, and edges
// landing on it from two overlapping components, from a component with
// five callers, and from a fact of no component.
std::vector<facts::Fact> ExplainFileFixture() {
  std::vector<facts::Fact> out;
  out.push_back(ComponentFact("api", {{"match", Text("src/api/**")}}));
  out.push_back(ComponentFact("shared", {{"match", Text("src/core/**")}, {"source", Text("shared.yaml")}}));
  out.push_back(ComponentFact("core", {{"match", Text("src/core/**")}}));
  facts::Fact order = ExplainAtLine(CodeFact("symbol", "core.Order", "src/core/order.ts"), 3);
  Relate(order, "imports", "lib/x");
  Relate(order, "calls", "core.Price");
  Relate(order, "declares", "src/core");
  out.push_back(order);
  facts::Fact price = ExplainAtLine(CodeFact("symbol", "core.Price", "src/core/order.ts"), 1);
  Relate(price, "calls", "core.Order");
  out.push_back(price);
  out.push_back(ExplainAtLine(CodeFact("route", "core.Order", "src/core/order.ts"), 3));
  out.push_back(CodeFact("storage", "Orders", "shop/src/core/order.ts", "shop"));
  for (const char* caller : {"api.e", "api.d", "api.c", "api.b"}) {
    facts::Fact f = CodeFact("symbol", caller, std::string("src/api/") + caller + ".ts");
    Relate(f, "calls", "core.Order");
    Relate(f, "declares", "core.Order");
    out.push_back(f);
  }
  facts::Fact a = CodeFact("symbol", "api.a", "src/api/a.ts");
  Relate(a, "calls", "core.Order");
  Relate(a, "calls", "core.Price");
  out.push_back(a);
  facts::Fact other = CodeFact("symbol", "core.other", "src/core/other.ts");
  Relate(other, "calls", "core.Price");
  out.push_back(other);
  facts::Fact free = CodeFact("symbol", "free.f", "src/x/free.ts");
  Relate(free, "imports", "core.Order");
  Relate(free, "imports", "elsewhere");
  out.push_back(free);
  return out;
}

TEST(ExplainFile, FactsMembershipsAndEdges) {
  const auto store = ExplainStore(ExplainFileFixture());
  const FileExplanation x = ExplainFile(*store, "./src/core/order.ts");
  EXPECT_EQ(x.file, "./src/core/order.ts");
  EXPECT_THAT(x.facts, ElementsAre("route core.Order", "storage Orders", "symbol core.Order", "symbol core.Price"));
  // Overlapping components both hold the file; one name borne by two member
  // facts is listed twice.
  EXPECT_THAT(x.memberships,
              ElementsAre(FileMembership{"core", "match src/core/**", "tarvo-intent.yaml",
                                         {"Orders", "core.Order", "core.Order", "core.Price"}},
                          FileMembership{"shared", "match src/core/**", "shared.yaml",
                                         {"Orders", "core.Order", "core.Order", "core.Price"}}));
  // By the fact's line, then by target; declares is no edge.
  EXPECT_THAT(x.outgoing, ElementsAre(OutgoingEdge{"core.Price", "calls", "core.Order", 1},
                                      OutgoingEdge{"core.Order", "calls", "core.Price", 3},
                                      OutgoingEdge{"core.Order", "imports", "lib/x", 3}));
  // The edges inside the file land nowhere; a source in two components counts
  // once for each; every relation counts, but only three sources are named.
  EXPECT_THAT(x.incoming, ElementsAre(IncomingGroup{"calls", "api", 6, {"api.a", "api.b", "api.c"}},
                                      IncomingGroup{"calls", "core", 1, {"core.other"}},
                                      IncomingGroup{"calls", "shared", 1, {"core.other"}},
                                      IncomingGroup{"imports", "(no part)", 1, {"free.f"}}));
}

TEST(ExplainFile, JSONOfPathsNoFactLiesIn) {
  const auto store = ExplainStore(ExplainFileFixture());
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"src/none.ts", R"({"file":"src/none.ts","facts":null,"memberships":null,"outgoing":null,"incoming":[]})"},
      {"./", R"({"file":"./","facts":null,"memberships":null,"outgoing":null,"incoming":[]})"},
      {"", R"({"file":"","facts":null,"memberships":null,"outgoing":null,"incoming":[]})"},
      // The module directory is a fact's file only below the label.
      {"shop", R"({"file":"shop","facts":null,"memberships":null,"outgoing":null,"incoming":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainJSON(ExplainFile(*store, c.path)), c.want) << c.path;
}

TEST(ExplainFile, JSONKeysOriginAndRadiusLast) {
  FileExplanation x;
  x.file = "a.ts";
  x.facts = {"symbol a"};
  x.outgoing = {OutgoingEdge{"a", "calls", "b<c>", 2}};
  x.origin = Origin{"", false, "2026-01-02T03:04:05Z"};
  x.radius = BlastRadius{{"a.ts"}, 3, {}, {}, {}};
  EXPECT_EQ(ExplainJSON(x),
            R"({"file":"a.ts","origin":{"dirty":false,"generated_at":"2026-01-02T03:04:05Z"},"facts":["symbol a"],)"
            R"("memberships":null,"outgoing":[{"from":"a","kind":"calls","target":"b\u003cc\u003e","line":2}],)"
            R"("incoming":[],"radius":{"files":["a.ts"],"rules_run":3,"appear":[],"vanish":[]}})");
  EXPECT_EQ(ExplainJSON(Origin{"abc", true, ""}), R"({"commit":"abc","dirty":true})");
}

// In a cluster a source takes the parts of its own repository's facts of
// its name, never those of a namesake in another repository.
TEST(ExplainFile, ClusterComponentsAndSourcesByRepository) {
  std::vector<facts::Fact> facts = {
      ComponentFact("left", {{"service", Text("a")}}, "a"),
      ComponentFact("right", {{"match", Text("lib/**")}}, "b"),
      CodeFact("symbol", "t.target", "a/lib/t.ts", "a"),
      CodeFact("symbol", "s.shared", "a/src/s.ts", "a"),
  };
  facts.push_back(CodeFact("symbol", "s.shared", "b/src/s.ts", "b"));
  Relate(facts.back(), "calls", "t.target");
  const auto store = ExplainStore(facts);
  const FileExplanation x = ExplainFile(*store, "lib/t.ts");
  EXPECT_THAT(x.memberships, ElementsAre(FileMembership{"left", "service a", "tarvo-intent.yaml", {"t.target"}},
                                         FileMembership{"right", "match lib/**", "tarvo-intent.yaml", {"t.target"}}));
  EXPECT_THAT(x.incoming, ElementsAre(IncomingGroup{"calls", "(no part)", 1, {"s.shared"}}));
}

// core holds a symbol and a route of one name and a public entry below its
// repository label; api holds a caller named by a symbol and a route too.
std::vector<facts::Fact> ExplainPartFixture() {
  std::vector<facts::Fact> out;
  out.push_back(ComponentFact("core", {{"match", Text("src/core/**")}, {"public", Text("src/core/api/**")}}));
  out.push_back(ComponentFact("api", {{"match", Text("src/api/**")}}));
  out.push_back(ComponentFact("web", {{"match", Text("src/web/**")}}));
  out.push_back(ComponentFact("empty", {{"match", Text("src/none/**")}}));
  facts::Fact order = CodeFact("symbol", "core.Order", "src/core/order.ts");
  Relate(order, "calls", "core.Price");  // inside: not counted
  Relate(order, "calls", "web.render");
  Relate(order, "imports", "lodash");
  Relate(order, "imports", "left-pad");
  Relate(order, "declares", "src/core");
  out.push_back(order);
  out.push_back(CodeFact("route", "core.Order", "src/core/order.ts"));
  out.push_back(CodeFact("symbol", "core.Price", "src/core/order.ts"));
  out.push_back(CodeFact("symbol", "core.Entry", "shop/src/core/api/entry.ts", "shop"));
  facts::Fact caller = CodeFact("symbol", "api.call", "src/api/call.ts");
  Relate(caller, "calls", "core.Entry");
  out.push_back(caller);
  out.push_back(CodeFact("route", "api.call", "src/api/call.ts"));
  facts::Fact page = CodeFact("symbol", "web.page", "src/web/page.ts");
  Relate(page, "calls", "core.Price");
  Relate(page, "calls", "api.call");  // touches core on neither side
  out.push_back(page);
  out.push_back(CodeFact("symbol", "web.render", "src/web/render.ts"));
  facts::Fact loose = CodeFact("symbol", "loose", "scripts/loose.ts");
  Relate(loose, "calls", "core.Order");
  Relate(loose, "declares", "core.Order");
  out.push_back(loose);
  return out;
}

TEST(ExplainPart, FilesPublicFaceAndFans) {
  const auto store = ExplainStore(ExplainPartFixture());
  const auto [x, found] = ExplainPart(*store, "core");
  ASSERT_TRUE(found);
  EXPECT_EQ(x.selector, "match src/core/**");
  EXPECT_THAT(x.files, ElementsAre(PartFile{"shop/src/core/api/entry.ts", {"core.Entry"}},
                                   PartFile{"src/core/order.ts", {"core.Order", "core.Order", "core.Price"}}));
  EXPECT_THAT(x.public_face, ElementsAre("core.Entry"));
  // api's caller is a symbol and a route, so api stands twice among the
  // parts of its name: its one call counts twice. Targets no fact bears, and
  // sources of no component, count under "(no part)".
  EXPECT_THAT(x.fan_in, ElementsAre(PartEdges{"api", 2}, PartEdges{"(no part)", 1}, PartEdges{"web", 1}));
  EXPECT_THAT(x.fan_out, ElementsAre(PartEdges{"(no part)", 2}, PartEdges{"web", 1}));
}

TEST(ExplainPart, EmptyComponentWritesEmptyLists) {
  const auto store = ExplainStore(ExplainPartFixture());
  const auto [x, found] = ExplainPart(*store, "empty");
  ASSERT_TRUE(found);
  EXPECT_EQ(ExplainJSON(x), R"({"part":"empty","selector":"match src/none/**","source":"tarvo-intent.yaml",)"
                            R"("files":[],"public_face":[],"fan_in":[],"fan_out":[],"laws":[]})");
}

TEST(ExplainPart, UnknownNameIsNotFound) {
  const auto store = ExplainStore(ExplainPartFixture());
  for (std::string_view name : {"", "Core", "core ", "ghost"}) {
    const auto [x, found] = ExplainPart(*store, name);
    EXPECT_FALSE(found) << name;
    EXPECT_EQ(x.part, "") << name;
  }
  const auto bare = ExplainStore({CodeFact("symbol", "core")});
  EXPECT_FALSE(ExplainPart(*bare, "core").second);
}

// Only the settings `names` consults list a law: the cycle, independence and
// graph-law subjects never do, however plainly they name the part.
TEST(ExplainPart, LawsNamingThePart) {
  std::vector<facts::Fact> facts = ExplainPartFixture();
  const std::vector<facts::Fact> rules = {
      RuleFact("z-forbid", {{"forbid", Text("core")}, {"to", Text("api")}, {"via", Text("imports")}}),
      RuleFact("b-to", {{"forbid", Text("web")}, {"to", Text("core")}, {"via", Text("calls")},
                        {"because", Text("Pages go through the api.")}}),
      RuleFact("c-only", {{"allow", Text("web")}, {"only", Text("api core")}, {"via", Text("calls")},
                          {"mode", Text("advisory")}}),
      RuleFact("d-owners", {{"protect", Text("api")}, {"owners", Text("core")}, {"via", Text("calls")},
                            {"mode", Text("strict")}}),
      RuleFact("e-except", {{"private", Text("api")}, {"except", Text("core")}}),
      RuleFact("f-steps", {{"protocol", Text("web")}, {"steps", Text("api core")}, {"via", Text("calls")}}),
      RuleFact("g-cycles", {{"forbid_cycles", Text("core")}, {"among", Text("api")}}),
      RuleFact("h-independent", {{"independent", Text("core")}}),
      RuleFact("i-name", {{"forbid_name", Text("core")}, {"pattern", Text("^x")}}),
      RuleFact("j-storage", {{"storage_stays_home", Text("core")}}),
      RuleFact("k-consumer", {{"require_consumer", Text("core")}}),
      RuleFact("l-other", {{"forbid_fact", Text("api")}}),
  };
  facts.insert(facts.end(), rules.begin(), rules.end());
  const auto store = ExplainStore(facts);
  const auto [x, found] = ExplainPart(*store, "core");
  ASSERT_TRUE(found);
  EXPECT_THAT(x.laws,
              ElementsAre(PartLaw{"b-to", "ratchet", "web must not reach core via calls", "Pages go through the api."},
                          PartLaw{"c-only", "advisory", "web may reach only api, core via calls", ""},
                          PartLaw{"d-owners", "strict", "only core may reach api via calls", ""},
                          PartLaw{"e-except", "ratchet",
                                  "non-exported members of api are reachable only from inside it or from core", ""},
                          PartLaw{"f-steps", "ratchet",
                                  "members of web that reach core via calls must also reach api, in the declared "
                                  "order of obligation — structural conformance, not runtime ordering",
                                  ""},
                          PartLaw{"z-forbid", "ratchet", "core must not reach api via imports", ""}));
}

// Two repositories declare core: the first label's is explained, with its
// own repository's laws only; a file explanation lists both.
TEST(ExplainPart, ClusterExplainsFirstDeclaringRepository) {
  const std::vector<facts::Fact> facts = {
      ComponentFact("core", {{"service", Text("b")}, {"source", Text("b.yaml")}}, "b"),
      ComponentFact("core", {{"service", Text("a")}, {"source", Text("a.yaml")}}, "a"),
      RuleFact("b-cap", {{"cap", Text("core")}, {"max_members", int64_t{3}}}, "b"),
      RuleFact("a-empty", {{"forbid_fact", Text("core")}}, "a"),
      CodeFact("symbol", "x", "a/src/x.ts", "a"),
      CodeFact("symbol", "x", "b/src/x.ts", "b"),
  };
  const auto store = ExplainStore(facts);
  const auto [x, found] = ExplainPart(*store, "core");
  ASSERT_TRUE(found);
  EXPECT_EQ(x.source, "a.yaml");
  EXPECT_THAT(x.files, ElementsAre(PartFile{"a/src/x.ts", {"x"}}));
  EXPECT_THAT(x.laws, ElementsAre(PartLaw{"a-empty", "ratchet", "core must have no members", ""}));

  const FileExplanation file = ExplainFile(*store, "src/x.ts");
  EXPECT_THAT(file.memberships, ElementsAre(FileMembership{"core", "service a", "a.yaml", {"x"}},
                                            FileMembership{"core", "service b", "b.yaml", {"x"}}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
