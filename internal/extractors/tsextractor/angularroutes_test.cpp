/*
 * Checks the reading of Angular router configuration on small in-memory sources, then the
 * composition of the records into page route facts, and last a whole extractor run on a temporary
 * repository. A map from path to source plays the file system: its keys are the known script
 * files, so an import resolves only when its target is a key, and an empty source is enough for a
 * target. collectAngularRouters turns the map into records, and composeAngularSources hands those
 * to composeAngularRoutes. Expected line numbers come from the "\n" in the sources, so adding or
 * removing a source line shifts them.
 */
#include "internal/extractors/tsextractor/angularroutes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::ParsedTS;
using testing::ParseTS;
using ::testing::UnorderedElementsAre;

using AngularRouterSources = std::map<std::string, std::string>;

// The router records of the files (path to source), each parsed and read
// as the per-file pipeline reads it, in path order.
std::vector<angularRouterFile> collectAngularRouters(const AngularRouterSources& files,
                                                     const AliasTable* aliases = nullptr) {
  // Filled completely before the first file is read, because a file may import one that comes
  // later in path order. It is declared outside the loop since each ctx keeps a pointer to it.
  NameSet known;
  for (const auto& [path, src] : files) known.insert(path);
  std::vector<angularRouterFile> out;
  for (const auto& [path, src] : files) {
    // Has to live until the collection below is done, as ctx.source and the tree root come from
    // it. The record holds its own strings and can outlast it.
    ParsedTS p = ParseTS(src);
    tsFileContext ctx;
    ctx.source = p.source;
    ctx.file = path;
    ctx.dir = base::path::dir(path);
    ctx.ts_files = &known;
    ctx.aliases = aliases;
    // A file without router configuration yields no record, so the result can be shorter than the
    // map.
    if (auto rec = collectAngularRouterFile(*p.kinds, p.root, ctx, aliases)) out.push_back(std::move(*rec));
  }
  return out;
}

// Takes others by value so that src can be added under path without touching the caller's map; an
// entry already there under path is replaced.
angularRouterFile collectAngularRouter(std::string_view src, const std::string& path = "src/app/app.routes.ts",
                                       AngularRouterSources others = {}) {
  others[path] = std::string(src);
  for (angularRouterFile& rec : collectAngularRouters(others)) {
    if (rec.relFile == path) return rec;
  }
  // Marks the test failed but lets it run on with an empty record, on whose maps a later .at()
  // throws.
  ADD_FAILURE() << "no record for " << path;
  return {};
}

// "name file:line handler", with " composed" when the route is.
std::vector<std::string> angularRouteLines(const FactVec& facts) {
  // The handler follows a fixed space, so a route without one gives a line that ends in a space,
  // as in "/y src/app/app.routes.ts:9 ".
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(f.name.str() + " " + f.file.str() + ":" + std::to_string(f.line) + " " +
                  f.PropString("handler").str() + (f.PropBool("mount_composed") ? " composed" : ""));
  }
  return out;
}

angularComposed composeAngularSources(const AngularRouterSources& files) {
  return composeAngularRoutes(collectAngularRouters(files));
}

// The paths of an array's entries, children in brackets.
std::string angularEntryPaths(const angularRouterFile& rec, const angularEntryList& list) {
  std::string out;
  struct frame {
    const angularEntryList* list;
    size_t next;
  };
  std::vector<frame> stack{{&list, 0}};
  while (!stack.empty()) {
    // A reference into stack, valid until the push_back below; f.next is therefore advanced before
    // the children are pushed.
    frame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      // The outermost list was opened without a bracket, so none is written when it ends.
      if (!stack.empty()) out += "]";
      continue;
    }
    const angularRouteEntry& e = rec.entries[(*f.list)[f.next++]];
    // No space at the very start or right after an opening bracket.
    if (!out.empty() && out.back() != '[') out += " ";
    out += e.path.empty() ? "''" : e.path;
    if (!e.children.empty()) {
      out += "[";
      stack.push_back({&e.children, 0});
    }
  }
  return out;
}

