// Conventional routes: registrations resolved through the file's strings and
// their defaults, the generic ones counted, and their route facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Checks conventional routing at three depths: the scan of one source text, the turning of routes
// into facts, and a whole extraction over files on disk. Scan parses a snippet, runs
// collectConventionalRoutes on it and flattens the result into Scanned, whose strings and count
// the two scan tests compare. The facts test passes hand-made routes and symbols to
// conventionalRouteFacts, so it needs no parser. The driver test writes a small web tree, extracts
// it and reads both the facts and the log line.
struct Scanned {
  std::vector<std::string> routes;  // "path controller action"
  // Registrations that were recognised but gave no route, because the pattern stays generic,
  // cannot be read from the source or is missing.
  int64_t unresolved = 0;
};

// The file and directory passed on are the same for every snippet. Scanned drops a route's file,
// directory and line, so the scan tests say nothing about them.
Scanned Scan(std::string_view src) {
  testutil::ParsedCs parsed = testutil::ParseCs(src);
  auto [routes, unresolved] = collectConventionalRoutes(parsed.root, parsed.source, "web/Program.cs", "web");
  Scanned out;
  out.unresolved = unresolved;
  // A route with neither controller nor action ends in two spaces, as in "/Admin  ", and the
  // expected strings have to keep them.
  for (const conventionalRoute& r : routes) out.routes.push_back(r.Path + " " + r.Controller + " " + r.Action);
  return out;
}

TEST(ConventionalScan, Registrations) {
  struct Case {
    std::string name;
    std::string src;
    std::vector<std::string> routes;
    int64_t unresolved;
  };
  // In a row, a resolved registration shows up in routes and one left over in unresolved. An empty
  // list with a count of 0 therefore means that the call was not taken for a registration at all,
  // which is what the last row checks.
  const std::vector<Case> cases = {
      {"placeholders without defaults",
       R"(app.MapControllerRoute("default", "{controller=Home}/{action=Index}/{id?}");)", {}, 1},
      {"named pattern and defaults",
       R"(app.MapControllerRoute(name: "blog", pattern: "blog/{*article}", defaults: new { controller = "Blog", action = "Article" });)",
       {"/blog/{*article} Blog Article"}, 0},
      {"placeholders filled by defaults, member names in any case",
       R"(app.MapControllerRoute("home", "{controller}/{action}", defaults: new { Controller = "Home", ACTION = "Index" });)",
       {"/Home/Index Home Index"}, 0},
      {"a controller default other than Home stays",
       R"(app.MapControllerRoute("shop", "{controller=Shop}/{action}", defaults: new { controller = "A", action = "B" });)",
       {}, 1},
      {"positional defaults are ignored",
       R"(app.MapControllerRoute("x", "{controller}/{action}", new { controller = "A", action = "B" });)", {}, 1},
      {"non-literal default values are ignored",
       R"(app.MapControllerRoute("x", "docs/{action}", defaults: new { controller = "Docs", action = Names.Read });)",
       {}, 1},
      {"pattern from a top-level variable, trailing slash dropped",
       "var p = \"about/\";\napp.MapControllerRoute(\"about\", p, defaults: new { controller = \"Info\", action = \"About\" });",
       {"/about Info About"}, 0},
      {"pattern from configuration", R"(app.MapControllerRoute("cfg", builder.Configuration["Route"]);)", {}, 1},
      {"area from areaName",
       R"(app.MapAreaControllerRoute(name: "admin", areaName: "Admin", pattern: "{area:exists}/{controller}/{action}", defaults: new { controller = "Users", action = "List" });)",
       {"/Admin/Users/List Users List"}, 0},
      {"area without defaults",
       R"(app.MapAreaControllerRoute(name: "admin", areaName: "Admin", pattern: "{area:exists}/{controller}/{action}");)",
       {}, 1},
      {"positional area registration: the second argument is the pattern",
       R"(app.MapAreaControllerRoute("admin", "Admin", "{area}/dashboard");)", {"/Admin  "}, 0},
      {"root pattern and missing pattern",
       R"(app.MapControllerRoute("root", "/"); app.MapControllerRoute("only-name");)", {}, 2},
      {"no receiver, or another method: not a registration",
       R"(MapControllerRoute("a", "b"); app.MapRoute("a", "b"); app.MapControllerRoute;)", {}, 0},
  };
  for (const Case& c : cases) {
    Scanned got = Scan(c.src);
    // ElementsAreArray compares order and length too, so a surplus route fails the row. EXPECT
    // lets the remaining rows run, and the case name tells which one failed.
    EXPECT_THAT(got.routes, ElementsAreArray(c.routes)) << c.name;
    EXPECT_EQ(got.unresolved, c.unresolved) << c.name;
  }
}

