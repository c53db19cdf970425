/*
 * Checks how decorator member lists become props, dependency edges and counts, and how workspace
 * files become a map from directory to project name. The first two tests enrich a source string
 * and inspect the resulting symbol facts. The workspace test writes a temporary repository and
 * compares the complete map, so an entry that should have been skipped fails it as surely as a
 * missing one. The last test looks up the project that a module directory belongs to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/angular_testutil.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor {
namespace {

using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempRepo;

// The spread, the string and the nested array in imports give no names, so they appear in neither
// the prop nor the counts. The last argument lists the file that the relative import of
// AuthInterceptor resolves to, which is what turns that name into an edge.
TEST(AngularModules, NgModuleMembers) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "import { NgModule } from '@angular/core';\n"
      "import { BrowserModule } from '@angular/platform-browser';\n"
      "import { RouterModule } from '@angular/router';\n"
      "import { HTTP_INTERCEPTORS } from '@angular/common/http';\n"
      "import { AuthInterceptor } from './auth.interceptor';\n"
      "export class HomeComponent {}\n"
      "export class ListComponent {}\n"
      "@NgModule({\n"
      "  declarations: [HomeComponent, ListComponent],\n"
      "  imports: [BrowserModule, RouterModule.forRoot(routes), ...shared, 'x', [Nested]],\n"
      "  exports: [HomeComponent],\n"
      "  providers: [{ provide: HTTP_INTERCEPTORS, useClass: AuthInterceptor, multi: true },\n"
      "              { provide: API, useValue: 'u' }, provideHttpClient(withFetch())],\n"
      "})\n"
      "export class AppModule {}\n",
      "src/app/app.module.ts", {"src/app/auth.interceptor.ts"});
  const facts::Fact* mod = FindFact(e.out.facts, "symbol", "src/app.AppModule");
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->PropString("angular_declarations").view(), "HomeComponent,ListComponent");
  EXPECT_EQ(mod->PropString("angular_module_imports").view(), "BrowserModule,RouterModule");
  EXPECT_EQ(mod->PropString("angular_module_exports").view(), "HomeComponent");
  EXPECT_EQ(mod->PropString("angular_providers").view(), "HTTP_INTERCEPTORS,AuthInterceptor,API,provideHttpClient");
  // HomeComponent listed twice is one edge and one resolution.
  EXPECT_THAT(testing::RelationTargets(*mod, "depends_on"),
              ElementsAre("src/app.HomeComponent", "src/app.ListComponent", "src/app.AuthInterceptor"));
  EXPECT_EQ(e.out.counts.resolved, 3);
  // The tokens are HTTP_INTERCEPTORS and API. The types are BrowserModule, RouterModule and
  // provideHttpClient, none of which leads to a class in the given files.
  EXPECT_EQ(e.out.counts.unresolved, (CauseCounts{{"injection_token", 2}, {"unresolved_type", 3}}));
}

// Helper is declared in the same file, so it resolves without an import. The same providers list
// gives an edge under Component or Directive but none under Injectable.
TEST(AngularModules, ComponentsAndDirectivesToo) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "export class Helper {}\n"
      "@Component({ standalone: true, imports: [Helper] }) export class A {}\n"
      "@Directive({ providers: [Helper] }) export class D {}\n"
      "@Injectable({ providers: [Helper] }) export class S {}\n"
      "@Component({ imports: sharedImports }) export class B {}\n",
      "src/a.ts", {});
  EXPECT_THAT(testing::RelationTargets(*FindFact(e.out.facts, "symbol", "src.A"), "depends_on"),
              ElementsAre("src.Helper"));
  EXPECT_EQ(FindFact(e.out.facts, "symbol", "src.D")->PropString("angular_providers").view(), "Helper");
  EXPECT_THAT(testing::RelationTargets(*FindFact(e.out.facts, "symbol", "src.S"), "depends_on"), IsEmpty());
  // The value is a variable and not an array literal, so the prop is absent rather than empty.
  EXPECT_EQ(FindFact(e.out.facts, "symbol", "src.B")->Prop("angular_module_imports"), nullptr);
}

// Each project.json has a distinct name, so a wrong entry in the result shows which rule failed.
TEST(AngularWorkspace, AngularJsonAndProjectJson) {
  TempRepo repo;
  const std::string workspace = R"({"projects": {
      "app": {"root": "", "sourceRoot": "src"},
      "lib": {"root": "projects/lib", "sourceRoot": "projects/lib/src"},
      "dot": {"root": "."},
      "spaced": {"root": " ./tools/x "}}})";
  repo.Write("angular.json", workspace);
  // The same content one level down must give the same projects with frontend/ in front of their
  // directories.
  repo.Write("frontend/angular.json", workspace);
  repo.Write("libs/ui/project.json", R"({"name": "ui", "targets": {}})");
  // The capitalised key is accepted because keys match without regard to case.
  repo.Write("libs/caps/project.json", R"({"Name": "caps"})");
  repo.Write("libs/empty/project.json", R"({"name": ""})");
  // The files with an empty name, a number as name or broken JSON are passed over without ending
  // the walk.
  repo.Write("libs/typed/project.json", R"({"name": 7})");
  repo.Write("libs/broken/project.json", R"({"name": "br)");
  // These three directories must not be entered: node_modules, one starting with a dot, and
  // testdata.
  repo.Write("node_modules/pkg/project.json", R"({"name": "pkg"})");
  repo.Write(".cache/project.json", R"({"name": "cache"})");
  repo.Write("testdata/project.json", R"({"name": "fixture"})");
  // The numeric root makes this file unusable, yet the walk goes on and the other files still
  // count.
  repo.Write("bad/angular.json", R"({"projects": {"x": {"root": 1}}})");
  // The project.json of a directory that angular.json names comes later
  // in the walk and wins.
  repo.Write("projects/lib/project.json", R"({"name": "lib-nx"})");
  // Following the link would add linked/ui and linked/caps to the map.
  std::filesystem::create_directory_symlink(std::filesystem::path(repo.path()) / "libs",
                                            std::filesystem::path(repo.path()) / "linked");
  // The project dot is missing because its root is the workspace directory itself. The app project
  // has an empty root and is found under its sourceRoot, src.
  EXPECT_EQ(angularProjectNames(repo.path()), (WorkspaceProjects{
                                                  {"frontend/projects/lib", "lib"},
                                                  {"frontend/src", "app"},
                                                  {"frontend/tools/x", "spaced"},
                                                  {"libs/caps", "caps"},
                                                  {"libs/ui", "ui"},
                                                  {"projects/lib", "lib-nx"},
                                                  {"src", "app"},
                                                  {"tools/x", "spaced"},
                                              }));
  // A file that exists but holds a wrong type and a file that does not exist give the same answer.
  EXPECT_EQ(angularWorkspaceProjects("bad/angular.json", repo.path()), std::nullopt);
  EXPECT_EQ(angularWorkspaceProjects("missing/angular.json", repo.path()), std::nullopt);
}

TEST(AngularWorkspace, NearestProjectOfAModuleDirectory) {
  const WorkspaceProjects projects = {{"projects/lib", "lib"}, {"src", "app"}};
  // The directory is no key itself, so the match comes from its ancestor projects/lib. The root
  // directory has no entry here and gives an empty name.
  EXPECT_EQ(nearestPackageName(projects, "projects/lib/src/lib"), "lib");
  EXPECT_EQ(nearestPackageName(projects, "."), "");
}

}  // namespace
}  // namespace tarvo::tsextractor
