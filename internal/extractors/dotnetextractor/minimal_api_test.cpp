// Minimal-API endpoints: which registrations make routes, the prefixes of
// route groups through chains and locals, handlers, and the route facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/facts/testing.h"
#include "internal/facts/vocab.h"

namespace tarvo::dotnetextractor {
namespace {

// Each route as "METHOD PATH HANDLER@LINE" (handler "-" when none).
std::vector<std::string> MinimalRoutesOf(std::string_view src, std::string rel = "src/Api/Program.cs") {
  // A TSNode is a handle into its syntax tree and gives its text as byte offsets, so the parse
  // result is held in a local while the scan runs, and the scan reads parsed.source, the text that
  // goes with that tree.
  testutil::ParsedCs parsed = testutil::ParseCs(src);
  std::vector<std::string> out;
  // No call list is passed, so the prefixes of calling groups are not applied here. A route mapped
  // on a method's group parameter shows its own relative path, such as /items for
  // group.MapGet("/items", Handler).
  for (const minimalRoute& r : collectMinimalRoutes(parsed.root, parsed.source, rel, csDirOf(rel))) {
    // File and Dir are left out of the output string, so they are checked here for each route
    // found.
    EXPECT_EQ(r.File, rel);
    EXPECT_EQ(r.Dir, csDirOf(rel));
    out.push_back(r.Method + " " + r.Path + " " + (r.Handler.empty() ? "-" : r.Handler) + "@" +
                  std::to_string(r.Line));
  }
  return out;
}

// "METHOD path" of each route fact.
std::vector<std::string> ctrlPaths(const FactVec& routes) {
  // The order of the facts is kept, so callers can assert on order as well as content.
  std::vector<std::string> out;
  for (const facts::Fact& f : routes) out.push_back(f.PropString("method").str() + " " + f.name.str());
  return out;
}

// One table row: a snippet and the routes expected from it, in source order, since the scan pushes
// children in reverse and so pops them in document order.
struct MinimalCase {
  const char* name;
  const char* src;
  std::vector<std::string> want;
  // A file with no directory has "." as its Dir, and handler names start with the Dir followed by
  // a dot. That is why handler X in class E is expected as "..E.X", while src/Api/Program.cs gives
  // "src/Api.Endpoints.Create".
  std::string rel = "E.cs";
};

TEST(MinimalApi, RegistrationsAndGroups) {
  // Two rules explain the less obvious rows. A local function gets a fresh binding table, so
  // g.MapGet("/y", Y) inside Local finds no g and falls back to the empty prefix, giving /y; a
  // lambda keeps the table of its method, so /in/l is joined. A prefix that is not a literal marks
  // its group as unknown, and a child group copies that mark: h, made from g, is unknown too, so
  // /b is dropped along with /a.
  const std::vector<MinimalCase> cases = {
      {"top-level lambda: no handler",
       "var app = WebApplication.Create();\napp.MapGet(\"/users/{id}\", (int id) => id);\n",
       {"GET /users/{id} -@2"}},
      {"every verb, other mapping methods ignored",
       "app.MapGet(\"a\", F);\napp.MapPost(\"a\", F);\napp.MapPut(\"a\", F);\napp.MapDelete(\"a\", F);\n"
       "app.MapPatch(\"a\", F);\napp.MapMethods(\"a\", new[]{\"GET\"}, F);\napp.Map(\"a\", F);\n"
       "app.MapFallback(\"a\", F);\n",
       {"GET /a -@1", "POST /a -@2", "PUT /a -@3", "DELETE /a -@4", "PATCH /a -@5"}},
      {"groups through locals inside a class method",
       "class Endpoints {\n  void Configure(WebApplication app) {\n    var api = app.MapGroup(\"/api\");\n"
       "    var shop = api.MapGroup(\"shop\");\n    shop.MapPost(\"/orders\", Create);\n  }\n}\n",
       {"POST /api/shop/orders src/Api.Endpoints.Create@5"},
       "src/Api/Program.cs"},
      {"group chained into the registration",
       "app.MapGroup(\"/api\").MapGet(\"/\", List);\n", {"GET /api -@1"}},
      {"group carried through chained calls",
       "var g = app.MapGroup(\"/v1\").WithTags(\"x\").RequireAuthorization();\ng.MapGet(\"items\", L);\n",
       {"GET /v1/items -@2"}},
      {"constant group prefix drops routes, also through a child group",
       "var g = app.MapGroup(Prefix);\ng.MapGet(\"/a\", A);\nvar h = g.MapGroup(\"h\");\nh.MapGet(\"/b\", B);\n"
       "app.MapGet(\"/kept\", K);\n",
       {"GET /kept -@5"}},
      {"binding is per method and not seen in a local function",
       "class E {\n  void A(IEndpointRouteBuilder app) {\n    var g = app.MapGroup(\"/a\");\n    g.MapGet(\"/x\", X);\n"
       "    void Local() { g.MapGet(\"/y\", Y); }\n  }\n  void B() { g.MapGet(\"/z\", Z); }\n}\n",
       {"GET /a/x ..E.X@4", "GET /y ..E.Y@5", "GET /z ..E.Z@7"}},
      {"parameter receiver gives the empty prefix",
       "static class M {\n  static void Map(RouteGroupBuilder group) { group.MapGet(\"/items\", Handler); }\n}\n",
       {"GET /items ..M.Handler@2"}},
      {"templates that are not plain literals make nothing",
       "app.MapGet(Route, F);\napp.MapGet($\"/x/{v}\", F);\napp.MapGet(pattern: \"/n\", F);\napp.MapGet(@\"/verbatim\", F);\n",
       {"GET /verbatim -@4"}},
      {"identical registrations are all kept",
       "app.MapGet(\"/dup\", F);\napp.MapGet(\"/dup\", F);\n", {"GET /dup -@1", "GET /dup -@2"}},
      {"member-access handlers and nested types",
       "class Outer {\n  class Inner {\n    void M(WebApplication app) {\n      app.MapGet(\"/a\", Handlers.Get);\n"
       "      app.MapGet(\"/b\", Get);\n    }\n  }\n}\n",
       {"GET /a -@4", "GET /b ..Outer.Inner.Get@5"}},
      {"expression-bodied method and lambda bodies are scanned",
       "class R {\n  void M(WebApplication app) => app.MapGet(\"/arrow\", H);\n"
       "  void N(WebApplication app) { Run(() => { var g = app.MapGroup(\"/in\"); g.MapGet(\"l\", H); }); }\n}\n",
       {"GET /arrow ..R.H@2", "GET /in/l ..R.H@3"}},
      {"property accessors and field initialisers are not scanned",
       "class P {\n  object X => app.MapGet(\"/prop\", H);\n  object Y = app.MapGet(\"/field\", H);\n}\n", {}},
  };
  // Comparing whole vectors checks order and duplicates too, and the case name identifies a
  // failing row. Bindings cannot leak between rows, because each scan starts with its own tables.
  for (const MinimalCase& c : cases) EXPECT_EQ(MinimalRoutesOf(c.src, c.rel), c.want) << c.name;
}

// Group prefixes fold exactly as repeated JoinRoutePath calls would, odd
// slashes and blanks included.
TEST(MinimalApi, GroupChainJoinsLikeJoinRoutePath) {
  // The blanks are there to reach the trimming in minimalJoinInto. With " a ", "b/ /", "c" the
  // path grows to "/a", then to "/a/b/ " with a blank last segment; joining "c" first cuts that
  // segment and its slash, leaving "/a/b/c". With "//" and "" nothing is appended at all, and the
  // empty result becomes "/".
  const std::vector<std::vector<std::string>> chains = {
      {"/api", "v1", "/users/"}, {"", "/", "x"}, {" a ", "b/ /", "c"}, {"a/ /", " "},
      {"a /", "/ b"},            {"//", ""},     {"x", "a/ /", "/y"},
  };
  for (const auto& segs : chains) {
    std::string src = "app";
    std::string want;
    for (const std::string& s : segs) {
      src += ".MapGroup(\"" + s + "\")";
      // The reference value folds from the empty string in written order. The scanner meets the
      // last MapGroup first and has to walk its list backwards to get the same order.
      want = facts::JoinRoutePath(want, s);
    }
    // The leaf is joined by JoinRoutePath in registration, not by minimalJoinInto, so this also
    // checks that a folded prefix is a valid input to that join. Its trailing blank tests trimming
    // of the template itself.
    src += ".MapGet(\"leaf \", F);\n";
    want = facts::JoinRoutePath(want, "leaf ");
    EXPECT_EQ(MinimalRoutesOf(src, "E.cs"), std::vector<std::string>{"GET " + want + " -@1"}) << src;
  }
}

// A chain far deeper than any stack would allow, both inline and bound.
TEST(MinimalApi, DeepMapGroupChain) {
  // Every chained call wraps the one before it, so the syntax tree is at least this deep and a
  // recursive visit could exhaust the stack. Time matters as well: groupCall returns early on
  // MapGroup, otherwise each link would reread the rest of the chain and the cost would grow
  // quadratically.
  constexpr int kDepth = 10000;
  std::string chain = "app";
  for (int i = 0; i < kDepth; ++i) chain += ".MapGroup(\"g\")";
  std::string want = "";
  for (int i = 0; i < kDepth; ++i) want += "/g";
  std::string src = "var deep = " + chain + ";\ndeep.MapGet(\"/end\", F);\n" + chain + ".MapPost(\"x\", F);\n";
  EXPECT_EQ(MinimalRoutesOf(src, "E.cs"),
            (std::vector<std::string>{"GET " + want + "/end -@2", "POST " + want + "/x -@3"}));
}

TEST(MinimalApi, RouteFacts) {
  // The rows cover a handler that is a known symbol, a handler that is not, and no handler. Group
  // is not given and stays empty.
  std::vector<minimalRoute> routes = {
      {"POST", "/api/shop/orders", "src/Api.Endpoints.Create", "src/Api/Endpoints.cs", "src/Api", 5},
      {"GET", "/x", "src/Api.Endpoints.Missing", "src/Api/Endpoints.cs", "src/Api", 6},
      {"GET", "/x", "", "Program.cs", ".", 2},
  };
  // A handler missing from this set costs the route its handler property and handled_by relation,
  // but the route fact itself is still made.
  FactVec got = minimalRouteFacts(routes, StringSet{"src/Api.Endpoints.Create"});
  // Properties are expected in key order, not in the order they were set, while relations keep the
  // order they were added. The two GET /x routes stay separate facts.
  EXPECT_EQ(facts::testing::FactLines(got),
            "{\"kind\":\"route\",\"name\":\"/api/shop/orders\",\"file\":\"src/Api/Endpoints.cs\",\"line\":5,"
            "\"props\":{\"framework\":\"aspnetcore\",\"handler\":\"src/Api.Endpoints.Create\",\"language\":\"csharp\","
            "\"method\":\"POST\"},\"relations\":[{\"kind\":\"declares\",\"target\":\"src/Api\"},"
            "{\"kind\":\"handled_by\",\"target\":\"src/Api.Endpoints.Create\"}]}\n"
            "{\"kind\":\"route\",\"name\":\"/x\",\"file\":\"src/Api/Endpoints.cs\",\"line\":6,"
            "\"props\":{\"framework\":\"aspnetcore\",\"language\":\"csharp\",\"method\":\"GET\"},"
            "\"relations\":[{\"kind\":\"declares\",\"target\":\"src/Api\"}]}\n"
            "{\"kind\":\"route\",\"name\":\"/x\",\"file\":\"Program.cs\",\"line\":2,"
            "\"props\":{\"framework\":\"aspnetcore\",\"language\":\"csharp\",\"method\":\"GET\"},"
            "\"relations\":[{\"kind\":\"declares\",\"target\":\".\"}]}\n");
}

// Endpoints mapped on the route-group parameter of an extension method lie
// under each group the method is called on, in another file, through a
// static call or through another such method; a method no one calls on a
// group keeps its paths.
TEST(MinimalApi, GroupExtensionMethodsTakeTheirCallersPrefixes) {
  // This file holds the mapping methods but no outside caller, so its routes carry relative paths
  // plus the name of their method. Plain static methods are named with their type, which keeps
  // GetTenantsEndpoint.Map apart from OtherEndpoint.Map.
  auto [facts, scaffold] = extractFileASTFull(R"(namespace Api;
public static class RuleEndpoints {
    public static RouteGroupBuilder MapRuleEndpoints(this RouteGroupBuilder group) {
        group.MapGet("{id:guid}", Get);
        group.MapPost("", Create);
        var admin = group.MapGroup("admin");
        admin.MapDelete("{id}", Delete);
        group.MapTagEndpoints();
        return group;
    }
    public static void MapTagEndpoints(this IEndpointRouteBuilder routes) { routes.MapGet("tags", Tags); }
    public static void MapLoose(this RouteGroupBuilder g) { g.MapGet("loose", Loose); }
    public static void Helper(RouteGroupBuilder g) { g.MapGet("plain", Plain); }
}
public static class GetTenantsEndpoint {
    public static void Map(RouteGroupBuilder group) { group.MapGet("{id}", Get); }
}
public static class OtherEndpoint {
    public static void Map(RouteGroupBuilder group) { group.MapGet("other", Other); }
}
)",
                                              "src/Api/RuleEndpoints.cs");
  // The callers use three forms: an extension call on an inline chain, the same method called
  // statically with the group as first argument, and a plain static method called through its
  // type.
  auto program = extractFileASTFull(R"(var app = builder.Build();
app.MapGroup("/orgs/{orgId:guid}/rules").MapRuleEndpoints();
var v2 = app.MapGroup("/v2");
RuleEndpoints.MapRuleEndpoints(v2.MapGroup("rules"));
var tenants = app.MapGroup("/tenants");
GetTenantsEndpoint.Map(tenants);
app.MapGet("/health", () => "ok");
)",
                                    "src/Api/Program.cs");
  // The merge must come before composing, since the routes are in one scaffold and the calls that
  // give them prefixes are in the other.
  scaffold.merge(program.second);
  // Routes keep their registration order, and a route under several prefixes is repeated in sorted
  // prefix order, so /orgs comes before /v2. The tags route gets its prefix in two steps:
  // MapRuleEndpoints is reached with /v2/rules, and its inner call on the bare group passes that
  // on to MapTagEndpoints, giving /v2/rules/tags.
  EXPECT_THAT(ctrlPaths(composeControllerRoutes(facts, scaffold)),
              testing::ElementsAre("GET /orgs/{orgId:guid}/rules/{id:guid}", "GET /v2/rules/{id:guid}",
                                   "POST /orgs/{orgId:guid}/rules", "POST /v2/rules",
                                   "DELETE /orgs/{orgId:guid}/rules/admin/{id}", "DELETE /v2/rules/admin/{id}",
                                   "GET /orgs/{orgId:guid}/rules/tags", "GET /v2/rules/tags", "GET /loose",
                                   "GET /plain", "GET /tenants/{id}", "GET /other", "GET /health"));
}

// The file walk hands its minimal routes to the scaffold.
TEST(MinimalApi, FileWalkFillsScaffold) {
  auto [facts, scaffold] = extractFileASTFull("app.MapGet(\"/health\", () => \"ok\");\n", "svc/Program.cs");
  // A fatal assertion is needed because the next lines index element 0, which would be undefined
  // on an empty vector.
  ASSERT_EQ(scaffold.minimal.size(), 1u);
  EXPECT_EQ(scaffold.minimal[0].Path, "/health");
  EXPECT_EQ(scaffold.minimal[0].Dir, "svc");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
