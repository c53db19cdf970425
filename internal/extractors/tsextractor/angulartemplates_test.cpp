/*
 * Checks the template scanner, the selector splitter and the attachment step that turns scanned
 * templates into "calls" relations between symbol facts. The scan tests feed raw markup through
 * scannedTemplate and compare the identifiers, pipes, elements and links in the record. The attach
 * tests build facts by hand, pair them with scanned templates and read the edges back with
 * templateCallTargets. Facts are addressed by position in the vector, so inserting one in the
 * middle shifts the indices the expectations use.
 */
#include "internal/extractors/tsextractor/angulartemplates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

angularTemplate scannedTemplate(std::string_view text) {
  std::optional<angularTemplate> t = scanAngularTemplate(text, "src/app/app.component.html");
  if (!t) {
    // ADD_FAILURE is used rather than an ASSERT macro because those return void, which a function
    // returning a value cannot do. The test goes on with an empty record, so its later
    // expectations fail as well.
    ADD_FAILURE() << "no record for " << text;
    return {};
  }
  return *t;
}

// An Angular symbol fact as the decorator reading leaves it.
facts::Fact templateSymbolFact(std::string_view name, std::string_view role, std::string_view selector = "",
                               std::string_view template_url = "") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = "src/app/x.ts";
  f.SetProp("framework", "angular");
  f.SetProp("web_component", std::string(role));
  // The selector argument doubles as the pipe name: for the role "pipe" it is stored under
  // angular_pipe_name, even when empty, while other roles get angular_selector only when it is not
  // empty.
  if (role == "pipe") {
    f.SetProp("angular_pipe_name", std::string(selector));
  } else if (!selector.empty()) {
    f.SetProp("angular_selector", std::string(selector));
  }
  if (!template_url.empty()) f.SetProp("angular_template_url", std::string(template_url));
  return f;
}

// A bare fact with no Angular properties; attachment can link to it only through its name, such as
// "src/app.AppComponent.u" for the template name u of AppComponent.
facts::Fact templateMemberFact(std::string_view name) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  return f;
}

// Keeps the stored order of the relations, so ElementsAre on the result also pins the order in
// which edges are added.
std::vector<std::string> templateCallTargets(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() == "calls") out.push_back(r.target.str());
  }
  return out;
}

TEST(AngularTemplateScan, ExpressionsLocalsAndPipes) {
  // Names declared by the template itself must not be reported: item and i from *ngFor, row from
  // @for, and box from #box, nor is $event. `this.title` counts as title, and the `||` in `a || b`
  // must not make b a pipe.
  angularTemplate t = scannedTemplate(
      "<li *ngFor=\"let item of items; let i = index\">{{ item.name | titlecase }} {{ this.title }}</li>\n"
      "@for (row of rows; track row.id) { {{ row }} }\n"
      "@if (user.isAdmin && !hidden) { <p>{{ d | date:'short' }}</p> }\n"
      "<input #box [(ngModel)]=\"query\" (keyup)='search(box.value, $event)'>\n"
      "{{ a || b }} {{ total | currency | money }}\n");
  // Interpolations first, then bindings, then block heads; `short` is the
  // word inside the string literal.
  EXPECT_THAT(t.idents, ElementsAre("title", "d", "short", "a", "total", "items", "index", "query", "search", "rows",
                                    "user", "hidden"));
  EXPECT_THAT(t.pipes, ElementsAre("titlecase", "date", "currency", "money"));
}