TEST(AngularRouterFile, RouterCallsAndInlineArrays) {
  // Five calls sit in the decorator. The two forChild calls take no inline number, so the array of
  // spreads gets #inline2, and forRoot(buildRoutes()) leaves no root because its argument is
  // neither an array nor an identifier.
  angularRouterFile rec = collectAngularRouter(
      "import { Routes } from '@angular/router';\n"
      "import { shared } from './shared.routes';\n"
      "const local: Routes = [{ path: 'l', component: L }];\n"
      "@NgModule({ imports: [RouterModule.forRoot([{ path: '', component: Home }]), RouterModule.forChild(local),\n"
      "  RouterModule.forChild(shared), forRoot([...extra]), RouterModule.forRoot(buildRoutes())] })\n"
      "export class AppRoutingModule {}\n"
      "bootstrapApplication(App, { providers: [provideRouter(shared)] });\n",
      "src/app/app.routes.ts", {{"src/app/shared.routes.ts", "export const shared = [{ path: 's', component: S }];"}});
  // Source order, with the provideRouter call last. Its argument is imported, so the reference
  // carries the file of the declaration rather than that of the call.
  EXPECT_THAT(rec.roots, ElementsAre(angularRouteRef{"src/app/app.routes.ts", "#inline1"},
                                     angularRouteRef{"src/app/app.routes.ts", "#inline2"},
                                     angularRouteRef{"src/app/shared.routes.ts", "shared"}));
  // An imported array given to forChild belongs to the other file.
  EXPECT_THAT(rec.forChild, ElementsAre("local"));
  EXPECT_EQ(angularEntryPaths(rec, rec.arrays.at("#inline1")), "''");
  // An inline array of spreads is recorded empty.
  EXPECT_THAT(rec.arrays.at("#inline2"), IsEmpty());
  EXPECT_TRUE(rec.isModule);
  EXPECT_THAT(rec.modules, ElementsAre("AppRoutingModule"));
  // '@angular/router' is a package and is not listed.
  EXPECT_THAT(rec.importedFiles, ElementsAre("src/app/shared.routes.ts"));
}

TEST(AngularRouterFile, DefaultExportsAndWrappers) {
  // The export statement itself is the first node angularArrayValue looks at, the array the
  // second.
  angularRouterFile direct = collectAngularRouter("export default [ { path: 'a', component: A } ];");
  EXPECT_EQ(angularEntryPaths(direct, direct.arrays.at("#default")), "a");

  // The identifier is matched to the array after the walk, and both names then lead to the same
  // entries.
  angularRouterFile named = collectAngularRouter("const r = [{ path: 'b', component: B }];\nexport default r;");
  EXPECT_EQ(angularEntryPaths(named, named.arrays.at("#default")), "b");
  EXPECT_EQ(angularEntryPaths(named, named.arrays.at("r")), "b");

  // Counts toward the limit of four nodes: a has satisfies, as and the array, which makes three;
  // three has three pairs of parentheses and the array, which makes four; four would need a fifth.
  angularRouterFile wrapped = collectAngularRouter(
      "export const a = [{ path: 'x', component: X }] as const satisfies Routes;\n"
      "export const three = ((([{ path: 'y', component: Y }])));\n"
      "export const four = (((([{ path: 'z', component: Z }]))));\n"
      "export const paths = ({ home: 'home', tpl: `t`, dyn: `${base}/x`, n: 1 }) as const;\n");
  EXPECT_EQ(angularEntryPaths(wrapped, wrapped.arrays.at("a")), "x");
  EXPECT_EQ(angularEntryPaths(wrapped, wrapped.arrays.at("three")), "y");
  EXPECT_FALSE(wrapped.arrays.contains("four"));  // past the fourth node examined
  // dyn is dropped for its placeholder and n because it is a number; the template without a
  // placeholder stays.
  EXPECT_THAT(wrapped.constants.at("paths"), UnorderedElementsAre(Pair("home", "home"), Pair("tpl", "t")));
}

