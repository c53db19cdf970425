/*
 * Checks the path rules that turn file names into Next.js routes, the detection of Next.js
 * projects, the package names of a repository and the choice of files the extractor owns. The
 * route cases hand a path and a set of project directories straight to detectRoute, which reads
 * nothing from disk. The detection and package tests write a small tree into a TempRepo and then
 * run the function on its path, so the writes have to come first. Project detection feeds route
 * detection: what detectNextProjects returns is the set that detectRoute takes.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using testing::TempRepo;

TEST(NextRoutes, PagesAndAppRouterFilesGiveTheirRoutes) {
  struct Case {
    const char* file;
    const char* path;  // nullptr: no route
    const char* method;
    const char* type;
    const char* router;
  };
  // Group directories in parentheses drop out of the route, while @modal and _private stay in it.
  // A leading underscore blocks a route for the file name under pages, as with _app.tsx, not for a
  // directory.
  const Case cases[] = {
      {"pages/index.tsx", "/", "GET", "page", "pages"},
      {"src/pages/blog/index.tsx", "/blog", "GET", "page", "pages"},
      {"pages/blog/[slug].tsx", "/blog/[slug]", "GET", "page", "pages"},
      {"pages/api/users/[id].ts", "/api/users/[id]", "ALL", "page", "pages"},
      {"pages/docs/[...all].tsx", "/docs/[...all]", "GET", "page", "pages"},
      {"pages/_app.tsx", nullptr, "", "", ""},
      {"pages/_document.tsx", nullptr, "", "", ""},
      // JavaScript pages serve the same routes as their TypeScript twins.
      {"pages/about.jsx", "/about", "GET", "page", "pages"},
      {"pages/contact.js", "/contact", "GET", "page", "pages"},
      {"app/page.tsx", "/", "GET", "page", "app"},
      {"app/(marketing)/about/page.tsx", "/about", "GET", "page", "app"},
      {"app/api/users/route.ts", "/api/users", "ALL", "route", "app"},
      {"app/dashboard/layout.tsx", "/dashboard", "GET", "layout", "app"},
      {"app/@modal/_private/loading.tsx", "/@modal/_private", "GET", "loading", "app"},
      {"app/page.js", "/", "GET", "page", "app"},
      {"app/components/Button.tsx", nullptr, "", "", ""},
      {"src/lib/util.ts", nullptr, "", "", ""},
      {"pages", nullptr, "", "", ""},
      // Only the pages and app directories of a project are routers, at
      // its top or in its src: a folder named so among components is not.
      {"apps/web/pages/about.tsx", "/about", "GET", "page", "pages"},
      {"apps/web/src/app/settings/page.tsx", "/settings", "GET", "page", "app"},
      {"src/components/pages/Home.tsx", nullptr, "", "", ""},
      {"src/components/pages/settings/index.tsx", nullptr, "", "", ""},
      {"src/features/app/page.tsx", nullptr, "", "", ""},
      {"apps/docs/pages/intro.tsx", nullptr, "", "", ""},
      {"apps/web/lib/pages/x.tsx", nullptr, "", "", ""},
  };
  // The root project covers pages/ and src/pages/ alike: for src/pages/blog/index.tsx the
  // directory "src" is tried first and is no project, then the one above it, ".", matches. For
  // src/components/pages the directory is src/components, which is no project and not itself named
  // src, so there is no second try.
  const NameSet projects = {".", "apps/web"};
  for (const Case& c : cases) {
    auto route = detectRoute(c.file, projects);
    if (!c.path) {
      EXPECT_FALSE(route) << c.file;
      continue;
    }
    // ASSERT, since the lines below dereference the route. A missing route ends the test, while a
    // wrong property still lets the other cases run.
    ASSERT_TRUE(route) << c.file;
    EXPECT_EQ(route->kind, "route");
    EXPECT_EQ(route->name, c.path) << c.file;
    EXPECT_EQ(route->file, c.file);
    EXPECT_EQ(route->line, 1);
    EXPECT_EQ(route->PropString("method"), c.method) << c.file;
    EXPECT_EQ(route->PropString("type"), c.type) << c.file;
    EXPECT_EQ(route->PropString("router"), c.router) << c.file;
    EXPECT_EQ(route->PropString("framework"), "nextjs");
    EXPECT_EQ(route->PropString("language"), "typescript");
    EXPECT_TRUE(route->Rels().empty());
  }
}

TEST(NextRoutes, ProjectsAreTheDirectoriesWithANextMarkerAboveARouterDirectory) {
  TempRepo repo;
  repo.Write("apps/web/package.json", R"({"dependencies":{"next":"14"}})");
  repo.Write("apps/site/next.config.mjs", "export default {}");
  repo.Write("packages/ui/package.json", R"({"dependencies":{"react":"18"}})");
  const std::vector<std::string> files = {"apps/web/pages/index.tsx", "apps/site/src/app/page.tsx",
                                          "packages/ui/src/pages/Home.tsx", "apps/web/src/components/pages/A.tsx"};
  // apps/site is found one level above the src that holds app. packages/ui is a candidate too, but
  // its package.json does not depend on next.
  EXPECT_EQ(detectNextProjects(repo.path(), files), (NameSet{"apps/site", "apps/web"}));
  // With no projects there is no router, whatever the path looks like.
  EXPECT_FALSE(detectRoute("anything/pages/x.tsx", NameSet{}));
}

TEST(NextRoutes, RouteModulePredicates) {
  EXPECT_TRUE(isAppRouteFile("app/api/users/route.ts"));
  EXPECT_TRUE(isAppRouteFile("src/app/route.js"));
  // Both an app segment and the stem "route" are needed; this path lacks the first, the next one
  // the second.
  EXPECT_FALSE(isAppRouteFile("api/users/route.ts"));
  EXPECT_FALSE(isAppRouteFile("app/api/page.ts"));
  EXPECT_TRUE(isUnderRoutesDir("src/routes/+page.ts"));
  // Segments are compared whole, so router does not pass for routes.
  EXPECT_FALSE(isUnderRoutesDir("src/router/+page.ts"));
  // The last extension alone is cut, so the ".server" part stays.
  EXPECT_EQ(svelteKitFileBasename("src/routes/+page.server.ts"), "+page.server");
  EXPECT_EQ(svelteKitFileBasename("hooks"), "hooks");
}

TEST(NextDetection, FromConfigFileOrDependency) {
  {
    TempRepo repo;
    repo.Write("next.config.mjs", "export default {}");
    EXPECT_TRUE(detectNextJS(repo.path()));
  }
  {
    TempRepo repo;
    repo.Write("package.json", R"({"devDependencies":{"next":"14"}})");
    EXPECT_TRUE(detectNextJS(repo.path()));
  }
  {
    TempRepo repo;
    // Valid JSON that is not an object declares no dependencies, even with the word next in it.
    repo.Write("package.json", R"(["next"])");
    EXPECT_FALSE(detectNextJS(repo.path()));
  }
  {
    TempRepo repo;  // the project root is a subdirectory
    repo.Write("web/package.json", R"({"dependencies":{"next":"14","react":"18"}})");
    EXPECT_TRUE(detectNextJS(repo.path()));
  }
  {
    TempRepo repo;  // the project root is a subdirectory, Next.js is configured at the top
    repo.Write("web/tsconfig.json", "{}");
    repo.Write("next.config.js", "module.exports = {}");
    // The project root web has no Next.js marker, so detectNextJS goes on to the repository root,
    // which differs from it.
    EXPECT_TRUE(detectNextJS(repo.path()));
  }
}

TEST(PackageNames, NearestPackageGovernsEachDirectory) {
  TempRepo repo;
  repo.Write("package.json", R"({"name":"root"})");
  // The key is found without regard to letter case when there is no exact "name".
  repo.Write("packages/ui/package.json", R"({"Name":"ui"})");
  repo.Write("packages/noname/package.json", R"({"version":"1"})");
  // The walk passes over this directory and the next two, so their packages must not appear among
  // the names.
  repo.Write("node_modules/dep/package.json", R"({"name":"dep"})");
  repo.Write(".git/package.json", R"({"name":"git"})");
  repo.Write("testdata/package.json", R"({"name":"fixture"})");
  const PackageNames names = collectPackageNames(repo.path());
  EXPECT_EQ(names, (PackageNames{{".", "root"}, {"packages/ui", "ui"}}));
  EXPECT_EQ(nearestPackageName(names, "packages/ui/src/button"), "ui");
  EXPECT_EQ(nearestPackageName(names, "packages/api"), "root");
  // A manifest without a name leaves no entry, so the lookup climbs from packages/noname/src
  // through packages/noname and packages to "." and gets root.
  EXPECT_EQ(nearestPackageName(names, "packages/noname/src"), "root");
  EXPECT_EQ(nearestPackageName(names, "."), "root");
  // The climb ends at "." and gives an empty string when nothing was found on the way.
  EXPECT_EQ(nearestPackageName({}, "a/b"), "");
}

// A repository nested a thousand levels deep is walked whole, its packages
// found at every depth.
TEST(PackageNames, ADeepTreeIsWalkedWhole) {
  TempRepo repo;
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += i ? "/d" : "d";
  // A path of n one-letter levels has 2n - 1 characters, so the first 999 of the 1999 end on the
  // name at level 500 and not on a slash.
  const std::string mid = deep.substr(0, 999);  // 500 levels
  repo.Write(mid + "/package.json", R"({"name":"mid"})");
  repo.Write(deep + "/package.json", R"({"name":"deep"})");
  const PackageNames names = collectPackageNames(repo.path());
  EXPECT_EQ(names, (PackageNames{{mid, "mid"}, {deep, "deep"}}));
  EXPECT_EQ(nearestPackageName(names, deep + "/src"), "deep");
}

TEST(FileOwnership, ExtensionsCompareLowerCased) {
  TSExtractor ts;
  for (const char* owned : {"Index.HTML", "main.MJS", "a.ts", "b.tsx", "c.vue", "d.svelte", "e.gts", "f.gjs",
                            "g.hbs", "h.graphql", "i.gql", "j.jsx", "k.js", "l.htm", "m.cjs"}) {
    EXPECT_TRUE(ts.OwnsFile(owned)) << owned;
  }
  // ".mts" is not among the listed extensions, and Makefile has none at all.
  for (const char* other : {"styles.css", "data.json", "y.mts", "Makefile"}) {
    EXPECT_FALSE(ts.OwnsFile(other)) << other;
  }
  // An HTML file is owned as an Angular template without being a TypeScript file; OwnsFile accepts
  // either kind.
  EXPECT_FALSE(isTypeScriptFile("index.html"));
  EXPECT_TRUE(isAngularTemplateFile("index.html"));
}

TEST(FileOwnership, ProjectFilesTheExtractionReadsKeyItsCache) {
  TSExtractor ts;
  for (const char* path : {"package.json", "web/tsconfig.json", "tsconfig.base.json", "deno.jsonc",
                           "prisma/schema.prisma", "config/importmap.rb"}) {
    EXPECT_TRUE(ts.AffectsKey(path)) << path;
  }
  // importmap.rb.bak begins with the name of a file that does count, so a mere prefix match would
  // fail here.
  for (const char* path : {"data.json", "README.md", "src/config/importmap.rb.bak"}) {
    EXPECT_FALSE(ts.AffectsKey(path)) << path;
  }
}

}  // namespace
}  // namespace tarvo::tsextractor
