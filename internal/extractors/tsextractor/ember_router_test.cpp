/*
 * Parses small router scripts and checks the route facts drawn from them, then checks how an
 * engine's routes are joined to the application that mounts it. Application maps go through
 * routesOf, which parses and extracts in one step, and routeLines flattens facts to strings so
 * that order, path, type and line are compared together. Composition rewrites one merged fact list
 * in place, so the engine's facts are appended after the host's before it runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::ember_router_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ParseTS;

// Each route as "name route-name-or-engine type line".
std::vector<std::string> routeLines(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // Mount facts carry no ember_route_name, so the engine name takes its place in the line.
    const bool mount = f.PropString("type") == "engine_mount";
    out.push_back(f.name.str() + " " + (mount ? f.PropString("ember_engine") : f.PropString("ember_route_name")).str() +
                  " " + f.PropString("type").str() + " " + std::to_string(f.line));
  }
  return out;
}

FactVec routesOf(std::string_view src, std::string_view file = "app/router.js") {
  // The parse result dies on return, so the facts handed back must not depend on its tree or
  // source.
  auto p = ParseTS(src);
  return extractEmberRoutes(*p.kinds, p.root, p.source, file);
}

TEST(EmberRouterMap, NestsRoutesThroughCallbacks) {
  FactVec facts = routesOf(
      "import EmberRouter from '@ember/routing/router';\n"
      "export default class Router extends EmberRouter {}\n"
      "Router.map(function () {\n"
      "  this.route('about');\n"
      "  this.route('posts', function() {\n"
      "    this.route('show', { path: '/:post_id' });\n"
      "    this.route('edit', { resetNamespace: true });\n"
      "    this.route('index', { path: '/' });\n"
      "    this.route('deep', () => { this.route('leaf', { 'path': 'quoted-key-ignored' }); });\n"
      "  });\n"
      "  this.route(dynamicName, function() { this.route('inside'); });\n"
      "  this.mount('blog');\n"
      "  this.mount('admin-panel', { path: '/admin' });\n"
      "  this.route('reset-off', { resetNamespace: false, path: 'ro/' }, function() { this.route('kid'); });\n"
      "});\n");
  // Parents come before their children. The index path '/' adds nothing to /posts; resetNamespace
  // turns posts.edit into edit but leaves the path nested; a quoted 'path' key is not read, so
  // leaf falls back to its name. The route with a computed name yields no fact, yet its callback
  // is still walked, giving /inside. 'ro/' joined with kid has one slash, not two.
  EXPECT_THAT(
      routeLines(facts),
      ElementsAre("/about about page 4", "/posts posts page 5", "/posts/:post_id posts.show page 6",
                  "/posts/edit edit page 7", "/posts posts.index page 8", "/posts/deep posts.deep page 9",
                  "/posts/deep/leaf posts.deep.leaf page 9", "/inside inside page 11", "/blog blog engine_mount 12",
                  "/admin admin-panel engine_mount 13", "/ro/ reset-off page 14", "/ro/kid reset-off.kid page 14"));
  const facts::Fact& about = facts[0];
  EXPECT_EQ(about.kind, "route");
  EXPECT_EQ(about.file, "app/router.js");
  EXPECT_EQ(about.PropString("method"), "GET");
  EXPECT_EQ(about.PropString("router"), "map");
  EXPECT_EQ(about.PropString("framework"), "ember");
  EXPECT_EQ(about.PropString("language"), "typescript");
  // Index 8 is the blog mount: eight routes, about to inside, come before it.
  EXPECT_EQ(facts[8].Prop("ember_route_name"), nullptr);
  EXPECT_THAT(routesOf("const x = 1;"), IsEmpty());
}

TEST(EmberRouterMap, DeepNestingDoesNotRecurse) {
  std::string src = "Router.map(function () {\n";
  // Each level adds "/r", two bytes, so the innermost of 3000 routes has a 6000-byte path. It is
  // also the last fact, as parents are emitted first.
  for (int i = 0; i < 3000; ++i) src += "this.route('r', function () {\n";
  for (int i = 0; i < 3000; ++i) src += "});\n";
  src += "});\n";
  FactVec facts = routesOf(src);
  ASSERT_EQ(facts.size(), 3000u);
  EXPECT_EQ(facts.back().name.size(), 2u * 3000);
}

TEST(EmberRouterMap, JoinPaths) {
  struct Case {
    const char* prefix;
    const char* path;
    const char* want;
  };
  // Two empty parts still give "/", and a child path of "/" yields the prefix itself. One slash is
  // shared at the seam, but a doubled one in the child's path stays: "/a" with "//b" gives
  // "/a//b".
  for (const Case& c :
       {Case{"", "about", "/about"}, Case{"/posts", "/post/:id", "/posts/post/:id"}, Case{"/posts", "/", "/posts"},
        Case{"/posts/", "x", "/posts/x"}, Case{"", "", "/"}, Case{"", "/", "/"}, Case{"/a", "//b", "/a//b"}}) {
    EXPECT_EQ(joinEmberPath(c.prefix, c.path), c.want) << c.prefix << " + " << c.path;
  }
}

TEST(EmberEngines, RoutesFilesAndMountComposition) {
  // The engine name is the directory just before addon, at whatever depth lib lies. The match is
  // case-sensitive and wants routes.js or routes.ts directly under addon.
  EXPECT_EQ(isEmberEngineRoutesFile("lib/blog/addon/routes.js"), "blog");
  EXPECT_EQ(isEmberEngineRoutesFile("packages/x/lib/shop/addon/routes.ts"), "shop");
  EXPECT_EQ(isEmberEngineRoutesFile("lib/blog/addon/routes/index.js"), std::nullopt);
  EXPECT_EQ(isEmberEngineRoutesFile("lib/blog/app/routes.js"), std::nullopt);
  EXPECT_EQ(isEmberEngineRoutesFile("lib/blog/addon/Routes.js"), std::nullopt);
  EXPECT_EQ(isEmberEngineRoutesFile("addon/routes.js"), std::nullopt);

  auto p = ParseTS(
      "export default buildRoutes(function () {\n  this.route('post', { path: '/:slug' });\n"
      "  this.mount('comments');\n});\n");
  FactVec engine = extractEmberEngineRoutes(*p.kinds, p.root, p.source, "lib/blog/addon/routes.js", "blog");
  ASSERT_EQ(engine.size(), 2u);
  // Both facts bear the host engine's name, even the mount of 'comments'.
  for (const facts::Fact& f : engine) {
    EXPECT_EQ(f.PropString("ember_engine"), "blog");
    EXPECT_EQ(f.PropString("router"), "engine");
  }

  // The engine's map mounts no engine of its own here: a nested mount
  // carries its host engine's name and would count as a mount of it.
  engine.pop_back();
  FactVec once = routesOf("Router.map(function () { this.mount('blog'); });");
  once.insert(once.end(), engine.begin(), engine.end());
  composeEngineMounts(once);
  // With a single mount at /blog the prefix is certain, so /:slug becomes /blog/:slug and is
  // flagged; the mount fact itself is unchanged.
  EXPECT_EQ(once[1].name, "/blog/:slug");
  EXPECT_TRUE(once[1].PropBool("ember_mounted"));
  EXPECT_EQ(once[0].name, "/blog");
  EXPECT_EQ(once[0].Prop("ember_mounted"), nullptr);

  FactVec twice = routesOf("Router.map(function () { this.mount('blog'); this.mount('blog', { path: '/b2' }); });");
  twice.insert(twice.end(), engine.begin(), engine.end());
  composeEngineMounts(twice);
  // Two mounts leave no single prefix, so the engine's route keeps its own path and gets no flag.
  // It sits at index 2, behind the two mount facts.
  EXPECT_EQ(twice[2].name, "/:slug");
  EXPECT_EQ(twice[2].Prop("ember_mounted"), nullptr);

  // Without a mount in the list, composing leaves the path alone.
  FactVec none = engine;
  composeEngineMounts(none);
  EXPECT_EQ(none[0].name, "/:slug");
}

}  // namespace
}  // namespace tarvo::tsextractor::ember_router_test
