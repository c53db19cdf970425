/*
 * Checks controller routing at three depths: the attribute and literal readers on parsed snippets,
 * whole C# sources taken through extraction and composition, and hand-built scaffolds passed
 * straight to the composer. The scaffolds cover what depends on several classes, such as inherited
 * templates, cycles, partial classes and the count of conventionally routed actions. Most route
 * tests reduce the facts to "METHOD path" strings, so they check order as well as content. Tests
 * that read the log capture stderr around the composition.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseCs;

// name:arg (or name:- without a string argument) of every attribute of the
// first method of the snippet.
std::vector<std::string> ctrlTestAttrs(std::string_view src) {
  auto parsed = ParseCs(src);
  TSNode method = FirstOfKind(parsed.root, "method_declaration");
  std::vector<std::string> out;
  // The node and the text must come from the same parse, since attribute names and arguments are
  // cut out of parsed.source.
  for (const csAttribute& a : parseAttributes(method, parsed.source)) {
    EXPECT_TRUE(a.Present);
    // The dash keeps a missing argument apart from an empty one: `[HttpGet]` prints as HttpGet:-
    // and `[HttpGet("")]` as HttpGet: with nothing after the colon.
    out.push_back(a.Name + ":" + (a.HasArg ? a.Arg : "-"));
  }
  return out;
}

// Covers how names are shortened and which argument counts. `[Attribute]` gives ":-" because
// removing the suffix leaves an empty name, and the escaped quote keeps its backslash because
// literals are not decoded.
TEST(ControllerAttributesTest, ReadsNamesAndFirstStringArgument) {
  struct Case {
    std::string attrs;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"([HttpGet("{id}")])", {"HttpGet:{id}"}},
      {R"([Microsoft.AspNetCore.Mvc.HttpGet("a")])", {"HttpGet:a"}},
      {R"([HttpGetAttribute("a")])", {"HttpGet:a"}},
      {R"([Attribute])", {":-"}},
      {R"([HttpPost, Route("items")] [Authorize])", {"HttpPost:-", "Route:items", "Authorize:-"}},
      {R"([HttpGet(@"files/{name}")])", {"HttpGet:files/{name}"}},
      {R"([HttpGet($"{Base}/x")])", {"HttpGet:-"}},
      {R"([HttpGet(Routes.X)])", {"HttpGet:-"}},
      {R"([HttpGet("")])", {"HttpGet:"}},
      {R"([HttpGet("a\"b")])", {R"(HttpGet:a\"b)"}},
      // Only the first argument is read; a property set by name is none,
      // a parameter named with a colon is.
      {R"([HttpGet(Order = 1, "late")])", {"HttpGet:-"}},
      {R"([Route(Name = "n")])", {"Route:-"}},
      {R"([HttpGet(Name = "ListItems")])", {"HttpGet:-"}},
      {R"([HttpGet("x", Name = "n", Order = 2)])", {"HttpGet:x"}},
      {R"([Route(template: "t")])", {"Route:t"}},
      {R"([Generic<int>("g")])", {"Generic:g"}},
  };
  for (const Case& c : cases) {
    // The attributes are placed before a method, the declaration that ctrlTestAttrs looks for. The
    // streamed text names the failing row.
    EXPECT_EQ(ctrlTestAttrs("class C { " + c.attrs + " public void M() {} }"), c.want) << c.attrs;
  }
}

// One class holds a field for each literal form, so each row can pick its node by kind. The
// verbatim row expects y""z with the quotes still doubled, since only the delimiters are removed.
TEST(ControllerAttributesTest, StringLiteralTextAcceptsOnlyPlainAndVerbatim) {
  auto parsed = ParseCs(R"(class C { string a = "x"; string b = @"y""z"; string c = $"i"; string d = "u"u8; int e = 1; })");
  struct Case {
    const char* kind;
    std::string want;
    bool found;
  };
  const std::vector<Case> cases = {
      {"string_literal", "x", true},
      {"verbatim_string_literal", "y\"\"z", true},
      {"interpolated_string_expression", "", false},
      {"integer_literal", "", false},
  };
  for (const Case& c : cases) {
    TSNode n = FirstOfKind(parsed.root, c.kind);
    // An assertion, so that a kind missing from the parse stops the test instead of passing as
    // "not found" in the rows that expect false.
    ASSERT_FALSE(ts_node_is_null(n)) << c.kind;
    auto [text, found] = stringLiteralText(n, parsed.source);
    EXPECT_EQ(found, c.found) << c.kind;
    EXPECT_EQ(text, c.want) << c.kind;
  }
  // A zero-initialised TSNode is a null node, which the reader must answer with false.
  EXPECT_FALSE(stringLiteralText(TSNode{}, parsed.source).second);
  // A UTF-8 suffixed literal gives no value.
  auto literals = testutil::AllOfKind(parsed.root, "string_literal");
  // The plain and the u8 literal have the same node kind, so two are expected. The second is
  // refused by its text, which ends in 8 and not in a quote.
  ASSERT_EQ(literals.size(), 2u);
  EXPECT_FALSE(stringLiteralText(literals[1], parsed.source).second);
}


// The route facts of one C# file, composed as the driver does after its walk.
FactVec ctrlTestRoutes(std::string_view src, std::string_view path = "src/Api/UsersController.cs") {
  // The facts and the scaffold come from the same walk, so the handler names in the scaffold can
  // be matched against the symbol facts.
  auto [facts, scaffold] = extractFileASTFull(src, path);
  return composeControllerRoutes(facts, scaffold);
}

// Keeps the order of the facts, so comparing with a vector also checks the order of composition.
std::vector<std::string> ctrlTestMethodPaths(const FactVec& routes) {
  std::vector<std::string> out;
  for (const facts::Fact& f : routes) out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
  return out;
}

// Each row is one class with its expected routes, ordered by method, then by verb attribute, then
// by class template. An empty list means that no route may appear, as for a method with `[Route]`
// but no verb. Rows with a class not named like a controller, a nested class and a record show
// that the attributes decide, not the class name.
TEST(ControllerRoutesTest, ComposesClassAndMethodTemplates) {
  struct Case {
    std::string cls;      // the class's attributes and name
    std::string members;  // the attributed method(s)
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"([Route("api/[controller]")] public class UsersController)", R"([HttpGet("{id}")] public void Get() {})",
       {"GET /api/Users/{id}"}},
      {R"([Route("")] public class C)", R"([HttpGet("ping")] public void P() {})", {"GET /ping"}},
      {R"([Route] public class C)", R"([HttpGet("ping")] public void P() {})", {"GET /ping"}},
      {R"([Route("api/orders")] public class C)",
       R"([HttpPost] [Route("items")] public void Add() {} [HttpGet] public void All() {})",
       {"POST /api/orders/items", "GET /api/orders"}},
      {R"([Route("r")] public class C)", R"([HttpGet("a"), HttpHead("a")] public void A() {})",
       {"GET /r/a", "HEAD /r/a"}},
      {R"([Route("r")] public class C)", R"([Route("x")] public void X() {})", {}},
      {R"([Route("api/x")] public class C)", R"([HttpGet("~/health")] public void H() {} [HttpPut("/health")] public void I() {})",
       {"GET /health", "PUT /health"}},
      {R"([Route("[controller]/[action]")] public class OrdersController)", R"([HttpGet] public void List() {})",
       {"GET /Orders/List"}},
      {R"([Route("[Controller]/[area]/[controller]")] public class Users)", R"([HttpGet] public void L() {})",
       {"GET /[Controller]/[area]/Users"}},
      {R"([Route("r")] public class C)",
       R"([Microsoft.AspNetCore.Mvc.HttpGet("q")] public void A() {} [HttpDeleteAttribute("d")] public void B() {} [AcceptVerbs("GET")] public void D() {})",
       {"GET /r/q", "DELETE /r/d"}},
      {R"([Route("r")] public class C)",
       R"([HttpGet(@"files/{name}")] public void F() {} [HttpGet($"{Base}/x")] public void G() {} [Route("m")] [HttpPatch(Routes.X)] public void H() {})",
       {"GET /r/files/{name}", "GET /r", "PATCH /r/m"}},
      {R"([Route("r")] public class C)", R"([Route("x")] [HttpGet("y")] public void Y() {})", {"GET /r/y"}},
      {R"([ApiController] public class UsersController : ControllerBase)", R"([HttpGet("a")] public void A() {})", {}},
      {R"([Route("reports")] public class ReportsService)", R"([HttpOptions] public void O() {})", {"OPTIONS /reports"}},
      {R"(public class Outer { [Route("in")] public class Inner)", R"([HttpGet("n")] public void N() {} })", {"GET /in/n"}},
      {R"([Route("rec")] public record R)", R"([HttpGet("n")] public void N() {})", {"GET /rec/n"}},
      // The stock webapi template: Name is the route's name, not its path.
      {R"([ApiController] [Route("api/[controller]")] public class ItemsController : ControllerBase)",
       R"([HttpGet(Name = "ListItems")] public void List() {} [HttpPost(Order = 1)] public void Add() {})",
       {"GET /api/Items", "POST /api/Items"}},
      // Each class-level template gives the actions' routes; an absolute
      // action template gives one.
      {R"([Route("api/[controller]")] [Route("v1/items")] public class ItemsController)",
       R"([HttpGet("{id}")] public void Get() {} [HttpGet("~/alive")] public void Alive() {})",
       {"GET /api/Items/{id}", "GET /v1/items/{id}", "GET /alive"}},
      // Without a controller template only absolute action templates route.
      {R"(public class HealthController : ControllerBase)",
       R"([HttpGet("~/alive")] public void A() {} [HttpHead("/ready")] public void R() {} [HttpGet("rel")] public void X() {} [Route("~/m")] [HttpPut] public void M() {})",
       {"GET /alive", "HEAD /ready", "PUT /m"}},
  };
  for (const Case& c : cases) {
    // The row supplies everything but the outer braces. The row with the nested class opens a
    // second brace in its class text, so its members text closes one itself.
    std::string src = "namespace Shop;\n" + c.cls + " {\n" + c.members + "\n}\n";
    EXPECT_EQ(ctrlTestMethodPaths(ctrlTestRoutes(src)), c.want) << src;
  }
}

// Pins the whole fact, not only its path. The line is 4, where the method's first attribute
// stands, and not 6, where its signature is. The handler is built from the directory and the type
// path, without the namespace Shop.
TEST(ControllerRoutesTest, RouteFactShape) {
  FactVec routes = ctrlTestRoutes(
      "namespace Shop;\n[Route(\"api/[controller]\")]\npublic class UsersController {\n"
      "  [HttpGet(\"{id}\")]\n  [Produces(\"x\")]\n  public User Get(int id) => null;\n}\n",
      "src/Shop.Api/UsersController.cs");
  // Stops here when the count is wrong, so the comparison below deals with exactly one fact.
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(facts::testing::FactLines(routes),
            R"({"kind":"route","name":"/api/Users/{id}","file":"src/Shop.Api/UsersController.cs","line":4,)"
            R"("props":{"framework":"aspnetcore","handler":"src/Shop.Api.UsersController.Get","language":"csharp","method":"GET"},)"
            R"("relations":[{"kind":"declares","target":"src/Shop.Api"},{"kind":"handled_by","target":"src/Shop.Api.UsersController.Get"}]})"
            "\n");

  // At the repository root the routes declare the walk's root directory.
  FactVec root = ctrlTestRoutes("[Route(\"r\")] public class C { [HttpGet] public void M() {} }", "C.cs");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_TRUE(root[0].HasRelation("declares", "."));
  // The name is the directory ".", the separator "." and the type path C.M, which gives two
  // leading dots.
  EXPECT_TRUE(root[0].HasRelation("handled_by", "..C.M"));
}

// Verb attributes on members of a struct, an interface and a record struct must give neither a
// route nor a log message.
TEST(ControllerRoutesTest, ActionsOutsideClassesAreDropped) {
  testing::internal::CaptureStderr();
  FactVec routes = ctrlTestRoutes(
      "struct S { [HttpGet(\"s\")] public void M() {} }\n"
      "interface I { [HttpGet(\"i\")] void M(); }\n"
      "record struct P { [HttpGet(\"p\")] public void M() {} }\n");
  EXPECT_TRUE(routes.empty());
  // Dropped without counting as conventionally routed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Hand-built scaffolds: the driver has resolved "implements" targets to the
// symbol names of the repository before composing.
struct ctrlTestRepo {
  // Both lists are filled together because the composer joins them by name: bases come from the
  // facts, templates from the scaffold.
  FactVec facts;
  aspnetScaffold scaffold;

  // Adds the symbol fact and the controller record under one name. A null route means no `[Route]`
  // at all, which differs from an empty template.
  void Class(const std::string& name, const std::vector<std::string>& bases, const char* route = nullptr) {
    facts::Fact f;
    f.kind = facts::Str("symbol");
    f.name = facts::Str(name);
    for (const std::string& b : bases) f.AddRelation(facts::Str("implements"), facts::Str(b));
    facts.push_back(std::move(f));
    controllerDecl d;
    d.Fact = name;
    // The simple name is what follows the last dot, Users from src.Users. Without a dot, rfind
    // gives npos, adding 1 wraps to 0 and the whole name is kept.
    d.Type = name.substr(name.rfind('.') + 1);
    if (route) {
      d.Templates = {route};
      d.HasRoute = true;
    }
    scaffold.controllers.push_back(std::move(d));
  }
  // Adds only the scaffold record and no symbol fact for the method, so routes built from it have
  // a handler property but no "handled_by" relation.
  void Action(const std::string& controller, const std::string& method, std::vector<verbAttr> verbs) {
    actionDecl a;
    a.Controller = controller;
    a.Symbol = controller + "." + method;
    a.Method = method;
    a.File = "src/X.cs";
    a.Line = 3;
    a.Verbs = std::move(verbs);
    scaffold.actions.push_back(std::move(a));
  }
};

// The template sits two levels above UsersController. `[controller]` must still become Users, the
// class of the action, and not the name of the base that declares it.
TEST(ControllerRoutesTest, InheritsTemplateFromRepositoryBases) {
  ctrlTestRepo repo;
  repo.Class("src.ApiBase", {}, "api/[controller]");
  repo.Class("src.Mid", {"src.ApiBase", "IDisposable"});
  // IThing and IDisposable are not among the controllers, so the search must pass over them and go
  // on with the other bases.
  repo.Class("src.UsersController", {"IThing", "src.Mid"});
  repo.Action("src.UsersController", "Get", {{"GET", "{id}"}});
  // Cycles end the search.
  repo.Class("src.A", {"src.B"});
  repo.Class("src.B", {"src.A"});
  // A and B derive from each other and neither has a template, so the search must end without one.
  // This is the single action the log counts.
  repo.Action("src.A", "Loop", {{"GET", ""}});
  testing::internal::CaptureStderr();
  FactVec routes = composeControllerRoutes(repo.facts, repo.scaffold);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("] 1 controller action(s) use"));
  EXPECT_EQ(ctrlTestMethodPaths(routes), std::vector<std::string>{"GET /api/Users/{id}"});
}

// With depth 8 the template is found in the last round of the search and gives one route; with
// depth 9 the rounds run out first and there is none.
TEST(ControllerRoutesTest, BaseSearchStopsAfterEightLevels) {
  for (int depth : {8, 9}) {
    ctrlTestRepo repo;
    // C0 derives from C1 ... from C<depth>, which carries the template.
    for (int i = 0; i <= depth; ++i) {
      std::vector<std::string> bases;
      if (i < depth) bases.push_back("src.C" + std::to_string(i + 1));
      repo.Class("src.C" + std::to_string(i), bases, i == depth ? "deep" : nullptr);
    }
    repo.Action("src.C0", "M", {{"GET", "m"}});
    testing::internal::CaptureStderr();
    FactVec routes = composeControllerRoutes(repo.facts, repo.scaffold);
    // Ends the capture so that the next round can start its own. The text is ignored, since only
    // the depth 9 round logs.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(routes.size(), depth == 8 ? 1u : 0u) << depth;
  }
}

// Both orders of the two parts must give the same route, so the part without a template may
// neither keep the slot nor take it over.
TEST(ControllerRoutesTest, PartialPartWithRouteWins) {
  for (bool routeFirst : {true, false}) {
    ctrlTestRepo repo;
    if (routeFirst) repo.Class("src.P", {}, "a");
    repo.Class("src.P", {});
    if (!routeFirst) repo.Class("src.P", {}, "a");
    repo.Action("src.P", "M", {{"GET", "m"}});
    EXPECT_EQ(ctrlTestMethodPaths(composeControllerRoutes(repo.facts, repo.scaffold)),
              std::vector<std::string>{"GET /a/m"})
        << routeFirst;
  }
}

// Index has two verbs but counts once, and About makes two. Alive is absolute, so it gives a route
// and is left out of the count.
TEST(ControllerRoutesTest, CountsConventionallyRoutedActionsOnce) {
  ctrlTestRepo repo;
  repo.Class("src.HomeController", {"Controller"});
  repo.Action("src.HomeController", "Index", {{"GET", ""}, {"HEAD", ""}});
  repo.Action("src.HomeController", "About", {{"GET", ""}});
  // An action whose templates are all absolute is attribute routed.
  repo.Action("src.HomeController", "Alive", {{"GET", "~/alive"}});
  repo.Class("src.R", {}, "r");
  repo.Action("src.R", "M", {{"POST", ""}});
  // This removes the class fact of src.R, the last one added. Its controller record remains, so
  // the template is still found and the route composed.
  repo.facts.pop_back();  // R.M has no symbol fact: handler only
  testing::internal::CaptureStderr();
  FactVec routes = composeControllerRoutes(repo.facts, repo.scaffold);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::HasSubstr("[dotnet-extractor] 2 controller action(s) use conventional routing; their "
                                      "paths come from Program.cs and were not extracted\n"));
  // One newline means that both actions are reported in a single message.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(ctrlTestMethodPaths(routes), (std::vector<std::string>{"GET /alive", "POST /r"}));
  // Guards the access to routes[1] below.
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[1].PropString("handler"), "src.R.M");
  EXPECT_FALSE(routes[1].HasRelation("handled_by", "src.R.M"));
  EXPECT_TRUE(routes[1].HasRelation("declares", "src"));
}

// Covers the early return for a scaffold without controllers, actions or minimal-API routes.
TEST(ControllerRoutesTest, NothingToComposeGivesNoFacts) {
  EXPECT_TRUE(composeControllerRoutes({}, aspnetScaffold{}).empty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