TEST(AngularTemplateScan, ElementsAndLinks) {
  // Equal uses collapse: the two app-user-card tags give one entry, although one is self-closing,
  // and the five anchors give one. Of the links, only the plain attribute values starting with a
  // slash are expected, each once; the bound `['/x']` and the relative "users" are left out.
  angularTemplate t = scannedTemplate(
      "<app-user-card [user]=\"u\" (selected)=\"pick($event)\"></app-user-card>\n"
      "<app-user-card [user]=\"u\" (selected)=\"pick($event)\"/>\n"
      "<button mat-raised-button *ngIf=\"ok\" class=\"a b\">Go</button>\n"
      "<a routerLink=\"/users\">U</a><a routerLink=\"/users/new\"></a><a routerLink=\"/users\"></a>\n"
      "<a [routerLink]=\"['/x']\"></a><a routerLink=\"users\"></a>\n");
  EXPECT_THAT(t.elements, ElementsAre(angularElementUse{"app-user-card", {"user", "selected"}},
                                      angularElementUse{"button", {"mat-raised-button", "ngIf", "class", "b"}},
                                      angularElementUse{"a", {"routerLink"}}));
  EXPECT_THAT(t.links, ElementsAre("/users", "/users/new"));
  EXPECT_FALSE(scanAngularTemplate("Plain text only, no markup.", "t.html"));
}

// Unterminated markup and expressions scan in one pass: the patterns find
// nothing more once no later terminator exists.
TEST(AngularTemplateScan, UnterminatedInput) {
  // With 200,000 openers, searching to the end of the text again from each one would take
  // quadratic time, so a regression shows up as a test that hardly finishes rather than as a
  // failed expectation.
  std::string open_tags;
  for (int i = 0; i < 200000; ++i) open_tags += "<app-x a=\"";
  EXPECT_FALSE(scanAngularTemplate(open_tags, "t.html"));
  std::string open_elements;
  for (int i = 0; i < 200000; ++i) open_elements += "<a b ";
  EXPECT_FALSE(scanAngularTemplate(open_elements, "t.html"));
  // Only the quoted binding values close, pairwise.
  std::string open_braces;
  for (int i = 0; i < 200000; ++i) open_braces += "{{ x [y]='@if ( ";
  std::optional<angularTemplate> t = scanAngularTemplate(open_braces, "t.html");
  ASSERT_TRUE(t);
  EXPECT_THAT(t->idents, ElementsAre("x", "y"));
  EXPECT_THAT(t->elements, IsEmpty());
}

TEST(AngularSelectorParts, Table) {
  struct row {
    std::string_view selector;
    std::string elem;
    std::vector<std::string> attrs;
  };
  // The expected parts keep an element name and plain attribute names. Conditions with a value,
  // [class], names starting with a capital, and everything inside :not(...) are dropped, even when
  // its parentheses do not balance. A selector with a combinator, such as "ul > li", yields
  // nothing.
  const row rows[] = {
      {"app-x", "app-x", {}},
      {" [appHighlight] ", "", {"appHighlight"}},
      {"button[mat-raised-button]", "button", {"mat-raised-button"}},
      {"input[type=text]", "input", {}},
      {"[class]", "", {}},
      {".card", "", {}},
      {"app-x:not(.disabled)", "app-x", {}},
      {"form:not([ngNoForm])", "form", {}},
      {"[ngModel]:not([formControlName]):not([formControl])", "", {"ngModel"}},
      {"a:hover", "a", {}},
      {"div:not(:not(x)", "div", {}},
      {"ul > li", "", {}},
      {"[Role][aria-x]", "", {"aria-x"}},
  };
  for (const row& r : rows) {
    angularSelectorPart p = angularSelectorParts(r.selector);
    EXPECT_EQ(p.elem, r.elem) << r.selector;
    EXPECT_EQ(p.attrs, r.attrs) << r.selector;
  }
}

