/*
 * Exercises the Angular support at three levels. Snippets go through the declaration walk and the
 * per-file pass, which put roles, settings and injection edges on symbol facts named by directory
 * and class. Hand-built facts then go through the run-wide steps, which correct or complete what
 * one file alone could not decide. Temporary repositories serve the framework detection and one
 * full extraction, where all these steps must work together.
 */
#include "internal/extractors/tsextractor/angular.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/angular_testutil.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor {
namespace {

using facts::testing::FindFact;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempRepo;

// Looks up a symbol fact that the test expects to exist. A missing one is reported without ending
// the test, and the shared empty fact stands in for it, so later property checks fail instead of
// dereferencing null. The reference otherwise points into e, which has to outlive it.
const facts::Fact& angularSymbol(const testing::AngularEnriched& e, std::string_view name) {
  const facts::Fact* f = FindFact(e.out.facts, "symbol", name);
  EXPECT_NE(f, nullptr) << name;
  static const facts::Fact none;
  return f ? *f : none;
}

TEST(AngularDecorators, ComponentSettings) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "import { Component } from '@angular/core';\n"
      "@Component({ selector: 'app-x', standalone: true, templateUrl: './x.html' })\n"
      "export class XComponent {}\n",
      "src/app/x.component.ts");
  const facts::Fact& x = angularSymbol(e, "src/app.XComponent");
  EXPECT_EQ(x.PropString("framework").view(), "angular");
  EXPECT_EQ(x.PropString("web_component").view(), "component");
  EXPECT_EQ(x.PropString("angular_selector").view(), "app-x");
  // Checking that the property exists comes first, so that a missing setting and a recorded false
  // stay distinct.
  ASSERT_NE(x.Prop("angular_standalone"), nullptr);
  EXPECT_TRUE(x.PropBool("angular_standalone"));
  // The URL is resolved against the script's directory: './x.html' in src/app/x.component.ts
  // becomes src/app/x.html.
  EXPECT_EQ(x.PropString("angular_template_url").view(), "src/app/x.html");
  EXPECT_EQ(x.Prop("framework_registered"), nullptr);
  EXPECT_EQ(x.Prop("angular_inline_template"), nullptr);
  EXPECT_THAT(e.out.inline_templates, IsEmpty());
}

TEST(AngularDecorators, Roles) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "@ng.Component({selector: 'app-z'}) export class Namespaced {}\n"
      "@Injectable export class Bare {}\n"
      "@Injectable() @Component({}) export class Both {}\n"
      "@Pipe({name: 'money'}) @Injectable() export class PipeService {}\n"
      "@Pipe({name: 'money', standalone: isStandalone}) export class MoneyPipe {}\n"
      "@NgModule({}) export class AppModule {}\n"
      "@Directive({selector: '[appHi]', standalone: false}) export class HiDirective {}\n"
      "function f() { @Injectable() class Nested {} }\n",
      "src/x.ts");
  std::vector<std::string> roles;
  for (const facts::Fact& f : e.out.facts) {
    // Only facts with a role are listed, so Namespaced and the class nested in a function must be
    // absent from the result, not merely empty.
    if (f.kind.view() == "symbol" && !f.PropString("web_component").empty()) {
      roles.push_back(f.name.str() + " " + f.PropString("web_component").str());
    }
  }
  // A dotted decorator is no Angular decorator; names are tried in byte
  // order, so Injectable wins over Pipe but not over Component.
  EXPECT_THAT(roles, ElementsAre("src.Bare service", "src.Both component", "src.PipeService service",
                                 "src.MoneyPipe pipe", "src.AppModule ng_module", "src.HiDirective directive"));
  EXPECT_EQ(angularSymbol(e, "src.Namespaced").Prop("framework"), nullptr);
  EXPECT_EQ(angularSymbol(e, "src.Bare").Prop("angular_standalone"), nullptr);
  // The role that wins decides which settings are read: PipeService counts as a service, so the
  // name in its @Pipe is not recorded.
  EXPECT_EQ(angularSymbol(e, "src.PipeService").Prop("angular_pipe_name"), nullptr);
  const facts::Fact& pipe = angularSymbol(e, "src.MoneyPipe");
  EXPECT_EQ(pipe.PropString("angular_pipe_name").view(), "money");
  // `isStandalone` is a name, not a literal true or false, so the property is left out rather than
  // given a guessed value.
  EXPECT_EQ(pipe.Prop("angular_standalone"), nullptr);
  EXPECT_TRUE(angularSymbol(e, "src.AppModule").PropBool("framework_registered"));
  const facts::Fact& hi = angularSymbol(e, "src.HiDirective");
  EXPECT_EQ(hi.PropString("angular_selector").view(), "[appHi]");
  ASSERT_NE(hi.Prop("angular_standalone"), nullptr);
  EXPECT_FALSE(hi.PropBool("angular_standalone"));
}

