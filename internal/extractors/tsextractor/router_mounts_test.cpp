/*
 * Checks that a route declared on a router in one file comes out under the full path at which an
 * application serves it. The end-to-end cases pass small sources through one helper, which
 * collects a record per file and then joins the records; the other cases call a single collecting
 * step and look at what it stored. Every path must be known before the first file is read, and
 * every record must exist before prefixes are carried down. Expected lines give the file and line
 * where the route is declared, not where its router is mounted.
 */
#include "internal/extractors/tsextractor/router_mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "internal/extractors/tsextractor/routes_testutil.h"

namespace tarvo::tsextractor::routes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using tsextractor::testing::readTestdata;
using tsextractor::testing::routeLines;

// Collects the router records of the given files (path to source) and
// composes their mounts.
FactList compose(const std::map<std::string, std::string>& files, const AliasTable* aliases = nullptr) {
  // All paths go in before any file is collected, because an import resolves only to a path in
  // this set. Filling it in the loop below would lose imports of files that sort later.
  NameSet known;
  for (const auto& [path, src] : files) known.insert(path);
  std::vector<routerFile> records;
  for (const auto& [path, src] : files) {
    // A file without a record is left out, so composition sees only files that contribute
    // something.
    if (std::optional<routerFile> rf = collectRouterFile(src, path, aliases, known)) records.push_back(std::move(*rf));
  }
  return composeRouterMounts(records);
}

TEST(RouterMounts, ExpressAppAcrossFiles) {
  // The fixtures are read from disk but keyed by their path without "express-app/", so imports
  // resolve as if that directory were the repository root.
  std::map<std::string, std::string> files;
  for (const char* rel : {"src/app.ts", "src/routes/users.ts", "src/routes/posts.ts", "src/routes/index.ts",
                          "src/routes/items.js", "src/routes/loop.ts"}) {
    files[rel] = readTestdata(std::string("express-app/") + rel);
  }
  FactList facts = compose(files);
  // ElementsAre fixes the order too: by file, then by line. The route at loop.ts:4 is declared
  // once but gives two facts, one for each prefix that reaches its router, "/loop" and
  // "/loop/again".
  EXPECT_THAT(routeLines(facts),
              ElementsAre("GET /admin/stats src/routes/index.ts:4 express",  //
                          "POST /items/new src/routes/items.js:5 express",
                          "GET /items src/routes/items.js:6 express",  // a router's root is its mount path
                          "GET /loop/x src/routes/loop.ts:4 express",  //
                          "GET /loop/again/x src/routes/loop.ts:4 express",
                          "GET /users/:id/posts src/routes/posts.ts:3 express",
                          "GET /users/:id/posts/:postId src/routes/posts.ts:4 express",
                          "GET /users/:id src/routes/users.ts:5 express",  //
                          "DELETE /users/:id src/routes/users.ts:6 express"));
  // The "declares" relation comes from the directory of the file that declares the route, so it is
  // "src/routes" even though the application sits in src/app.ts.
  for (const facts::Fact& f : facts) {
    EXPECT_TRUE(f.PropBool("mount_composed")) << f.name.view();
    EXPECT_EQ(f.PropString("role").view(), "server");
    EXPECT_TRUE(f.HasRelation("declares", "src/routes"));
  }
}

TEST(RouterMounts, CommonJSForms) {
  // A require without braces takes the "default" export, and module.exports is stored under that
  // same name, so the two forms meet. "./routes/users" has no extension and still finds
  // routes/users.js.
  FactList facts = compose({
      {"app.js",
       "const express = require('express'); const app = express();\n"
       "const users = require('./routes/users'); app.use('/users', users);"},
      {"routes/users.js", "const router = Router();\nrouter.get('/:id', h);\nmodule.exports = router;"},
  });
  EXPECT_THAT(routeLines(facts), ElementsAre("GET /users/:id routes/users.js:2 express"));
}

