/*
 * Checks the facts that decorated controller classes produce. Source text goes through WalkFacts,
 * and the tests compare the resulting route facts by verb, joined path, framework, handler and
 * line. Two tests skip the walk: one calls controllerBase and decoratorRouteFacts on a parsed
 * class, the other inspects the verb tables. The last test walks files from the nestjs-app test
 * data and ties routes, symbols, storage facts and decorator names together across files.
 */
#include "internal/extractors/tsextractor/decorator_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/tsextractor/orm.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WalkFacts;

// Each route as "METHOD path framework handler".
std::vector<std::string> routes(std::string_view src, std::string_view file = "src/cats/cats.controller.ts") {
  // Keeps the walk's order, so expectations can be compared as plain vectors. Symbol facts are
  // dropped, which means a source without routes gives an empty vector. The default file matters
  // because test paths yield no routes.
  std::vector<std::string> out;
  for (const facts::Fact& f : WalkFacts(src, file)) {
    if (f.kind != "route") continue;
    out.push_back(f.PropString("method").str() + " " + f.name.str() + " " + f.PropString("framework").str() + " " +
                  f.PropString("handler").str());
  }
  return out;
}

// Pins the whole fact for one route, including the order in which the walk emits facts: the route
// precedes the symbol of the method that handles it.
TEST(DecoratorRoutes, NestJSControllerRouteShape) {
  std::vector<facts::Fact> facts = WalkFacts("@Controller('cats')\nexport class CatsController {\n"
                                             "  @Get(':id')\n  findOne() {}\n}\n",
                                             "src/cats/cats.controller.ts");
  ASSERT_EQ(facts.size(), 3u);
  // The class symbol, then its routes, then its members.
  EXPECT_EQ(facts[0].name, "src/cats.CatsController");
  EXPECT_EQ(facts[2].name, "src/cats.CatsController.findOne");
  // The count assertion above has to be fatal, since the fixed indexes would otherwise read past
  // the end.
  const facts::Fact& route = facts[1];
  EXPECT_EQ(route.kind, "route");
  EXPECT_EQ(route.name, "/cats/:id");
  EXPECT_EQ(route.file, "src/cats/cats.controller.ts");
  EXPECT_EQ(route.line, 4);  // the method's line, not its decorator's
  EXPECT_EQ(route.PropString("role"), "server");
  EXPECT_EQ(route.PropString("method"), "GET");
  EXPECT_EQ(route.PropString("framework"), "nestjs");
  EXPECT_EQ(route.PropString("language"), "typescript");
  EXPECT_EQ(route.PropString("handler"), "findOne");
  // The declares target is the file's directory, while handled_by carries the full symbol name
  // that facts[2] has.
  EXPECT_THAT(route.Rels(), ElementsAre(facts::Relation{"declares", "src/cats"},
                                        facts::Relation{"handled_by", "src/cats.CatsController.findOne"}));
}

TEST(DecoratorRoutes, BasePathsAndVerbTables) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  // An array of paths contributes no base, so ['a', 'b'] with 'x' gives /x. The framework picks
  // the verb table: under the lower-case controller neither httpOptions nor Get counts, and under
  // Controller httpGet is ignored. Slashes are normalised when joining, so 'v1/' and ':id/' give
  // /v1/:id. A template path is not read, which leaves the base alone. A comment between decorator
  // and method is harmless, but a field in between takes the decorator for itself, so dropped()
  // gets no route.
  const Case cases[] = {
      {"@Controller() class A { @Get() list() {} }", {"GET / nestjs list"}},
      {"@Controller({ path: 'cats', host: 'x' }) class A { @Post('new') add() {} }", {"POST /cats/new nestjs add"}},
      {"@Controller(['a', 'b']) class A { @Get('x') x() {} }", {"GET /x nestjs x"}},
      {"@controller('/foo') class C { @httpGet('/') index() {} }", {"GET /foo inversify index"}},
      {"@controller('/foo') class C { @httpOptions('/') index() {} @Get('/x') x() {} }", {}},
      {"@Controller('n') class C { @httpGet('/x') x() {} @Options() o() {} @All('*') any() {} }",
       {"OPTIONS /n nestjs o", "ALL /n/* nestjs any"}},
      {"@Controller('a') class C { @Get('a') @Post('a') both() {} }", {"GET /a/a nestjs both", "POST /a/a nestjs both"}},
      {"@Controller('c') class C { @Get() /* note */ kept() {} }", {"GET /c nestjs kept"}},
      {"@Controller('c') class C { @Get() field = 1; dropped() {} }", {}},
      {"@Controller('c') class C { @Get(`${v}/x`) t() {} }", {"GET /c nestjs t"}},
      {"@Controller('c') class C { @Get() ['computed']() {} @Get() #hidden() {} }", {}},
      {"@Controller('c') class C { @ns.Get() q() {} }", {}},
      {"@Injectable() class S { @Get() list() {} }", {}},
      {"@Controller('v1/') export class C { @Delete(':id/') rm() {} }", {"DELETE /v1/:id nestjs rm"}},
  };
  // The source is printed on failure because the cases have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(routes(c.src), c.want) << c.src;
}