TEST(AngularDecorators, DecoratorBeforeExportKeyword) {
  testing::AngularEnriched e = testing::EnrichAngular("@Component({selector: 'app-a'})\nexport class A {}\n", "a.ts");
  // A file at the repository root has "." as its directory; with the separating dot and the class
  // name that makes "..A".
  EXPECT_EQ(angularSymbol(e, "..A").PropString("angular_selector").view(), "app-a");
}

TEST(AngularDecorators, InlineTemplate) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "@Component({selector: 'app-i', template: `<p>{{ title }}</p>`}) export class I {}\n"
      "@Component({template: tpl}) export class J {}\n",
      "src/i.ts");
  EXPECT_TRUE(angularSymbol(e, "src.I").PropBool("angular_inline_template"));
  // The flag tells that a template is given in the decorator, even when its text is only a name
  // such as tpl.
  EXPECT_TRUE(angularSymbol(e, "src.J").PropBool("angular_inline_template"));
  // The inline template is scanned under the script's own path.
  ASSERT_TRUE(e.out.inline_templates.contains("src.I"));
  EXPECT_EQ(e.out.inline_templates.at("src.I").file, "src/i.ts");
}

// The repository files the injection tests import from.
const NameSet kAngularRepoFiles = {"src/app/services/auth.ts", "src/app/tokens.ts", "src/app/store/index.ts"};

// Follows each way a class can ask for a dependency. A target is the directory of the declaring
// file plus the exported name, so the alias Auth from ./services/auth becomes
// src/app/services.AuthService. The annotated field `typed` and the untyped parameter `plain` ask
// for nothing.
TEST(AngularInjection, ConstructorAndInject) {
  testing::AngularEnriched e = testing::EnrichAngular(
      "import { Injectable, Inject, inject } from '@angular/core';\n"
      "import { HttpClient } from '@angular/common/http';\n"
      "import { AuthService as Auth } from './services/auth';\n"
      "import { API_URL } from './tokens';\n"
      "import { Store } from './store';\n"
      "export class Local {}\n"
      "@Injectable()\n"
      "export class UserService {\n"
      "  private auth2 = inject(Auth);\n"
      "  private http = inject(HttpClient);\n"
      "  typed: Auth;\n"
      "  constructor(private auth: Auth, @Inject(API_URL) private url: string, @Inject('x') local: Local,\n"
      "              private store: Store<State>, other?: Unknown, @Inject(OTHER_TOKEN) t: string, plain) {}\n"
      "}\n",
      "src/app/user.service.ts", kAngularRepoFiles);
  const facts::Fact& svc = angularSymbol(e, "src/app.UserService");
  // Auth twice (field and constructor) is one edge; the string token falls
  // back to the declared type; the generic type yields nothing.
  EXPECT_THAT(testing::RelationTargets(svc, "injects"),
              ElementsAre("src/app/services.AuthService", "src/app.API_URL", "src/app.Local"));
  // Counts go by request, not by edge: Auth twice, API_URL and Local make four, though only three
  // edges remain.
  EXPECT_EQ(e.out.counts.resolved, 4);
  // HttpClient comes from a package, OTHER_TOKEN is a token that no import or declaration
  // explains, and Unknown is a type with the same problem. Store<State> adds to no count.
  EXPECT_EQ(e.out.counts.unresolved,
            (CauseCounts{{"external_package", 1}, {"injection_token", 1}, {"unresolved_type", 1}}));
}

