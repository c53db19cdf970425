#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/vue.h"

namespace tarvo::tsextractor::vue_router_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ParseTS;

// Each route as "path handler line".
std::vector<std::string> routes(std::string_view src, std::string_view file = "src/router/index.ts",
                                const AliasTable* aliases = nullptr) {
  const testing::ParsedTS p = ParseTS(src);
  std::vector<std::string> out;
  for (const facts::Fact& f : extractVueRouterRoutes(*p.kinds, p.root, p.source, file, aliases)) {
    // The handler is held twice, as a property and as the target of the first relation, and both
    // must agree on every fact. A fact without relations makes at(0) throw.
    EXPECT_EQ(f.PropString("handler"), f.Rels().at(0).target);
    out.push_back(std::string(f.name.view()) + " " + std::string(f.PropString("handler").view()) + " " +
                  std::to_string(f.line));
  }
  return out;
}

// An empty child path keeps the parent's, so '' under /users gives /users again, while ':id' gives
// /users/:id. The catch-all record has a redirect but no component, so five records yield four
// facts.
TEST(VueRouter, NestedRecordsWithImportedAndLazyComponents) {
  const std::string src = R"(import HomeView from '../views/HomeView.vue'
import { createRouter, createWebHistory } from 'vue-router'
export default createRouter({ history: createWebHistory(), routes: [
  { path: '/', component: HomeView },
  { path: '/users', component: () => import('../views/UsersLayout.vue'), children: [
    { path: '', component: () => import('../views/UserList.vue') },
    { path: ':id', component: () => import('../views/UserDetail.vue') } ] },
  { path: '/:pathMatch(.*)*', redirect: '/' } ] })
)";
  EXPECT_THAT(routes(src), ElementsAre("/ src/views.HomeView 4", "/users src/views.UsersLayout 5",
                                       "/users src/views.UserList 6", "/users/:id src/views.UserDetail 7"));
  const testing::ParsedTS p = ParseTS(src);
  // f is a copy, since the returned list is gone once this statement ends.
  const facts::Fact f = extractVueRouterRoutes(*p.kinds, p.root, p.source, "src/router/index.ts", nullptr).at(0);
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.file, "src/router/index.ts");
  EXPECT_EQ(f.PropString("method"), "GET");
  EXPECT_EQ(f.PropString("type"), "page");
  EXPECT_EQ(f.PropString("router"), "vue-router");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_EQ(f.PropString("framework"), "vue");
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_EQ(f.Rels()[0].kind, "handled_by");
}

TEST(VueRouter, TablesThroughVariablesAreReadOncePerPair) {
  const std::string src = R"(import A from './A.vue'
const children = [{ path: 'x', component: A }]
const routes = [{ path: '/a', component: A, children }, { path: '/b', children: children }]
const one = createRouter({ history, routes })
const two = createRouter({ routes: routes })
)";
  EXPECT_THAT(routes(src), ElementsAre("/a src/router.A 3", "/a/x src/router.A 2", "/b/x src/router.A 2"));
}

// Package imports and a component declared in the file itself give no route. A template-string
// path drops its whole record, children included, so /tpl/c is missing too. A record with only
// named views gives no route of its own but still prefixes its child, hence /named/k.
TEST(VueRouter, RecordsThatNameNoRepositoryComponentAreSkipped) {
  const std::string src = R"(import Settings from 'some-package'
function Local() {}
createRouter({ routes: [
  { path: '/pkg', component: () => import('some-package') },
  { path: `/tpl`, component: () => import('./Tpl.vue'), children: [{ path: 'c', component: () => import('./C.vue') }] },
  { path: 'settings', component: Settings },
  { path: 'local', component: Local },
  { path: '/lazy', component: { render: () => import("./views/Lazy.vue") } },
  { path: '/named', components: { default: () => import('./N.vue') }, children: [{ path: 'k', component: () => import('./K.vue') }] },
] })
createRouter({ routes: missing })
createRouter()
VueRouter.createRouter({ routes: [{ path: '/m', component: () => import('./M.vue') }] })
)";
  EXPECT_THAT(routes(src, "src/main.ts"), ElementsAre("/lazy src/views.Lazy 8", "/named/k src.K 9"));
}

// The path would grow at each level, from /a to /a/a and on, so the repeated read cannot be told
// by its path alone. The single result shows that a table is not entered again beneath itself.
TEST(VueRouter, TablesNamingThemselvesEnd) {
  const std::string src = R"(import A from './A.vue'
const routes = [{ path: 'a', component: A, children: routes }]
createRouter({ routes })
)";
  EXPECT_THAT(routes(src), ElementsAre("/a src/router.A 2"));
}

TEST(VueRouter, LazyImportsResolveThroughAliases) {
  // The prefix "@/" is replaced by "src/", so @/views/Home.vue becomes src/views/Home.vue and its
  // handler src/views.Home.
  const AliasTable aliases = {{"@/", tsAlias{"src/", "", false}}};
  EXPECT_THAT(routes("createRouter({ routes: [{ path: '/', component: () => import('@/views/Home.vue') }] })",
                     "src/router/index.ts", &aliases),
              ElementsAre("/ src/views.Home 1"));
}

TEST(VueRouter, CreateRouterCallsAreFoundOnlyByTheirOwnName) {
  struct Case {
    std::string_view src;
    bool want;
  };
  const Case cases[] = {
      {"export default createRouter({})", true},
      {"function f() { return [() => createRouter({ routes })] }", true},
      {"VueRouter.createRouter({})", false},
      {"import { createRouter as make } from 'vue-router'\nmake({})", false},
      {"const createRouter = 1", false},
  };
  for (const Case& c : cases) {
    const testing::ParsedTS p = ParseTS(c.src);
    EXPECT_EQ(containsCreateRouterCall(*p.kinds, p.root, p.source), c.want) << c.src;
  }
  const testing::ParsedTS empty = ParseTS("");
  // A default TSNode is the null node, and the search has to answer false for it.
  EXPECT_FALSE(containsCreateRouterCall(*empty.kinds, TSNode{}, empty.source));
  EXPECT_THAT(routes("const x = 1"), IsEmpty());
}

// Tables that each name the next one twice double the records at every
// level: the read stops at its budget with one log line and keeps what it
// read, instead of walking 2^18 records.
TEST(VueRouter, TablesThatMultiplyStopAtTheBudgetWithOneLogLine) {
  std::string src = "import A from './A.vue'\nconst t17 = [{ path: 'leaf', component: A }]\n";
  // Tables are written from t16 down to t0, so each is declared before the one that names it.
  // Every a/b choice makes a different path, so no two reads coincide and the leaf table would be
  // reached 2^17 = 131072 times.
  for (int i = 16; i >= 0; --i) {
    const std::string next = "t" + std::to_string(i + 1);
    src += "const t" + std::to_string(i) + " = [{ path: 'a', component: A, children: " + next +
           " }, { path: 'b', component: A, children: " + next + " }]\n";
  }
  src += "createRouter({ routes: t0 })\n";
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> got = routes(src);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_GT(got.size(), 100u);
  EXPECT_LE(got.size(), 10000u);
  EXPECT_EQ(got.front(), "/a src/router.A 19");
  EXPECT_THAT(log, ::testing::HasSubstr("src/router/index.ts: route tables stop after 10000 records"));
  // Equal first and last positions mean one occurrence, as the check above has ruled out none.
  EXPECT_EQ(log.find("route tables stop"), log.rfind("route tables stop"));
}

}  // namespace
}  // namespace tarvo::tsextractor::vue_router_test