TEST(DecoratorRoutes, RouteLinesFollowTheirMethods) {
  std::vector<facts::Fact> facts =
      WalkFacts("@Controller('a')\nclass C {\n  @Get('a')\n  @Post('a')\n  both() {}\n}\n", "src/a.ts");
  std::vector<int> lines;
  for (const facts::Fact& f : facts) {
    if (f.kind == "route") lines.push_back(f.line);
  }
  EXPECT_THAT(lines, ElementsAre(5, 5));
}

// The same source is walked under two paths, so the difference can come from the file name alone.
TEST(DecoratorRoutes, TestFilesDeclareNone) {
  const char* src = "@Controller('cats') export class C { @Get() list() {} }";
  EXPECT_THAT(routes(src, "test/cats.controller.spec.ts"), IsEmpty());
  EXPECT_THAT(routes(src, "src/cats.controller.ts"), ElementsAre("GET /cats nestjs list"));
}

TEST(DecoratorRoutes, ControllerBaseOfClassWithoutBody) {
  auto parsed = testing::ParseTS("@Controller('x') class A {}");
  // Without an export keyword the class is the root's first named child, and its decorator lies
  // inside the class node.
  TSNode cls = ts_node_named_child(parsed.root, 0);
  ControllerBase base = controllerBase(*parsed.kinds, cls, parsed.source);
  EXPECT_TRUE(base.controller);
  EXPECT_EQ(base.base, "x");
  EXPECT_EQ(base.framework, "nestjs");
  // A null body node must be accepted and give no routes, even though the class is a controller.
  EXPECT_THAT(decoratorRouteFacts(*parsed.kinds, cls, TSNode{}, parsed.source, "a.ts", ".", "A"), IsEmpty());
}

// The sizes are exact, so adding a verb to either table means updating them here.
TEST(DecoratorRoutes, VerbTablesDifferOnlyInOptions) {
  const auto& tables = decoratorRouteVerbs();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables.at("nestjs").size(), 8u);
  EXPECT_EQ(tables.at("inversify").size(), 7u);
  EXPECT_EQ(tables.at("inversify").count("httpOptions"), 0u);
}

TEST(DecoratorRoutes, NestJSFixtureBindsEveryRouteToItsHandler) {
  const std::string root = std::string(TARVO_TESTDATA) + "/nestjs-app";
  // The flag found for the fixture root is handed to every walk below, as the storage facts of the
  // entity files are expected too.
  const bool typeorm = orm::detectORMs(root).typeORM;
  EXPECT_TRUE(typeorm);
  std::vector<facts::Fact> all;
  for (const char* file : {"src/cats/cats.controller.ts", "src/cats/cats.service.ts", "src/cats/health.controller.ts",
                           "src/entities/cat.entity.ts", "src/entities/owner.entity.ts",
                           "test/cats.controller.spec.ts"}) {
    auto text = base::read_file(root + "/" + file);
    ASSERT_TRUE(text.ok()) << file;
    for (facts::Fact& f : WalkFacts(*text, file, typeorm)) all.push_back(std::move(f));
  }
  std::vector<std::string> got;
  // Symbols are gathered in a pass of their own because a route is emitted before its handler's
  // symbol; a single pass would not find the target yet.
  NameSet symbols;
  for (const facts::Fact& f : all) {
    if (f.kind == "symbol") symbols.insert(f.name.str());
  }
  for (const facts::Fact& f : all) {
    if (f.kind == "route") {
      got.push_back(f.PropString("method").str() + " " + f.name.str() + " " + std::to_string(f.line));
      // Fatal, since the next line indexes the second relation.
      ASSERT_EQ(f.Rels().size(), 2u);
      EXPECT_TRUE(symbols.contains(f.Rels()[1].target.view())) << f.Rels()[1].target.view();
    } else if (f.kind == "storage") {
      got.push_back("entity " + f.name.str() + " " + f.PropString("table").str());
    }
  }
  EXPECT_THAT(got, ElementsAre("GET /cats 9", "GET /cats/:id 15", "POST /cats 21", "POST /cats/bulk 21",
                               "DELETE /cats/:id 26", "GET /health 7", "HEAD /health 7", "entity src/entities.Cat cats",
                               "entity src/entities.Owner Owner"));
  // The decorators of members, their own and those before them.
  NameMap decorators;
  for (const facts::Fact& f : all) {
    if (f.kind == "symbol") decorators[f.name.str()] = f.PropString("decorators").str();
  }
  // Names come out sorted and without repeats: create has two POST routes yet lists Post once.
  EXPECT_EQ(decorators["src/entities.Cat.name"], "Column Index");
  EXPECT_EQ(decorators["src/entities.Cat"], "Entity Index");
  EXPECT_EQ(decorators["src/cats.CatsController.create"], "Post");
  EXPECT_EQ(decorators["src/cats.HealthController.check"], "Get Head");
}

}  // namespace
}  // namespace tarvo::tsextractor