TEST(AngularRouterFile, RouteEntries) {
  // Nine array items, six of them routes. The spread, the bare identifier and the object without a
  // path are passed over, while the helper call counts through its single object argument.
  angularRouterFile rec = collectAngularRouter(
      "import { AdminShell as Shell } from './admin/shell';\n"
      "export const routes: Routes = [\n"
      "  { path: 'admin', component: Shell, canActivate: [AuthGuard, () => inject(X).ok()], canMatch: [M],\n"
      "    children: [{ path: 'users/:id', component: UserComponent, children: [{ path: 'edit', component: E }] }] },\n"
      "  { path: AppPaths.Home, loadChildren: () => import('./home.routes') },\n"
      "  { path: `x/${id}`, loadChildren: () => import('./admin.routes').then(m => m.ADMIN_ROUTES) },\n"
      "  { path: 'old', loadChildren: './admin/admin.module#AdminModule' },\n"
      "  { path: 'c', loadComponent: () => import('./c.component').then((m) => m.CComponent), children: more },\n"
      "  route({ path: 'helper', component: H }), ...spread, other, { redirectTo: 'x' },\n"
      "];\n",
      "src/app/app.routes.ts",
      {{"src/app/admin/shell.ts", ""},
       {"src/app/home.routes.ts", ""},
       {"src/app/admin.routes.ts", ""},
       {"src/app/c.component.ts", ""}});
  const angularEntryList& routes = rec.arrays.at("routes");
  // The second route prints as '' because AppPaths.Home goes to pathRef and leaves path empty. The
  // third keeps its placeholder text.
  EXPECT_EQ(angularEntryPaths(rec, routes), "admin[users/:id[edit]] '' x/${id} old c helper");
  ASSERT_EQ(routes.size(), 6u);
  const angularRouteEntry& admin = rec.entries[routes[0]];
  EXPECT_EQ(admin.line, 3);
  // The local alias, not the exported name AdminShell.
  EXPECT_EQ(admin.component, "Shell");
  // The arrow function among the guards has no name to record. M comes second because canMatch is
  // read after canActivate.
  EXPECT_THAT(admin.guards, ElementsAre("AuthGuard", "M"));
  EXPECT_EQ(rec.entries[admin.children[0]].line, 4);

  const angularRouteEntry& home = rec.entries[routes[1]];
  EXPECT_EQ(home.pathRef, (angularConstRef{"AppPaths", "Home"}));
  EXPECT_TRUE(home.declaresLazy);
  // Without a .then callback no export is named, so exportName is empty.
  EXPECT_EQ(home.lazyChildren, (angularLazyRef{"src/app/home.routes.ts", ""}));

  const angularRouteEntry& placeholder = rec.entries[routes[2]];
  EXPECT_TRUE(placeholder.nonLiteralPath);
  EXPECT_EQ(placeholder.lazyChildren, (angularLazyRef{"src/app/admin.routes.ts", "ADMIN_ROUTES"}));

  const angularRouteEntry& string_loader = rec.entries[routes[3]];
  EXPECT_TRUE(string_loader.declaresLazy);
  // A string loader contains no import() call. declaresLazy alone tells that the route wanted
  // children.
  EXPECT_FALSE(string_loader.lazyChildren);

  const angularRouteEntry& lazy = rec.entries[routes[4]];
  EXPECT_EQ(lazy.lazyComponent, (angularLazyRef{"src/app/c.component.ts", "CComponent"}));
  // more is not imported, so it is taken as an array of this file, although nothing here declares
  // it.
  EXPECT_EQ(lazy.childrenRef, (angularRouteRef{"src/app/app.routes.ts", "more"}));

  EXPECT_EQ(rec.entries[routes[5]].component, "H");
}

TEST(AngularRouterFile, ImportsConstantsAndEmptyFiles) {
  // Covers the import forms: default, named, renamed, namespace, side effect, package, a path with
  // no file, and a second import of a file already listed.
  angularRouterFile rec = collectAngularRouter(
      "import Default, { a, b as c } from './lib';\n"
      "import * as ns from './ns';\n"
      "import './side';\n"
      "import { x } from '@angular/router';\n"
      "import { y } from './missing';\n"
      "import { again } from './lib';\n"
      "enum AppPaths { Home = 'home', Tpl = `tpl`, Count = 2, Plain }\n"
      "const enum Empty { A = 1 }\n",
      "src/app/app.routes.ts", {{"src/app/lib/index.ts", ""}, {"src/app/ns.ts", ""}, {"src/app/side.js", ""}});
  // './lib' resolves to its index.ts and appears once despite two imports; './side' shows that a
  // .js file is found as well. './missing' matches no key of the map.
  EXPECT_THAT(rec.importedFiles, ElementsAre("src/app/lib/index.ts", "src/app/ns.ts", "src/app/side.js"));
  // The namespace import ns puts nothing here, and b is stored under its local name c.
  EXPECT_THAT(rec.imports, UnorderedElementsAre(Pair("Default", angularLazyRef{"src/app/lib/index.ts", "#default"}),
                                                Pair("a", angularLazyRef{"src/app/lib/index.ts", "a"}),
                                                Pair("c", angularLazyRef{"src/app/lib/index.ts", "b"}),
                                                Pair("again", angularLazyRef{"src/app/lib/index.ts", "again"})));
  // Count and Plain have no string value. The enum Empty ends up with no members and is left out
  // as a whole.
  EXPECT_THAT(rec.constants,
              ElementsAre(Pair("AppPaths", UnorderedElementsAre(Pair("Home", "home"), Pair("Tpl", "tpl")))));

  // "enum " and "as const" alone make no record.
  EXPECT_THAT(collectAngularRouters({{"a.ts", "enum Level { Low = 1 }\nconst n = [1, 2] as const;\n"}}), IsEmpty());
}