// The same source is run under two paths, so the .spec.ts name alone makes the difference: roles
// and injection counts stay, while the HTTP record is not even created.
TEST(AngularInjection, TestFilesKeepRolesButNoRequests) {
  const std::string src =
      "import { HttpClient } from '@angular/common/http';\n"
      "@Injectable() export class Api {\n"
      "  constructor(private http: HttpClient) {}\n"
      "  list() { return this.http.get('/api/items'); }\n"
      "}\n";
  testing::AngularEnriched test = testing::EnrichAngular(src, "src/api.spec.ts");
  EXPECT_EQ(angularSymbol(test, "src.Api").PropString("web_component").view(), "service");
  EXPECT_FALSE(test.out.http.has_value());
  EXPECT_EQ(test.out.counts.unresolved, (CauseCounts{{"external_package", 1}}));
  testing::AngularEnriched plain = testing::EnrichAngular(src, "src/api.ts");
  // The optional must hold a value before the next line reads through it.
  ASSERT_TRUE(plain.out.http.has_value());
  EXPECT_EQ(plain.out.http->pending.size(), 1u);
}

TEST(AngularInjection, InjectCallsDeepInAFieldValue) {
  std::string value = "inject(Outer)";
  // Five thousand nested arrays around one inject call: a search that used a call frame per level
  // would need thousands of them, so the depth matters here as much as the edge.
  for (int i = 0; i < 5000; ++i) value = "[" + value + "]";
  testing::AngularEnriched e = testing::EnrichAngular(
      "export class Outer {}\n@Injectable() export class S { deps = " + value + "; }\n", "src/s.ts");
  EXPECT_THAT(testing::RelationTargets(angularSymbol(e, "src.S"), "injects"), ElementsAre("src.Outer"));
}

// Builds a bare fact for the run-wide steps. The file may stay empty where only names are
// compared, but the lazy component lookup matches on it.
facts::Fact angularFact(std::string_view kind, std::string_view name, std::string_view file = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  return f;
}

// An edge whose exact target is declared stays as it is. Otherwise the class name after the last
// dot is looked up among the declared symbols: one match retargets the edge, several or none drop
// it.
TEST(AngularReconcile, RetargetsOrDropsUndeclaredTargets) {
  FactVec facts;
  facts.push_back(angularFact("symbol", "src/app/services/auth.AuthService"));
  facts.push_back(angularFact("symbol", "src/a.Dup"));
  facts.push_back(angularFact("symbol", "src/b.Dup"));
  facts::Fact cls = angularFact("symbol", "src/app.Home");
  // This property is what brings a fact under reconciliation; src/other.Plain lacks it and keeps
  // its undeclared target.
  cls.SetProp("framework", "angular");
  cls.AddRelation("declares", "src/app");
  cls.AddRelation("injects", "src/app/services.AuthService");
  cls.AddRelation("injects", "src/a.Dup");
  cls.AddRelation("depends_on", "src/x.Dup");
  cls.AddRelation("depends_on", "src/x.Missing");
  cls.AddRelation("calls", "src/x.Missing");
  facts.push_back(cls);
  facts::Fact other = angularFact("symbol", "src/other.Plain");
  other.AddRelation("injects", "nowhere.Missing");
  facts.push_back(other);

  angularCounts counts = reconcileAngularEdges(facts, {"injects", "depends_on"});
  // The counts are a correction to earlier ones: src/x.Dup (two candidates) and src/x.Missing
  // (none) had passed as resolved, so two are taken back and appear under their causes.
  // Retargeting AuthService changes no count.
  EXPECT_EQ(counts.resolved, -2);
  EXPECT_EQ(counts.unresolved, (CauseCounts{{"ambiguous_target", 1}, {"undeclared_target", 1}}));
  std::vector<std::string> rels;
  for (const facts::Relation& r : facts[3].Rels()) rels.push_back(r.kind.str() + " " + r.target.str());
  // The `calls` edge to the same missing symbol survives because its kind is not among those
  // passed in.
  EXPECT_THAT(rels, ElementsAre("declares src/app", "injects src/app/services/auth.AuthService", "injects src/a.Dup",
                                "calls src/x.Missing"));
  EXPECT_TRUE(facts[4].HasRelation("injects", "nowhere.Missing"));
}