TEST(AngularTemplateAttach, EdgesAndCounts) {
  FactVec facts{
      templateSymbolFact("src/app.AppComponent", "component", "app-root", "src/app/app.component.html"),
      templateMemberFact("src/app.AppComponent.u"),
      templateMemberFact("src/app.AppComponent.pick"),
      templateSymbolFact("src/app/card.UserCard", "component", "app-user-card"),
      templateSymbolFact("src/app.Highlight", "directive", "[appHighlight]"),
      templateSymbolFact("src/app.Raised", "directive", "button[mat-raised-button]"),
      templateSymbolFact("src/app.MoneyPipe", "pipe", "money"),
      templateSymbolFact("src/app.HeaderA", "component", "app-header"),
      templateSymbolFact("src/app.HeaderB", "component", "app-header, app-top"),
      templateSymbolFact("src/app.Missing", "component", "app-missing", "src/app/missing.html"),
      templateSymbolFact("src/app.Inline", "component", "app-inline"),
  };
  // File templates are keyed by the path in angular_template_url, inline ones by the fact name of
  // their component. No entry exists for src/app/missing.html, which accounts for the one
  // template_not_found below.
  AngularTemplates files;
  files.emplace("src/app/app.component.html",
                scannedTemplate("<app-user-card [user]=\"u\" (selected)=\"pick($event)\"></app-user-card>\n"
                                "<p appHighlight>{{ n | money }}</p><p [appHighlight]=\"c\"></p>\n"
                                "<button mat-raised-button></button><a mat-raised-button></a>\n"
                                "<app-root></app-root><app-header></app-header><app-header x></app-header>\n"
                                "<app-top></app-top><router-outlet></router-outlet><ng-container></ng-container>\n"
                                "<mat-icon></mat-icon><div></div>{{ d | date }}<a routerLink=\"/users\"></a>\n"));
  AngularTemplates inline_templates;
  inline_templates.emplace("src/app.Inline", scannedTemplate("<app-user-card></app-user-card>"));

  angularCounts counts = attachAngularTemplates(facts, files, inline_templates);
  // Edges come in the order members, elements, pipes, each target once. The names n, c and d have
  // no member fact and add no edge, and the component's use of its own app-root adds none either.
  EXPECT_THAT(templateCallTargets(facts[0]),
              ElementsAre("src/app.AppComponent.u", "src/app.AppComponent.pick", "src/app/card.UserCard",
                          "src/app.Highlight", "src/app.Raised", "src/app.HeaderB", "src/app.MoneyPipe"));
  EXPECT_EQ(facts[0].PropString("angular_router_links").view(), "/users");
  EXPECT_THAT(templateCallTargets(facts[10]), ElementsAre("src/app/card.UserCard"));
  // Seven edges from AppComponent and one from the inline template make 8.
  EXPECT_EQ(counts.resolved, 8);
  EXPECT_THAT(counts.unresolved,
              ElementsAre(Pair("template_not_found", 1), Pair("unknown_pipe", 1), Pair("unknown_selector", 3)));

  // A second attachment adds nothing.
  angularCounts again = attachAngularTemplates(facts, files, inline_templates);
  EXPECT_EQ(again.resolved, 0);
  EXPECT_EQ(templateCallTargets(facts[0]).size(), 7u);
}

TEST(AngularTemplateAttach, AmbiguousPipesAndNoTemplates) {
  FactVec facts{
      templateSymbolFact("src/app.A", "component", "app-a", "a.html"),
      templateSymbolFact("src/app.P1", "pipe", "money"),
      templateSymbolFact("src/app.P2", "pipe", "money"),
      templateSymbolFact("src/app.P3", "pipe", "money"),
  };
  AngularTemplates files;
  files.emplace("a.html", scannedTemplate("{{ x | money }} {{ y | money }}"));
  // Three pipes share the name money, so no edge is drawn to any of them. The template uses the
  // pipe twice, but the ambiguity is counted once.
  angularCounts counts = attachAngularTemplates(facts, files, {});
  EXPECT_THAT(templateCallTargets(facts[0]), IsEmpty());
  EXPECT_THAT(counts.unresolved, ElementsAre(Pair("ambiguous_pipe", 1)));

  // With no templates at all the total is 0, although A still names a.html; template_not_found is
  // not counted in that case.
  EXPECT_EQ(attachAngularTemplates(facts, {}, {}).total(), 0);
}

}  // namespace
}  // namespace tarvo::tsextractor