TEST(AngularRouterFile, AliasedImportsAndLoaders) {
  // Maps '@app/admin.routes' to src/app/admin.routes, which then resolves to the .ts file.
  AliasTable aliases{{"@app/", tsAlias{"src/app/", "", false}}};
  std::vector<angularRouterFile> recs = collectAngularRouters(
      {{"src/main.ts",
        "import { routes } from '@app/app.routes';\n"
        "provideRouter([...routes]);\n"
        "provideRouter([{ path: 'a', loadChildren: () => import('@app/admin.routes') }]);\n"},
       {"src/app/app.routes.ts", ""},
       {"src/app/admin.routes.ts", ""}},
      &aliases);
  // The two empty sources exist as import targets and give no records.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_THAT(recs[0].importedFiles, ElementsAre("src/app/app.routes.ts"));
  // The array of spreads in the first provideRouter call took #inline1.
  const angularRouteEntry& a = recs[0].entries[recs[0].arrays.at("#inline2").front()];
  EXPECT_EQ(a.lazyChildren, (angularLazyRef{"src/app/admin.routes.ts", ""}));
}

TEST(AngularRouteComposition, RootsNestingAndCounts) {
  // The configuration is inline in the module, so the mounting file and the declaring file are the
  // same and no route is marked as composed.
  angularComposed c = composeAngularSources({
      {"src/app/app.module.ts",
       "import { HomeComponent } from './home/home.component';\n"
       "@NgModule({ imports: [RouterModule.forRoot([\n"
       "  { path: '', component: HomeComponent },\n"
       "  { path: 'about', component: AboutComponent, canActivate: [AuthGuard, () => inject(X).ok()] },\n"
       "  { path: 'admin', children: [{ path: 'users/:id', component: UserComponent }] },\n"
       "  { path: '', redirectTo: 'home', pathMatch: 'full' },\n"
       "  { path: '**', component: NotFoundComponent },\n"
       "])] })\n"
       "export class AppModule {}\n"},
      {"src/app/home/home.component.ts", "export class HomeComponent {}"},
  });
  // HomeComponent gets the directory of the file it is imported from; the other components are not
  // imported and get the directory of the module file. admin has no component, so it yields no
  // route of its own and just prefixes its child.
  EXPECT_THAT(angularRouteLines(c.facts), ElementsAre("/ src/app/app.module.ts:3 src/app/home.HomeComponent",
                                                      "/about src/app/app.module.ts:4 src/app.AboutComponent",
                                                      "/admin/users/:id src/app/app.module.ts:5 src/app.UserComponent",
                                                      "/** src/app/app.module.ts:7 src/app.NotFoundComponent"));
  const facts::Fact& about = c.facts[1];
  EXPECT_EQ(about.kind.view(), "route");
  EXPECT_EQ(about.PropString("method").view(), "GET");
  EXPECT_EQ(about.PropString("type").view(), "page");
  EXPECT_EQ(about.PropString("language").view(), "typescript");
  EXPECT_EQ(about.PropString("framework").view(), "angular");
  EXPECT_EQ(about.PropString("source").view(), "angular-router");
  // The property is absent rather than false for a route mounted in its own file.
  EXPECT_EQ(about.Prop("mount_composed"), nullptr);
  // One depends_on for the named guard; the arrow function adds none.
  EXPECT_THAT(about.Rels(), ElementsAre(facts::Relation{"declares", "src/app"},
                                        facts::Relation{"handled_by", "src/app.AboutComponent"},
                                        facts::Relation{"depends_on", "src/app.AuthGuard"}));
  // Six route objects in all: four became facts, the redirect is counted as unresolved, and admin,
  // which only carries children, is in neither count.
  EXPECT_EQ(c.counts.resolved, 4);
  EXPECT_THAT(c.counts.unresolved, ElementsAre(Pair("redirect_or_config", 1)));
}