// Route composition leaves angular_lazy_component_file on a route whose lazy import names a file
// but no export. This step turns it into a handler when that file has exactly one component.
TEST(AngularLazyComponents, OneComponentPerFile) {
  FactVec facts;
  auto component = [&](std::string_view name, std::string_view file) {
    facts::Fact f = angularFact("symbol", name, file);
    f.SetProp("framework", "angular");
    f.SetProp("web_component", "component");
    facts.push_back(f);
  };
  component("src/a.A", "src/a.ts");
  component("src/b.B1", "src/b.ts");
  component("src/b.B2", "src/b.ts");
  auto route = [&](std::string_view name, std::string_view target) {
    facts::Fact f = angularFact("route", name, "src/routes.ts");
    f.SetProp("angular_lazy_component_file", target);
    facts.push_back(f);
  };
  route("/a", "src/a.ts");
  route("/b", "src/b.ts");
  route("/none", "src/none.ts");
  angularCounts counts = resolveAngularLazyComponents(facts);
  EXPECT_EQ(counts.resolved, 1);
  // Two components in src/b.ts and none for src/none.ts share one cause, since neither gives a
  // single answer.
  EXPECT_EQ(counts.unresolved, (CauseCounts{{"ambiguous_lazy_component", 2}}));
  EXPECT_EQ(facts[3].PropString("handler").view(), "src/a.A");
  EXPECT_TRUE(facts[3].HasRelation("handled_by", "src/a.A"));
  // Facts 0 to 2 are the components and 3 to 5 the routes. The property is only a note between
  // steps, so it must be gone from unresolved routes as well.
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(facts[i].Prop("angular_lazy_component_file"), nullptr);
  EXPECT_EQ(facts[4].Prop("handler"), nullptr);
  EXPECT_TRUE(facts[4].Rels().empty());
}

constexpr std::string_view kAngularManifest = R"({"dependencies": {"@angular/core": "^17.0.0"}})";

TEST(AngularDetection, Manifests) {
  {
    TempRepo repo;
    repo.Write("package.json", kAngularManifest);
    EXPECT_TRUE(detectAngular(repo.path()));
  }
  {
    // The project root is web/, the manifest naming Angular the root's.
    TempRepo repo;
    repo.Write("package.json", R"({"devDependencies": {"@angular/core": "17"}})");
    repo.Write("web/tsconfig.json", "{}");
    EXPECT_TRUE(detectAngular(repo.path()));
  }
  {
    // Only a manifest two levels down, beside a project root elsewhere.
    TempRepo repo;
    repo.Write("tools/tsconfig.json", "{}");
    repo.Write("apps/portal/package.json", kAngularManifest);
    EXPECT_TRUE(detectAngular(repo.path()));
  }
  {
    TempRepo repo;
    // Each manifest here fails for its own reason, and one false match would turn the result: the
    // first names another framework, the second lies three directories down, the third is an
    // installed package, and the last names Angular but is cut off before its JSON closes.
    repo.Write("package.json", R"({"dependencies": {"react": "18"}})");
    repo.Write("a/b/c/package.json", kAngularManifest);
    repo.Write("node_modules/x/package.json", kAngularManifest);
    repo.Write("broken/package.json", R"({"dependencies": {"@angular/core")");
    EXPECT_FALSE(detectAngular(repo.path()));
  }
  {
    TempRepo repo;
    EXPECT_FALSE(detectAngular(repo.path()));
  }
}

