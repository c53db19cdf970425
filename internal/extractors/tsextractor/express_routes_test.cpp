/*
 * Checks the server route recogniser from whole sources, from its bindings and from its path
 * filter. The table and the fixtures compare the compact strings of routeLines, holding verb,
 * served path, file with line, and framework, in order, so a change in match order fails too. What
 * those strings leave out, such as role, language and relations, is checked on a single fact.
 */
#include "internal/extractors/tsextractor/express_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/tsextractor/routes_testutil.h"

namespace tarvo::tsextractor::routes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsextractor::testing::readTestdata;
using tsextractor::testing::routeLines;

struct RouteCase {
  const char* name;
  const char* src;
  // An empty list means the source must yield no fact at all.
  std::vector<std::string> want;  // routeLine of each fact, in order
};

TEST(ServerRoutes, RecogniseRoutesOfMountedObjects) {
  const RouteCase cases[] = {
      {"express app", "const app = express();\napp.get('/users/:id', h)", {"GET /users/:id f.ts:2 express"}},
      {"hono all", "const app = new Hono(); app.all('/x', h)", {"ALL /x f.ts:1 hono"}},
      {"fastify", "const app = Fastify(); app.head(\"/h\", h)", {"HEAD /h f.ts:1 fastify"}},
      {"required app", "const app = require('koa')(); app.options('/o', h)", {"OPTIONS /o f.ts:1 koa"}},
      {"router mounted",
       "const app = express();\nconst r = express.Router();\napp.use('/api', r);\nr.post('/items', h)",
       {"POST /api/items f.ts:4 express"}},
      {"router takes the parent's framework",
       "const app = new Koa(); const router = new Router(); app.use('/api', router); router.get('/k', h)",
       {"GET /api/k f.ts:1 koa"}},
      {"root and catch-all paths refused",
       "const app = express(); app.get('/', h); app.get('/*', h); app.get('', h)",
       {}},
      {"a router mounted on an unmounted router stays unmounted",
       "const app = express(); const a = Router(); const b = Router(); a.use('/b', b); app.use('/a', a);\n"
       "a.get('/x', h); b.get('/y', h)",
       {"GET /a/x f.ts:2 express"}},
      {"second mount ignored",
       "const app = express(); const r = Router(); app.use('/v1', r); app.use('/v2', r); r.get('/x', h)",
       {"GET /v1/x f.ts:1 express"}},
      {"mount without a path mounts at the parent's path; route chains",
       "const app = express(); const r = Router(); app.use(r); r.get('/x', h); app.route('/y').get(h).post(h)",
       {"GET /x f.ts:1 express", "GET /y f.ts:1 express", "POST /y f.ts:1 express"}},
      {"a mounted router's root is its mount path; middleware before the router",
       "const app = express(); const r = Router(); app.use('/api', auth, limit(), r); r.get('/', h)",
       {"GET /api f.ts:1 express"}},
      {"an application held in a property",
       "const s = { app: express() };\nconst web = s.app;\nweb.get('/a', h);\ns.app.post('/b', h);\n"
       "class K { private app = express(); f() { this.app.put('/c', h); } }",
       {"GET /a f.ts:3 express", "POST /b f.ts:4 express", "PUT /c f.ts:5 express"}},
      {"a mount without a path on a mounted router",
       "const app = express(); const api = Router(); app.use('/api', api); const r = Router();\n"
       "api.use(r, other); r.get('/x', h)",
       {"GET /api/x f.ts:2 express"}},
      {"type annotation allowed", "let app: Express = express(); app.get('/t', h)", {"GET /t f.ts:1 express"}},
      {"assignment without a declaration is not an app", "app = express(); app.get('/t', h)", {}},
      {"same call twice on a line counts once, on two lines twice",
       "const app = express();\napp.get('/d', a); app.get('/d', b);\napp.get('/d', c)",
       {"GET /d f.ts:2 express", "GET /d f.ts:3 express"}},
      {"template path kept verbatim", "const app = express(); app.get(`/u/${id}`, h)", {"GET /u/${id} f.ts:1 express"}},
      {"generic call", "const app = express(); app.get<Params>('/x', h)", {"GET /x f.ts:1 express"}},
      {"unbound receiver", "const app = express(); server.get('/x', h)", {}},
  };
  for (const RouteCase& c : cases) {
    // A failing row prints its name and the remaining rows still run.
    EXPECT_EQ(routeLines(extractServerRouteFacts(c.src, "f.ts")), c.want) << c.name;
  }
}