TEST(ConventionalScan, PatternsFromConstantsAndLocals) {
  Scanned got = Scan(
      "class Startup {\n"
      "  void Configure(IEndpointRouteBuilder app) {\n"
      "    var local = \"shop/{action}\";\n"
      "    app.MapControllerRoute(\"a\", Pattern, defaults: new { controller = \"Home\", action = \"Index\" });\n"
      "    app.MapControllerRoute(\"b\", local, defaults: new { controller = \"Shop\", action = \"List\" });\n"
      "    Use(() => app.MapControllerRoute(\"c\", local, defaults: new { controller = \"X\", action = \"Y\" }));\n"
      "  }\n"
      "  const string Pattern = \"home/\" + \"{action}\";\n"
      "}\n");
  // Pattern folds to "home/{action}" although the const is declared after the method that uses it,
  // and the default Index fills it to /home/Index. The local becomes /shop/List in the same way.
  EXPECT_THAT(got.routes, ElementsAreArray({"/home/Index Home Index", "/shop/List Shop List"}));
  EXPECT_EQ(got.unresolved, 1);  // the lambda does not see the method's local
}

TEST(ConventionalFacts, FirstPathWinsAndUniqueHandler) {
  // The second route repeats the first path with a lower line and a file name that sorts earlier,
  // so the result shows that list order decides and not a sort by file or line.
  const std::vector<conventionalRoute> routes = {
      {"/blog/{*article}", "Blog", "Article", "web/Program.cs", "web", 7},
      {"/blog/{*article}", "Other", "Thing", "web/Late.cs", "web", 3},
      {"/Home/Index", "Home", "Index", "web/Program.cs", "web", 9},
      {"/plain", "", "Index", "web/Program.cs", "web", 11},
  };
  // A substring search for BlogController.Article would also hit ArticleList and
  // XBlogController.Article2. The handler has to come from the exact controller and action
  // segments.
  const StringSet symbols = {"web.BlogController.Article", "web.BlogController.ArticleList", "a.HomeController.Index",
                             "b.HomeController.Index", "web.XBlogController.Article2"};
  FactVec got = conventionalRouteFacts(routes, symbols);
  // Four routes with one repeated path leave three facts. ASSERT ends the test here, since the
  // indexes below would run past a shorter result.
  ASSERT_EQ(got.size(), 3u);

  facts::Fact want;
  want.kind = "route";
  want.name = "/blog/{*article}";
  want.file = "web/Program.cs";
  want.line = 7;
  want.SetProp("method", base::Value("GET"));
  want.SetProp("framework", base::Value("aspnetcore"));
  want.SetProp("language", base::Value("csharp"));
  want.SetProp("routing", base::Value("conventional"));
  want.SetProp("controller", base::Value("Blog"));
  want.SetProp("action", base::Value("Article"));
  want.SetProp("handler", base::Value("web.BlogController.Article"));
  want.AddRelation(facts::Str("declares"), facts::Str("web"));
  want.AddRelation(facts::Str("handled_by"), facts::Str("web.BlogController.Article"));
  EXPECT_EQ(facts::testing::FactLines({got[0]}), facts::testing::FactLines({want}));

  // Two HomeControllers: the action is named but no handler is chosen.
  EXPECT_EQ(got[1].PropString("controller"), "Home");
  EXPECT_EQ(got[1].Prop("handler"), nullptr);
  // The route with a handler above carries declares and handled_by, so a single relation confirms
  // that no handler was linked.
  EXPECT_EQ(got[1].Rels().size(), 1u);
  // Without a controller neither name is written.
  EXPECT_EQ(got[2].Prop("action"), nullptr);
}

// Through the driver: the route meets the controller's symbol and the
// summary line counts registrations before their paths are deduplicated.
TEST(ConventionalDriver, RoutesAndLogLine) {
  const base::TempTree tree("dotnet-conventional");
  const std::filesystem::path root = tree.path();
  std::filesystem::create_directories(root / "web" / "Controllers");
  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // disk before the extractor reads it.
  std::ofstream(root / "web" / "Program.cs")
      << "var app = WebApplication.Create(args);\n"
         "app.MapControllerRoute(name: \"blog\", pattern: \"blog/{*article}\",\n"
         "    defaults: new { controller = \"Blog\", action = \"Article\" });\n"
         "app.MapControllerRoute(\"again\", \"blog/{*article}\", defaults: new { controller = \"Blog\", action = "
         "\"Article\" });\n"
         "app.MapControllerRoute(\"default\", \"{controller=Home}/{action=Index}/{id?}\");\n";
  std::ofstream(root / "web" / "Controllers" / "BlogController.cs")
      << "namespace Shop;\npublic class BlogController : Controller {\n  public IActionResult Article() => View();\n}\n";

  ::testing::internal::CaptureStderr();
  auto got = CSharpExtractor().Extract(base::Context::background(), root.string(),
                                       {"web/Program.cs", "web/Controllers/BlogController.cs"});
  // Fetched before the ASSERT, so that the capture ends even when the extraction failed.
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());

  const facts::Fact* route = facts::testing::FindFact(*got, "route", "/blog/{*article}");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->line, 2);
  // Symbol names are built from the directory and not from the namespace: web/Controllers,
  // BlogController and Article appear, Shop does not.
  EXPECT_EQ(route->PropString("handler"), "web/Controllers.BlogController.Article");
  // Both blog registrations count as resolved although they end in one route fact. The default
  // template is the one left generic.
  EXPECT_THAT(log, HasSubstr("[dotnet-extractor] conventional routing: 2 registration(s) resolved, 1 left generic "
                             "(a {controller}/{action} template needs each controller's area)"));
}

}  // namespace
}  // namespace tarvo::dotnetextractor