TEST(RouterMounts, ReexportedRouterDoesNotResolve) {
  // routes/index.ts only hands on a name it imported and has no router of its own. Resolving the
  // child goes one file far and does not follow that second import, so "/users" never reaches the
  // router in routes/users.ts.
  FactList facts = compose({
      {"app.ts", "import { users } from './routes'; const app = express(); app.use('/users', users);"},
      {"routes/index.ts", "import users from './users'; export { users };"},
      {"routes/users.ts", "const router = Router(); router.get('/:id', h); export default router;"},
  });
  EXPECT_THAT(facts, IsEmpty());
}

// Another file reads a record only through a router, factory or
// application of its own; a file with none of them, no mount and no route
// call keeps none. One route call or mount on an imported name keeps one.
TEST(RouterMounts, AFileWithoutServerRouterMountOrRouteCallKeepsNoRecord) {
  const NameSet known = {"routes/users.ts", "app.ts", "lib/make.ts"};
  struct Case {
    const char* src;
    bool kept;
  };
  // Imports and exports alone do not keep a record. In the second case app comes out of makeApp(),
  // not express(), so it is no application of this file. In the last two, app is merely an
  // imported name, yet the route or the mount on it is enough.
  for (const Case& c : std::initializer_list<Case>{
           {"import users from './users'; export { users }; export default users;", false},
           {"const { app } = makeApp(); import { makeApp } from '../lib/make'; export const x = 1;", false},
           {"const users = require('./users'); module.exports = { users };", false},
           {"import app from '../app'; app.get('/health', h);", true},
           {"import app from '../app'; import users from './users'; app.use('/users', users);", true},
       }) {
    EXPECT_EQ(collectRouterFile(c.src, "routes/index.ts", nullptr, known).has_value(), c.kept) << c.src;
  }
}

TEST(RouterMounts, ThreeLevelsWhateverTheFileOrder) {
  // The map sorts the files as a_b.ts, m_c.ts, z_app.ts, so the application's record comes last.
  // Composition may not count on a parent coming before its child: "/b" from z_app.ts, "/c" from
  // a_b.ts and "/leaf" give "/b/c/leaf".
  FactList facts = compose({
      {"z_app.ts", "import b from './a_b'; const app = express(); app.use('/b', b);"},
      {"a_b.ts", "import c from './m_c'; const b = Router(); b.use('/c', c); export default b;"},
      {"m_c.ts", "const c = Router(); c.get('/leaf', h); export default c;"},
  });
  EXPECT_THAT(routeLines(facts), ElementsAre("GET /b/c/leaf m_c.ts:1 express"));
}

TEST(RouterMounts, RouterMountedByTwoAppsGetsBothPrefixes) {
  // Both applications are called app, so a router or application must be identified by file and
  // name together. The single route at r.ts:1 then gives one fact per application.
  FactList facts = compose({
      {"v1.ts", "import r from './r'; const app = express(); app.use('/v1', r);"},
      {"v2.ts", "import r from './r'; const app = express(); app.use('/v2', r);"},
      {"r.ts", "const r = Router(); r.get('/x', h); export default r;"},
  });
  EXPECT_THAT(routeLines(facts), ElementsAre("GET /v1/x r.ts:1 express", "GET /v2/x r.ts:1 express"));
}

TEST(RouterMounts, UnreachableRoutersYieldNothing) {
  // Here there is an application, but it imports the router without mounting it.
  EXPECT_THAT(compose({
                  {"app.ts", "import r from './r'; const app = express();"},
                  {"r.ts", "const r = Router(); r.get('/x', h); export default r;"},
              }),
              IsEmpty());
  // Here the mount exists, but its parent is a plain router that no application reaches, so there
  // is no served path to report.
  EXPECT_THAT(compose({
                  {"lonely.ts", "import r from './r'; const top = Router(); top.use('/r', r);"},
                  {"r.ts", "const r = Router(); r.get('/x', h); export default r;"},
              }),
              IsEmpty());
}