TEST(AngularRouteComposition, ArraysOfOtherFiles) {
  // app.config.ts mounts an array of app.routes.ts, which takes one path constant from a third
  // file and one from its own enum. That enum and sharedRoutes stand below the array, so neither
  // may depend on being declared first.
  angularComposed c = composeAngularSources({
      {"src/app/app.config.ts",
       "import { routes } from './app.routes';\n"
       "export const appConfig = { providers: [provideRouter(routes)] };\n"},
      {"src/app/app.routes.ts",
       "import { A as B } from './a/a.component';\n"
       "import { AppPaths } from './paths';\n"
       "export const routes: Routes = [\n"
       "  { path: 'b', component: B },\n"
       "  { path: AppPaths.Home, component: HomeComponent },\n"
       "  { path: Local.Page, component: PageComponent },\n"
       "  { path: AppPaths.Missing, children: [{ path: 'never', component: N }] },\n"
       "  { path: `u/${id}`, component: U },\n"
       "  { path: 'shared', children: sharedRoutes },\n"
       "];\n"
       "enum Local { Page = 'page' }\n"
       "const sharedRoutes = [{ path: 'leaf', component: Leaf }];\n"},
      {"src/app/a/a.component.ts", "export class A {}"},
      {"src/app/paths.ts", "export enum AppPaths { Home = 'home' }"},
  });
  EXPECT_THAT(angularRouteLines(c.facts), ElementsAre("/b src/app/app.routes.ts:4 src/app/a.B composed",
                                                      "/home src/app/app.routes.ts:5 src/app.HomeComponent composed",
                                                      "/page src/app/app.routes.ts:6 src/app.PageComponent composed",
                                                      "/shared/leaf src/app/app.routes.ts:12 src/app.Leaf composed"));
  // AppPaths.Missing and the path with ${id}. The child 'never' gives neither a fact nor a count,
  // as its parent's path is unknown.
  EXPECT_THAT(c.counts.unresolved, ElementsAre(Pair("non_literal_path", 2)));
}

TEST(AngularRouteComposition, LazyChildrenAndComponents) {
  // Each route loads in a different way: through a module that imports a routing module, through a
  // default export, a named export, a string, a package, a class that is no NgModule, and two
  // loadComponent forms.
  angularComposed c = composeAngularSources({
      {"src/app/app.routes.ts",
       "export const routes = [\n"
       "  { path: 'admin', loadChildren: () => import('./admin/admin.module').then(m => m.AdminModule) },\n"
       "  { path: 'd', loadChildren: () => import('./d.routes') },\n"
       "  { path: 'n', loadChildren: () => import('./d.routes').then(m => m.NAMED) },\n"
       "  { path: 'old', loadChildren: './admin/admin.module#AdminModule' },\n"
       "  { path: 'pkg', loadChildren: () => import('@scope/lib').then(m => m.Lib) },\n"
       "  { path: 'plain', loadChildren: () => import('./plain').then(m => m.Plain) },\n"
       "  { path: 'x', loadComponent: () => import('./x.component').then(m => m.XComponent) },\n"
       "  { path: 'y', loadComponent: () => import('./y/y.component') },\n"
       "];\n"
       "bootstrap(provideRouter(routes));\n"},
      {"src/app/admin/admin.module.ts",
       "import { AdminRoutingModule } from './admin-routing.module';\n"
       "@NgModule({ imports: [AdminRoutingModule] })\nexport class AdminModule {}\n"},
      {"src/app/admin/admin-routing.module.ts",
       "const routes = [{ path: 'users', component: UsersComponent }];\n"
       "@NgModule({ imports: [RouterModule.forChild(routes)] })\nexport class AdminRoutingModule {}\n"},
      {"src/app/d.routes.ts",
       "export default [{ path: 'dd', component: D }];\nexport const NAMED = [{ path: 'nn', component: N }];\n"},
      {"src/app/plain.ts", "export class Plain {}\n@NgModule({})\nexport class Other {}\n"},
      {"src/app/x.component.ts", ""},
      {"src/app/y/y.component.ts", ""},
  });
  // /admin/users passes three files: AdminModule imports AdminRoutingModule, whose forChild names
  // the array. d names no export and gets the default array, n gets NAMED.
  EXPECT_THAT(angularRouteLines(c.facts),
              ElementsAre("/admin/users src/app/admin/admin-routing.module.ts:1 src/app/admin.UsersComponent composed",
                          "/d/dd src/app/d.routes.ts:1 src/app.D composed",  //
                          "/n/nn src/app/d.routes.ts:2 src/app.N composed",
                          "/x src/app/app.routes.ts:8 src/app.XComponent",  //
                          "/y src/app/app.routes.ts:9 "));
  // The loader of y names no export, so there is no handler and no handled_by relation. The file
  // it loads is kept in this property instead.
  EXPECT_EQ(c.facts.back().PropString("angular_lazy_component_file").view(), "src/app/y/y.component.ts");
  EXPECT_THAT(c.facts.back().Rels(), ElementsAre(facts::Relation{"declares", "src/app"}));
  // old and pkg have no resolvable import. plain does resolve, but its file offers neither an
  // array named Plain nor a module class of that name.
  EXPECT_THAT(c.counts.unresolved, ElementsAre(Pair("unmounted_lazy_module", 1), Pair("unresolved_lazy_import", 2)));
}

