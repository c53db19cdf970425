// Routes as their applications serve them, across the files of a project:
// NestJS global prefixes and URI versioning, Express routers mounted under
// paths, middleware and chained routes, and the handlers routes name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::UnorderedElementsAreArray;
using testing::TempRepo;

// "METHOD path file" of each server route, with " mount=<prefix>" and
// " -> <handler>" when the route has them.
std::vector<std::string> ServedRoutes(const std::vector<std::pair<std::string, std::string>>& files) {
  // The whole extractor runs on a real directory, so file reading, alias configuration and handler
  // binding all take part, unlike in tests that call one collecting step.
  TempRepo repo;
  std::vector<std::string> list;
  for (const auto& [rel, src] : files) {
    repo.Write(rel, src);
    list.push_back(rel);
  }
  TSExtractor ts;
  auto facts = ts.Extract(base::Context(), repo.path(), list);
  // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a vector. The check below then stops a failed result from being
  // dereferenced.
  EXPECT_TRUE(facts.ok());
  std::vector<std::string> out;
  if (!facts.ok()) return out;
  for (const facts::Fact& f : *facts) {
    // Other kinds of fact, and routes that are not served, are dropped here, so tests can list
    // server routes exhaustively.
    if (f.kind != "route" || f.PropString("role") != "server") continue;
    std::string line = f.PropString("method").str() + " " + f.name.str() + " " + f.file.str();
    // The suffix is left out for an empty prefix, so an expected line without " mount=" also
    // asserts that none was set.
    if (const base::Str& m = f.PropString("mount_prefix"); !m.empty()) line += " mount=" + m.str();
    for (const facts::Relation& r : f.Rels()) {
      // Each relation adds its own arrow, so a route bound to two handlers would not match a line
      // that expects one.
      if (r.kind == "handled_by") line += " -> " + r.target.str();
    }
    out.push_back(std::move(line));
  }
  return out;
}

TEST(ServedRoutes, NestGlobalPrefixAndURIVersioning) {
  // The exclude list uses both accepted forms, a bare string and an object with a path. Under URI
  // versioning "v" and the version follow the global prefix, and version "1" applies where neither
  // controller nor method names one.
  const std::string main_ts =
      "async function bootstrap() {\n"
      "  const app = await NestFactory.create(AppModule);\n"
      "  app.setGlobalPrefix('api', { exclude: ['health', { path: 'metrics', method: RequestMethod.GET }] });\n"
      "  app.enableVersioning({ type: VersioningType.URI, defaultVersion: '1' });\n"
      "  await app.listen(3000);\n"
      "}\n";
  // A version on the method overrides that of its controller: findOne keeps "2" and is served
  // under "/api/v2", while create moves to "/api/v3".
  const std::string users =
      "@Controller({ path: 'users', version: '2' })\n"
      "export class UsersController {\n"
      "  @Get(':id') findOne() {}\n"
      "  @Version('3') @Post() create() {}\n"
      "}\n";
  // The controller has no path and no version, so each method shows one rule by itself. Excluded
  // paths lose "/api" but keep the default version, as in "/v1/health". VERSION_NEUTRAL does the
  // opposite and gives "/api/ping". A list of versions gives one route per version, both bound to
  // the same method.
  const std::string misc =
      "@Controller()\n"
      "export class MiscController {\n"
      "  @Get('health') health() {}\n"
      "  @Get('metrics') metrics() {}\n"
      "  @Get('items') items() {}\n"
      "  @Version(VERSION_NEUTRAL) @Get('ping') ping() {}\n"
      "  @Version(['4', '5']) @Get('both') both() {}\n"
      "}\n";
  EXPECT_THAT(ServedRoutes({{"src/main.ts", main_ts}, {"src/users/users.controller.ts", users},
                            {"src/misc.controller.ts", misc}}),
              UnorderedElementsAreArray({
                  "GET /api/v2/users/:id src/users/users.controller.ts mount=/api/v2 -> src/users.UsersController.findOne",
                  "POST /api/v3/users src/users/users.controller.ts mount=/api/v3 -> src/users.UsersController.create",
                  "GET /v1/health src/misc.controller.ts mount=/v1 -> src.MiscController.health",
                  "GET /v1/metrics src/misc.controller.ts mount=/v1 -> src.MiscController.metrics",
                  "GET /api/v1/items src/misc.controller.ts mount=/api/v1 -> src.MiscController.items",
                  "GET /api/ping src/misc.controller.ts mount=/api -> src.MiscController.ping",
                  "GET /api/v4/both src/misc.controller.ts mount=/api/v4 -> src.MiscController.both",
                  "GET /api/v5/both src/misc.controller.ts mount=/api/v5 -> src.MiscController.both",
              }));
  // Without a bootstrap that says so, a controller's path is served as written.
  EXPECT_THAT(ServedRoutes({{"src/users/users.controller.ts", users}}),
              UnorderedElementsAreArray({
                  "GET /users/:id src/users/users.controller.ts -> src/users.UsersController.findOne",
                  "POST /users src/users/users.controller.ts -> src/users.UsersController.create",
              }));
}