TEST(AngularDecorators, JunkInputIsHarmless) {
  std::string junk = "@Component({selector: '\xff\xfe', template: `\0\x80`}) export class \xc3 {\n";
  junk += "constructor(@Inject( private http: HttpClient) { this.http.get(`${`; }\n";
  // The explicit length keeps the leading NUL byte, at which a plain C string would end.
  junk += std::string("\0\x01\x02", 3) + "@NgModule({imports: [\n";
  // The text doubles after each round, so the pass sees one, two and then four copies, with the
  // unclosed brackets of one copy running into the next.
  for (int i = 0; i < 3; ++i) {
    testing::AngularEnriched e = testing::EnrichAngular(junk, "src/junk.ts");
    EXPECT_EQ(e.out.counts.resolved, 0);
    junk += junk;
  }
}

// A small workspace through the whole extraction: roles, injection and
// module edges, requests, coverage and workspace projects.
TEST(AngularRun, Workspace) {
  TempRepo repo;
  repo.Write("package.json", kAngularManifest);
  repo.Write("tsconfig.json", "{}");
  // The project's root is the repository itself, so the module src/app/home below must be assigned
  // to "shop".
  repo.Write("angular.json", R"({"projects": {"shop": {"root": "", "sourceRoot": "src"}}})");
  repo.Write("src/app/user.service.ts",
             "import { Injectable } from '@angular/core';\n"
             "import { HttpClient } from '@angular/common/http';\n"
             "@Injectable({ providedIn: 'root' })\n"
             "export class UserService {\n"
             "  constructor(private http: HttpClient) {}\n"
             "  list() { return this.http.get('/api/users'); }\n"
             "}\n");
  repo.Write("src/app/home/home.component.ts",
             "import { Component, inject } from '@angular/core';\n"
             "import { UserService } from '../user.service';\n"
             "@Component({ selector: 'app-home', standalone: true, imports: [UserService] })\n"
             "export class HomeComponent {\n"
             "  users = inject(UserService);\n"
             "}\n");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto out = ts.Extract(
      base::Context(), repo.path(),
      {"package.json", "tsconfig.json", "angular.json", "src/app/user.service.ts", "src/app/home/home.component.ts"});
  ::testing::internal::GetCapturedStderr();
  // The result is read only after this check, as an error carries no facts to iterate over.
  ASSERT_TRUE(out.ok());
  const std::vector<facts::Fact> facts(out->begin(), out->end());
  const facts::Fact* home = FindFact(facts, "symbol", "src/app/home.HomeComponent");
  ASSERT_NE(home, nullptr);
  // The inject call in the field gives this edge, and the decorator's imports list the depends_on
  // edge after it. Both must name the service by its own directory, src/app, not by that of the
  // component.
  EXPECT_TRUE(home->HasRelation("injects", "src/app.UserService"));
  EXPECT_TRUE(home->HasRelation("depends_on", "src/app.UserService"));
  const facts::Fact* route = FindFact(facts, "route", "/api/users");
  ASSERT_NE(route, nullptr);
  // The request is tied to the method that makes it: directory, class and method, joined by dots.
  EXPECT_EQ(route->PropString("caller").view(), "src/app.UserService.list");
  // Coverage is reported as facts of its own, one for injection and one for requests.
  for (std::string_view key : {"typescript:angular-di", "typescript:angular-requests"}) {
    EXPECT_NE(FindFact(facts, "extraction", key), nullptr) << key;
  }
  const facts::Fact* module = FindFact(facts, "module", "src/app/home");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->PropString("workspace_project").view(), "shop");
}

}  // namespace
}  // namespace tarvo::tsextractor