TEST(AngularRouteComposition, EmptyProvidersAndRepeatedMounts) {
  angularComposed empty =
      composeAngularSources({{"app.module.ts", "RouterModule.forRoot([]);\nRouterModule.forRoot(buildRoutes());"}});
  EXPECT_THAT(empty.facts, IsEmpty());
  // The count comes from the empty array. forRoot(buildRoutes()) leaves no root in the record, so
  // the composition does not see it.
  EXPECT_THAT(empty.counts.unresolved, ElementsAre(Pair("runtime_route_provider", 1)));

  // Two roots reach one array under the same prefix: walked once, with the
  // flag of the first root in file order (a.ts mounts it from elsewhere).
  angularComposed twice = composeAngularSources({
      {"a.ts", "import { routes } from './r';\nprovideRouter(routes);"},
      {"r.ts", "export const routes = [{ path: 'p', component: P }];\nprovideRouter(routes);\nforRoot(routes);"},
  });
  // One fact although r.ts also mounts its own array twice. The handler reads ..P because the
  // directory of a top-level file is ".", followed by a dot and the name.
  EXPECT_THAT(angularRouteLines(twice.facts), ElementsAre("/p r.ts:1 ..P composed"));
}

// A configuration that reaches itself again ends, and what it reaches
// before it turns back is still composed.
TEST(AngularRouteComposition, CyclesEnd) {
  // routes names itself as the children of its first entry. Without a stop this would go on as
  // /a/a/a; expected is one pass that still reaches the sibling b after turning back.
  angularComposed self = composeAngularSources({
      {"app.routes.ts",
       "export const routes = [{ path: 'a', component: A, children: routes }, { path: 'b', component: B }];\n"
       "provideRouter(routes);\n"},
  });
  EXPECT_THAT(angularRouteLines(self.facts), ElementsAre("/a app.routes.ts:1 ..A", "/b app.routes.ts:1 ..B"));

  // The cycle runs over two files: one loads two, and two loads one again.
  angularComposed ring = composeAngularSources({
      {"app.routes.ts", "provideRouter([{ path: 'x', loadChildren: () => import('./one.routes') }]);"},
      {"one.routes.ts",
       "export default [{ path: 'one', component: One, loadChildren: () => import('./two.routes') }];"},
      {"two.routes.ts",
       "export default [{ path: 'two', component: Two, loadChildren: () => import('./one.routes') }];"},
  });
  EXPECT_THAT(angularRouteLines(ring.facts),
              ElementsAre("/x/one one.routes.ts:1 ..One composed", "/x/one/two two.routes.ts:1 ..Two composed"));
  EXPECT_EQ(ring.counts.resolved, 2);
  // Turning back at one.routes.ts the second time is not reported as unresolved.
  EXPECT_THAT(ring.counts.unresolved, IsEmpty());
}