// Two routers mounting each other must not grow their paths around the
// cycle.
TEST(RouterMounts, MutualMountsEndWithFinitePaths) {
  // The path "/a" reaches a.ts and "/a/b" reaches b.ts. The mount back at "/a" is then dropped
  // because "/a" already occurs in "/a/b", so no "/a/b/a/ra" appears.
  FactList facts = compose({
      {"app.ts", "import a from './a'; const app = express(); app.use('/a', a);"},
      {"a.ts", "import b from './b'; const a = Router(); a.use('/b', b); a.get('/ra', h); export default a;"},
      {"b.ts", "import a from './a'; const b = Router(); b.use('/a', a); b.get('/rb', h); export default b;"},
  });
  EXPECT_THAT(routeLines(facts), UnorderedElementsAre("GET /a/ra a.ts:1 express", "GET /a/b/rb b.ts:1 express"));
}

TEST(RouterMounts, BareSpecifiersResolveOnlyThroughAliases) {
  std::map<std::string, std::string> files = {
      {"app.ts", "import r from '@routes/r'; const app = express(); app.use('/x', r);"},
      {"src/routes/r.ts", "const r = Router(); r.get('/y', h); export default r;"},
  };
  // Without an alias table "@routes/r" is taken for a package, although a file with a matching
  // path exists.
  EXPECT_THAT(compose(files), IsEmpty());
  // The alias turns "@routes/r" into "src/routes/r", which then finds src/routes/r.ts. Nothing
  // else differs from the call above.
  AliasTable aliases = {{"@routes/", tsAlias{"src/routes/", "", false}}};
  EXPECT_THAT(routeLines(compose(files, &aliases)), ElementsAre("GET /x/y src/routes/r.ts:1 express"));
}

TEST(RouterMounts, RouterMountedInItsOwnFileHasNoPendingRoutes) {
  // A pending route is one whose prefix its own file cannot tell. Here the file itself mounts r at
  // "/r", so r is neither kept as an open router nor are its routes held back, even though the
  // mount is written before the route.
  std::optional<routerFile> rf = collectRouterFile(
      "const app = express(); const r = Router(); app.use('/r', r); r.get('/x', h);", "a.ts", nullptr, NameSet{"a.ts"});
  ASSERT_TRUE(rf.has_value());
  EXPECT_THAT(rf->roots, ElementsAre("app"));
  EXPECT_THAT(rf->routers, IsEmpty());
  EXPECT_THAT(rf->pending, IsEmpty());
}

// The shape of a standard Express backend: the application mounts the
// exported routes without a path, and those chain every controller's router
// onto an inner router mounted at "/api".
TEST(RouterMounts, MountsWithoutAPathAndChainedMountsCompose) {
  // Mounts without a path add nothing, so tags becomes "/api" plus "/tags", and login "/api" plus
  // "/users" plus "/login". The default export of routes.ts is a call chain with no variable to
  // name it and must still resolve. Calls such as cors() and express.json() look like makeAdmin()
  // but lead to no router, so they must yield no route.
  FactList facts = compose({
      {"src/main.ts",
       "import express from 'express';\nimport routes from './routes/routes';\nconst app = express();\n"
       "app.use(cors());\napp.use(bodyParser.json());\napp.use(routes);\n"},
      {"src/routes/routes.ts",
       "import { Router } from 'express';\nimport tagsController from './tag.controller';\n"
       "import usersController from './user.controller';\nimport { makeAdmin } from './admin';\n"
       "const api = Router()\n  .use(tagsController)\n  .use(express.json())\n  .use('/users', usersController)\n"
       "  .use(makeAdmin());\nexport default Router().use('/api', api);\n"},
      {"src/routes/tag.controller.ts", "const router = Router();\nrouter.get('/tags', h);\nexport default router;\n"},
      {"src/routes/user.controller.ts", "const router = Router();\nrouter.post('/login', h);\nexport default router;\n"},
      {"src/routes/admin.ts",
       "export function makeAdmin() {\n  const r = Router();\n  r.get('/admin', h);\n  return r;\n}\n"},
  });
  EXPECT_THAT(routeLines(facts), ElementsAre("GET /api/admin src/routes/admin.ts:3 express",
                                             "GET /api/tags src/routes/tag.controller.ts:2 express",
                                             "POST /api/users/login src/routes/user.controller.ts:2 express"));
}