TEST(ServerRoutes, FactCarriesRoleLanguageAndDirectory) {
  // The path ends in .js, yet the language is still reported as typescript.
  auto facts = extractServerRouteFacts("const app = express(); app.get('/x', h)", "src/server/app.js");
  // Ends the test on a wrong count, as facts[0] would read past an empty list.
  ASSERT_EQ(facts.size(), 1u);
  // The variable facts does not hide the namespace here, because a name before :: is never looked
  // up as a variable.
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind.view(), "route");
  EXPECT_EQ(f.PropString("role").view(), "server");
  EXPECT_EQ(f.PropString("language").view(), "typescript");
  EXPECT_TRUE(f.HasRelation("declares", "src/server"));
  EXPECT_EQ(f.Rels().size(), 1u);
  // extractFile tells configured client facts by their source property, so a server route must not
  // look like one.
  EXPECT_EQ(f.Prop("source"), nullptr);
}

TEST(ServerRoutes, BindingsFollowOnePassInTextOrder) {
  // Applications are bound before routers, so the later Router() loses the name app. If it won,
  // app would be an unmounted router and app.use('/r', router) would leave router unmounted as
  // well.
  ServerBindings b = serverBindings(
      "const app = express(); const router = new Router(); const app2 = require('fastify')();\n"
      "const app = Router(); app.use('/r', router);");
  // Checked first because operator[] below would insert an empty binding for a missing name.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_FALSE(b["app"].is_router);  // a router declaration never replaces an application
  EXPECT_TRUE(b["router"].mounted);
  EXPECT_EQ(b["router"].prefix, "/r");
  EXPECT_EQ(b["app2"].framework, "fastify");
}

TEST(ServerRoutes, CleanServerPathRefusesPathsWithoutSegments) {
  EXPECT_EQ(cleanServerPath("  /a/b/ "), "/a/b/");
  EXPECT_EQ(cleanServerPath("/files/*"), "/files/*");
  // Blank input, a missing leading slash, and a path of slashes and asterisks alone are each
  // refused.
  for (const char* refused : {"", "   ", "/", "//", "/*", "/**", "users", "*"}) {
    EXPECT_EQ(cleanServerPath(refused), std::nullopt) << refused;
  }
}

TEST(ServerRoutes, FrameworkFixtures) {
  // The second argument only labels the facts. Fixture line numbers are part of the expectation,
  // so a line added above a route breaks it.
  EXPECT_THAT(routeLines(extractServerRouteFacts(readTestdata("server-frameworks/fastify.ts"), "fastify.ts")),
              ElementsAre("GET /ping fastify.ts:4 fastify", "POST /orders fastify.ts:5 fastify"));
  EXPECT_THAT(routeLines(extractServerRouteFacts(readTestdata("server-frameworks/hono.ts"), "hono.ts")),
              ElementsAre("ALL /proxy/* hono.ts:4 hono", "GET /typed/:id hono.ts:5 hono", "GET /twice hono.ts:6 hono"));
  EXPECT_THAT(routeLines(extractServerRouteFacts(readTestdata("server-frameworks/koa.ts"), "koa.ts")),
              ElementsAre("GET /api/items/:id koa.ts:7 koa", "PUT /api/items/${itemId} koa.ts:8 koa"));
  EXPECT_THAT(extractServerRouteFacts("export const x = 1;", "x.ts"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