// Deep nesting is read and composed without recursion: one level a line,
// so that every level is its own route.
TEST(AngularRouteComposition, DeepChildren) {
  constexpr int kDepth = 25000;
  std::string src = "provideRouter(";
  for (int i = 0; i < kDepth; ++i) src += "\n[{ path: '', component: C, children: ";
  src += "[]";
  for (int i = 0; i < kDepth; ++i) src += " }]";
  src += ");";
  angularComposed c = composeAngularSources({{"deep.ts", src}});
  // The paths are all empty, so the routes differ by line alone; a full count shows that none was
  // merged with another.
  ASSERT_EQ(c.facts.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(c.facts.back().line, kDepth + 1);
}

// Router files and templates through a whole run: the routes are composed
// after the per-file pass, the templates attached to the components.
TEST(AngularRouterRun, ThroughExtract) {
  // Unlike the tests above, this one goes through files on disk and the extractor's own parsing
  // and file list.
  testing::TempRepo repo;
  repo.Write("package.json", R"({"dependencies": {"@angular/core": "^17.0.0"}})");
  repo.Write("tsconfig.json", "{}");
  repo.Write("src/app/app.config.ts",
             "import { provideRouter } from '@angular/router';\n"
             "import { routes } from './app.routes';\n"
             "export const appConfig = { providers: [provideRouter(routes)] };\n");
  repo.Write("src/app/app.routes.ts",
             "import { Routes } from '@angular/router';\n"
             "import { UsersComponent } from './users/users.component';\n"
             "export const routes: Routes = [\n"
             "  { path: 'admin', children: [{ path: 'users/:id', component: UsersComponent }] },\n"
             "  { path: '', redirectTo: 'admin', pathMatch: 'full' },\n"
             "];\n");
  repo.Write("src/app/users/users.component.ts",
             "import { Component } from '@angular/core';\n"
             "@Component({ selector: 'app-users', templateUrl: './users.component.html' })\n"
             "export class UsersComponent {\n  save() {}\n}\n");
  // Supplies three things the component's fact should show: a click handler, another component's
  // tag and a router link.
  repo.Write("src/app/users/users.component.html",
             "<button (click)=\"save()\">Save</button><app-card></app-card><a routerLink=\"/admin\">A</a>\n");
  // Serves two checks: its selector is what the app-card tag should lead to, and its unknown pipe
  // nope should be counted.
  repo.Write("src/app/card.component.ts",
             "import { Component } from '@angular/core';\n"
             "@Component({ selector: 'app-card', template: '<p>{{ x | nope }}</p>' })\n"
             "export class CardComponent {}\n");
  TSExtractor ts;
  auto out = ts.Extract(
      base::Context(), repo.path(),
      {"package.json", "tsconfig.json", "src/app/app.config.ts", "src/app/app.routes.ts",
       "src/app/users/users.component.ts", "src/app/users/users.component.html", "src/app/card.component.ts"});
  // Must hold before *out is read; all then refers into out.
  ASSERT_TRUE(out.ok());
  const std::vector<facts::Fact>& all = *out;
  const facts::Fact& route = facts::testing::ExpectFact(all, "route", "/admin/users/:id");
  // The file that declares the array, not app.config.ts, which mounts it.
  EXPECT_EQ(route.file.view(), "src/app/app.routes.ts");
  EXPECT_TRUE(route.PropBool("mount_composed"));
  EXPECT_TRUE(route.HasRelation("handled_by", "src/app/users.UsersComponent"));

  const facts::Fact& users = facts::testing::ExpectFact(all, "symbol", "src/app/users.UsersComponent");
  // The call comes from (click)="save()" in the separate HTML file and leads to the method of the
  // class.
  EXPECT_TRUE(users.HasRelation("calls", "src/app/users.UsersComponent.save"));
  // The card component lives in another directory and is not imported by the users component; the
  // tag app-card is what links the two.
  EXPECT_TRUE(users.HasRelation("calls", "src/app.CardComponent"));
  EXPECT_EQ(users.PropString("angular_router_links").view(), "/admin");

  const facts::Fact& routes = facts::testing::ExpectFact(all, "extraction", "typescript:angular-routes");
  // The redirect in app.routes.ts.
  EXPECT_EQ(routes.PropString("unresolved_macros").view(), "redirect_or_config=1");
  const facts::Fact& templates = facts::testing::ExpectFact(all, "extraction", "typescript:angular-templates");
  EXPECT_EQ(templates.PropString("unresolved_macros").view(), "unknown_pipe=1");
}

}  // namespace
}  // namespace tarvo::tsextractor