TEST(RouterMounts, FactoryCallMatchesBothMountForms) {
  // The factory is called before it is declared, so factories have to be found wherever they stand
  // in the text.
  std::optional<routerFile> rf = collectRouterFile(
      "const app = express(); app.use('/x', makeRouter()); function makeRouter() { const r = Router(); return r; }",
      "a.ts", nullptr, NameSet{"a.ts"});
  ASSERT_TRUE(rf.has_value());
  // The one call is recorded twice: first as a plain mount, then as a factory mount. Code that
  // counts or walks the mounts must expect both entries.
  ASSERT_EQ(rf->mounts.size(), 2u);
  EXPECT_FALSE(rf->mounts[0].child_call);
  EXPECT_TRUE(rf->mounts[1].child_call);
  EXPECT_EQ(rf->mounts[1].child, "makeRouter");
  EXPECT_THAT(rf->factories, ElementsAre(std::pair<const std::string, std::string>("makeRouter", "r")));
}

TEST(RouterMounts, ImportsMapLocalNamesToExports) {
  NameSet known = {"x.ts", "y.js", "main.ts"};
  // Keys are local names, so "a as b" is found under "b" and not under "a". The type-only T and
  // the package express are left out, which leaves def, b and q.
  auto imports = collectRouterImports(
      "import def, { a as b, type T } from './x';\nconst { q } = require('./y.js');\nimport pkg from 'express';",
      "main.ts", nullptr, known);
  // The size is checked before the lookups because operator[] on a map adds an empty entry for a
  // missing key.
  ASSERT_EQ(imports.size(), 3u);
  EXPECT_EQ(imports["def"].export_name, "default");
  EXPECT_EQ(imports["b"].file, "x.ts");
  EXPECT_EQ(imports["b"].export_name, "a");
  EXPECT_FALSE(imports.contains("a"));
  EXPECT_EQ(imports["q"].file, "y.js");
}

TEST(RouterMounts, SpecifierListsAndEmittedExtensions) {
  // Spaces are trimmed and empty items skipped. "type Foo" is dropped as a type, "a as 1b" because
  // 1b is no identifier, and "x: y" because it is not in the "as" form. The rejected "a as 1b"
  // leaves the earlier entry for a untouched.
  EXPECT_EQ(parseSpecifierList(" a , default as users, type Foo, a as 1b, x: y, , $ok as _n "),
            (NameMap{{"a", "a"}, {"default", "users"}, {"$ok", "_n"}}));
  EXPECT_EQ(stripEmittedExt("./users.js"), "./users");
  EXPECT_EQ(stripEmittedExt("./users.cjs"), "./users");
  // A path with no emitted extension gives nothing rather than the unchanged path, so a caller can
  // tell that there is no second path to try.
  EXPECT_EQ(stripEmittedExt("./users.ts"), std::nullopt);
}

TEST(RouterMounts, ExportsInTheirOrder) {
  NameMap exports;
  // Keys are the exported names, the reverse of what parseSpecifierList returns: "e as f" is
  // stored as f to e. Both "export default a" and "module.exports = b" write "default", and b, the
  // later one, stays.
  collectRouterExports(
      "export default a; module.exports = b; export const c = 1; export async function d() {}\n"
      "export { e as f, g }; exports.h = i;",
      exports);
  EXPECT_EQ(exports, (NameMap{{"c", "c"}, {"d", "d"}, {"default", "b"}, {"f", "e"}, {"g", "g"}, {"h", "i"}}));
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