// Two applications of one repository: each applies to the controllers of
// its own project.
TEST(ServedRoutes, NestPrefixesBelongToTheirProject) {
  // The same source is used in three places, so only a controller's location can decide which
  // prefix it gets.
  const std::string ctl = "@Controller('x')\nexport class X { @Get() list() {} }\n";
  // The prefixes "a" and "/b/" are both brought to the form with one leading slash and no trailing
  // one. The controller under libs/c belongs to neither application's project and must stay at
  // "/x" rather than take a neighbour's prefix.
  EXPECT_THAT(ServedRoutes({{"apps/a/src/main.ts", "app.setGlobalPrefix('a');\n"},
                            {"apps/b/src/main.ts", "app.setGlobalPrefix(\"/b/\");\n"},
                            {"apps/a/src/x.controller.ts", ctl},
                            {"apps/b/src/x.controller.ts", ctl},
                            {"libs/c/x.controller.ts", ctl}}),
              UnorderedElementsAreArray({
                  "GET /a/x apps/a/src/x.controller.ts mount=/a -> apps/a/src.X.list",
                  "GET /b/x apps/b/src/x.controller.ts mount=/b -> apps/b/src.X.list",
                  "GET /x libs/c/x.controller.ts -> libs/c.X.list",
              }));
}

TEST(ServedRoutes, ExpressRoutersAsMounted) {
  // The application starts as a property of an object and is then taken out as server.app, so
  // routes on app count only if that step is followed. The alias in jsconfig.json leads
  // "@/routes/v1" to src/routes/v1.js. In the "/api" mount the router comes after two middleware
  // arguments, one of which is itself imported from a file of the repository, so taking the first
  // name after the path would pick the wrong child.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"jsconfig.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@/*": ["src/*"]}}})"},
      {"src/app.js",
       "const express = require('express');\n"
       "const server = { app: express(), port: 3000 };\n"
       "const app = server.app;\n"
       "const v1Router = require('@/routes/v1');\n"
       "const { checkAuth, apiToken } = require('./middleware');\n"
       "app.get('/status', getStatus);\n"
       "app.get('/', home);\n"
       "app.use('/api', checkAuth, apiToken, v1Router);\n"
       "function getStatus(req, res) {}\n"
       "function home(req, res) {}\n"
       "module.exports = server;\n"},
      {"src/middleware.js", "exports.checkAuth = (req, res, next) => next();\n"},
      {"src/routes/v1.js",
       "const express = require('express');\n"
       "const router = express.Router();\n"
       "const flows = require('./flows');\n"
       "router.use('/flows', flows);\n"
       "router.route('/items')\n"
       "  .get(listItems)\n"
       "  .post(auth, createItem);\n"
       "function listItems() {}\n"
       "function createItem() {}\n"
       "module.exports = router;\n"},
      {"src/routes/flows.js",
       "import { Router } from 'express';\n"
       "import { getFlowsAction } from '../actions/flows.js';\n"
       "const router = Router();\n"
       "router.get('/', getFlowsAction);\n"
       "router.get('/:id', (req, res) => {});\n"
       "router.post('/', missingHandler);\n"
       "export default router;\n"},
      {"src/actions/flows.js", "export const getFlowsAction = async (req, res) => {};\n"},
  };
  // The prefixes add up along the mounts: "/api" and "/flows" give "/api/flows", which is also
  // where that router's own "/" is served. The application's own "/" gives no line. In post(auth,
  // createItem) the last argument is the handler. getFlowsAction is bound in the file that defines
  // it, src/actions, not where the route stands. An inline function has no name to bind and
  // missingHandler matches no symbol, so those two routes stay without an arrow.
  EXPECT_THAT(ServedRoutes(files), UnorderedElementsAreArray({
                                       "GET /status src/app.js -> src.getStatus",
                                       "GET /api/items src/routes/v1.js mount=/api -> src/routes.listItems",
                                       "POST /api/items src/routes/v1.js mount=/api -> src/routes.createItem",
                                       "GET /api/flows src/routes/flows.js mount=/api/flows -> src/actions.getFlowsAction",
                                       "GET /api/flows/:id src/routes/flows.js mount=/api/flows",
                                       "POST /api/flows src/routes/flows.js mount=/api/flows",
                                   }));
}

// Within one file: a router mounted at a path serves its root there, and an
// application held by a class serves its routes.
TEST(ServedRoutes, ExpressWithinOneFile) {
  // The application is a class field reached through this.app, while users is a local variable of
  // a method. Its "/" is declared before the mount and is still served at "/users", so the order
  // in the text does not matter. The handler this.list matches no symbol, since the class declares
  // no such method, and the route is reported without one; live is a function of the file and is
  // bound.
  EXPECT_THAT(ServedRoutes({{"src/server.ts",
                             "import express from 'express';\n"
                             "class Server {\n"
                             "  private readonly app = express();\n"
                             "  routes() {\n"
                             "    const users = express.Router();\n"
                             "    users.get('/', this.list);\n"
                             "    this.app.use('/users', users);\n"
                             "    this.app.get('/health/live', live);\n"
                             "  }\n"
                             "}\n"
                             "function live() {}\n"}}),
              UnorderedElementsAreArray({
                  "GET /users src/server.ts mount=/users",
                  "GET /health/live src/server.ts -> src.live",
              }));
}

}  // namespace
}  // namespace tarvo::tsextractor
