/*
 * Exercises the template code from the bottom up: first the extension and keyword tests, then the
 * blanking of template blocks, then each text scanner alone, and last the facts that
 * extractEmberHbs builds from all of them. The blanking tests also parse the result, since it has
 * to be valid script with unchanged positions. Several tests feed very large unclosed or deeply
 * nested input, which would take far too long if a scanner went back over text it had already
 * read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/svelte.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::ember_templates_test {
namespace {

using testing::AllOfKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ParseTS;

// Returns an empty list both for a missing property and for one that is not a string list, so it
// cannot tell the two apart.
std::vector<std::string> strings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  if (const base::Value* v = f.Prop(key); v && v->as_string_list()) {
    for (const base::Str& s : *v->as_string_list()) out.emplace_back(s.view());
  }
  return out;
}

TEST(EmberTemplateFiles, ExtensionTests) {
  // The extension is compared without regard to case, and only the last one counts: a directory
  // named x.gjs or a trailing .js does not match.
  EXPECT_TRUE(isEmberTemplateTagFile("app/components/x.GTS"));
  EXPECT_TRUE(isEmberTemplateTagFile("x.gjs"));
  EXPECT_FALSE(isEmberTemplateTagFile("x.gjs/y.ts"));
  EXPECT_TRUE(isHbsFile("app/templates/a.hbs"));
  EXPECT_FALSE(isHbsFile("app/templates/a.hbs.js"));
  EXPECT_TRUE(isHandlebarsKeyword("has-block-params"));
  EXPECT_FALSE(isHandlebarsKeyword("my-button"));
  EXPECT_TRUE(isSvelteTemplateKeyword("instanceof"));
  EXPECT_FALSE(isSvelteTemplateKeyword("count"));
}

TEST(EmberBlanking, KeepsLengthAndLinesAndMakesExpressionsParse) {
  // Covers the three positions: after '=', in a class body and after "export default". The first
  // block contains a newline, so the row check below fails if blanking loses it.
  const std::string src =
      "import Component from '@glimmer/component';\n"
      "const Row = <template><tr>\n<td>{{@x}}</td></tr></template>;\n"
      "export class Table extends Component {\n"
      "  <template><Row/></template>\n"
      "  go() {}\n"
      "}\n"
      "export default <template>Hi</template>\n"
      "function after() {}\n";
  std::vector<emberTemplateSegment> segments;
  const std::string blanked = blankEmberTemplates(src, segments);
  ASSERT_EQ(blanked.size(), src.size());
  EXPECT_EQ(std::count(blanked.begin(), blanked.end(), '\n'), std::count(src.begin(), src.end(), '\n'));
  EXPECT_EQ(blanked.find("template"), std::string::npos);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].Content, "<tr>\n<td>{{@x}}</td></tr>");
  EXPECT_EQ(segments[0].Start, src.find("<template><tr>"));
  EXPECT_EQ(segments[1].Content, "<Row/>");
  EXPECT_EQ(segments[2].Content, "Hi");
  // Blocks in expression position become template strings; the one in the
  // class body is whitespace.
  EXPECT_EQ(blanked[segments[0].Start], '`');
  EXPECT_EQ(blanked[segments[1].Start], ' ');
  EXPECT_EQ(blanked[segments[2].Start], '`');

  auto p = ParseTS(blanked);
  EXPECT_FALSE(ts_node_has_error(p.root));
  // The two blocks in expression position give two template strings; the blank one leaves no node.
  EXPECT_EQ(AllOfKind(p, "template_string").size(), 2u);
  auto fns = AllOfKind(p, "function_declaration");
  ASSERT_EQ(fns.size(), 1u);
  // Rows count from zero, so 8 is the ninth line, where the function also stands in the source.
  EXPECT_EQ(ts_node_start_point(fns[0]).row, 8u);
}

TEST(EmberBlanking, UnterminatedAndRepeatedBlocks) {
  std::vector<emberTemplateSegment> segments;
  EXPECT_EQ(blankEmberTemplates("const a = <template>x", segments), "const a = <template>x");
  EXPECT_THAT(segments, IsEmpty());
  // Only the bare tag opens a block, so one with attributes is left untouched.
  EXPECT_EQ(blankEmberTemplates("<template class=\"x\">y</template>", segments), "<template class=\"x\">y</template>");
  EXPECT_THAT(segments, IsEmpty());

  // Back-to-back blocks: each one's position is judged on the blanked copy,
  // where a blanked expression ends in a backquote.
  const std::string many = "x = <template>a</template>\n<template>b</template>(<template>c</template>";
  const std::string blanked = blankEmberTemplates(many, segments);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(blanked[segments[0].Start], '`');
  EXPECT_EQ(blanked[segments[1].Start], ' ');
  EXPECT_EQ(blanked[segments[2].Start], '`');

  std::string unclosed;
  // The first search for a closing tag fails and ends the scan; repeating it for each of the
  // 100000 tags would be quadratic.
  for (int i = 0; i < 100000; ++i) unclosed += "<template>";
  EXPECT_EQ(blankEmberTemplates(unclosed, segments), unclosed);
  EXPECT_THAT(segments, IsEmpty());
  std::string chain;
  // No block here has a non-blank byte before it, so a walk back to the start of the text each
  // time would also be quadratic.
  for (int i = 0; i < 50000; ++i) chain += "<template></template>\n";
  EXPECT_EQ(blankEmberTemplates(chain, segments).size(), chain.size());
  EXPECT_EQ(segments.size(), 50000u);
}

TEST(EmberBlanking, ExpressionPosition) {
  struct Case {
    const char* before;
    bool expression;
  };
  // The near misses matter most: "a >" is not an arrow, and "xreturn" and "defaults" merely
  // contain a keyword.
  for (const Case& c : {Case{"", false}, Case{"  \n\t", false}, Case{"f(", true}, Case{"a,", true}, Case{"k:", true},
                        Case{"x =", true}, Case{"c ?", true}, Case{"[", true}, Case{"() =>", true}, Case{"a >", false},
                        Case{"return", true}, Case{"export default\n", true}, Case{"xreturn", false},
                        Case{"class A {", false}, Case{"}", false}, Case{"defaults", false}}) {
    std::string bytes = std::string(c.before) + "<template>";
    EXPECT_EQ(emberExpressionPosition(bytes, std::string_view(c.before).size()), c.expression) << c.before;
  }
}

TEST(EmberScanners, IdentTokensAndTemplateRefs) {
  // '@' and the braces separate tokens, while '$' and '_' belong to them.
  EXPECT_THAT(identTokens("<Row @a={{this.$x}} />Row_2"), ElementsAre("Row", "a", "this", "$x", "Row_2"));
  EmberBindings imports;
  imports.importTargets = {{"Row", "app/components.Row"}, {"Icon", "app/ui.Icon"}};
  // Row appears twice but is listed once, and Other has no import and is dropped.
  EXPECT_THAT(emberTemplateRefs({{"<Row/><Row/>", 0}, {"<Icon/> Other", 10}}, imports),
              ElementsAre("app/components.Row", "app/ui.Icon"));
}

TEST(EmberScanners, Invocations) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Trailing colons are trimmed from Foo::. The fifth case gives nothing for five reasons: an '@'
  // argument, a keyword with a hyphen, a word without one, an upper-case helper, and the keyword
  // each-in.
  const Case cases[] = {
      {"<Ui::Card @x=1 /><MyButton>", {"MyButton", "Ui::Card"}},
      {"<Foo:: /><lower-case />", {"Foo"}},
      {"{{#my-list as |x|}}{{/my-list}}", {"my-list"}},
      {"{{format-date this.d}} (format-date x) {{ # spaced-name}}", {"format-date", "spaced-name"}},
      {"{{@arg-name}} {{link-to 'a'}} {{name}} {{Big-name}} {{each-in x}}", {}},
      {"<", {}},
      {"{{", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scanHbsInvocations(c.text), c.want) << c.text;
}

TEST(EmberScanners, TypedLiteralAndDynamicInvocations) {
  // Mixes usable literals with arguments that must be refused: 'a b' contains a space, @name gives
  // no run of name characters, and the last quote never closes.
  const std::string text =
      "{{component \"x-foo\"}} {{component this.name}} {{component @name}} (helper 'fmt')"
      " {{modifier  'a b'}} {{component NAME}} {{helper \"unclosed";
  EXPECT_THAT(scanTypedLiteralInvocations(text, nullptr), ElementsAre("component:x-foo", "helper:fmt"));
  // An unclosed quote late in the text does not hide an earlier literal.
  EXPECT_THAT(scanTypedLiteralInvocations("{{modifier \"on-x\"}} {{helper \"open", nullptr),
              ElementsAre("modifier:on-x"));
  emberDynamicInvocations d = countDynamicInvocations(text, nullptr);
  // The two are this.name, cut at the dot, and NAME. Samples are sorted by byte, so upper case
  // comes first.
  EXPECT_EQ(d.count, 2);
  EXPECT_THAT(d.samples, ElementsAre("component NAME", "component this"));

  litfold::Assignments constants;
  // Once NAME resolves it moves from the dynamic count to the literal list, so the count falls to
  // 1.
  constants.Add("NAME", "resolved-one");
  EXPECT_THAT(scanTypedLiteralInvocations(text, &constants),
              ElementsAre("component:resolved-one", "component:x-foo", "helper:fmt"));
  d = countDynamicInvocations(text, &constants);
  EXPECT_EQ(d.count, 1);
  EXPECT_THAT(d.samples, ElementsAre("component this"));

  // All four are counted, but only three samples are kept.
  d = countDynamicInvocations("{{component a}}{{component b}}{{component c}}{{component d}}", nullptr);
  EXPECT_EQ(d.count, 4);
  EXPECT_THAT(d.samples, ElementsAre("component a", "component b", "component c"));
}

TEST(EmberScanners, RouteLinks) {
  // The computed, spaced and empty values are refused, and posts.show, linked twice, appears once.
  EXPECT_THAT(scanEmberRouteLinks("<LinkTo @route=\"posts.show\"> <a route='about'> @route=\"{{dyn}}\" route=\"a b\""
                                  " route=\"\" <LinkTo @route=\"posts.show\">"),
              ElementsAre("about", "posts.show"));
  EXPECT_THAT(scanEmberRouteLinks("@route=\"unclosed"), IsEmpty());
}

TEST(EmberScanners, YieldHash) {
  // Dropped are title and lower, whose keys start in lower case, and Empty, whose literal has no
  // characters.
  EXPECT_THAT(scanEmberYieldHash("{{yield (hash Header=Header title=@title Item=(component \"list-item\")"
                                 " Body=(component Panel) Foot=(component 'x') lower=Header Empty=(component \"\"))}}"),
              ElementsAre("Body=?Panel", "Foot=x", "Header=?Header", "Item=list-item"));
  EXPECT_THAT(scanEmberYieldHash("(hash A=B) {{yield}}"), IsEmpty());
  // A hash that never closes is passed over; a later one still counts.
  EXPECT_THAT(scanEmberYieldHash("{{yield (hash A=(hash B=C)"), IsEmpty());
  // The outer hash stays open, so it is skipped and the search goes on to the next yield; B=C sits
  // before that yield and is not reported.
  EXPECT_THAT(scanEmberYieldHash("{{yield (hash A=(hash B=C) {{yield (hash D=D)"), ElementsAre("D=?D"));
  // Z is read as part of the outer body. N is skipped because its value opens a parenthesis that
  // is no component.
  EXPECT_THAT(scanEmberYieldHash("{{yield (hash (hash Z=Z) A=A)}} {{yield (hash N=(foo) M=M)}}"),
              ElementsAre("A=?A", "M=?M", "Z=?Z"));

  // Nested hashes, each yielded: every pair is found once.
  std::string nested;
  // The key number is i modulo 7, so 20000 nested hashes hold just seven distinct pairs, K0 to K6.
  for (int i = 0; i < 20000; ++i) nested += "{{yield (hash K" + std::to_string(i % 7) + "=V ";
  nested += std::string(20000, ')');
  EXPECT_EQ(scanEmberYieldHash(nested).size(), 7u);
  EXPECT_THAT(scanEmberYieldHash("{{yield (hash Outer=(hash {{yield (hash In=In)}}) Item=(component 'x'))}}"),
              ElementsAre("In=?In", "Item=x"));

  // About five megabytes of hashes that never close: each has to be dismissed without searching
  // again for its end.
  std::string adversarial;
  while (adversarial.size() < 5 * 1024 * 1024) adversarial += "{{yield (hash";
  EXPECT_THAT(scanEmberYieldHash(adversarial), IsEmpty());
  std::string yields(5 * 1024 * 1024 / 7, ' ');
  // The reverse case: a long row of yields with one hash at the end. The first yield finds it, and
  // the others are passed over in one step.
  for (size_t i = 0; i + 7 <= yields.size(); i += 7) yields.replace(i, 7, "{{yield");
  EXPECT_THAT(scanEmberYieldHash(yields + "(hash K=V)"), ElementsAre("K=?V"));
}

TEST(EmberScanners, ContextualUses) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Each case pins one rule of scope: parameters end with their owner's closing tag, a self-closed
  // tag provides none, a '>' inside braces does not end a tag, and a tag cut off by the end of the
  // text yields nothing. Lower-case and empty members are ignored.
  const Case cases[] = {
      {"<Form as |f|><f.Input /></Form>", {"Form#Input"}},
      // Lower-case closing tags leave the owner open.
      {"<Form as |f|><div><f.Input /></div><f.Submit/></Form>", {"Form#Input", "Form#Submit"}},
      {"<Form as |f|></Form><f.Input />", {}},
      {"<Outer as |o|><Inner as |i|><o.A/><i.B/></Inner><i.C/><o.D/></Outer>", {"Inner#B", "Outer#A", "Outer#D"}},
      {"<Form as |f g|><g.Field/><f.lower/><f./></Form>", {"Form#Field"}},
      {"<Self as |s| /><s.X/>", {}},
      {"<Card @t={{if a \">\"}} as |c|><c.Title/></Card>", {"Card#Title"}},
      {"<Form as |f|><f.Input", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scanEmberContextualUses(c.text), c.want) << c.text;

  std::string unclosed;
  // Tags in lower case push no frames, so the stack stays empty, and the final "<a" has no '>' and
  // stops the scan.
  for (int i = 0; i < 100000; ++i) unclosed += "<template>";
  EXPECT_THAT(scanEmberContextualUses(unclosed + "<a"), IsEmpty());
  EXPECT_THAT(scanHbsInvocations(unclosed), IsEmpty());
}

TEST(EmberHbsFiles, OwnersSymbolsAndTemplateProps) {
  const NameSet files = {"app/components/user-card.js", "app/pods/components/with-js/component.js",
                         "app/components/own.gts"};
  struct Case {
    const char* path;
    const char* owner;   // "" when none
    const char* symbol;  // "" when none
  };
  // The first three templates find a script through the classic path or the same path, and with-js
  // through its pod's component file. Of the rest, application.hbs lies in no component directory,
  // so it gets neither owner nor symbol.
  const Case cases[] = {
      {"app/templates/components/user-card.hbs", "app/components/user-card.js", ""},
      {"app/components/user-card.hbs", "app/components/user-card.js", ""},
      {"app/components/own.hbs", "app/components/own.gts", ""},
      {"app/templates/components/lonely.hbs", "", "app/templates/components.Lonely"},
      {"app/pods/components/user-card/template.hbs", "", "app/pods/components/user-card.UserCard"},
      {"app/pods/components/with-js/template.hbs", "app/pods/components/with-js/component.js", ""},
      {"app/templates/application.hbs", "", ""},
      {"lib/x/app/components/nested.hbs", "", "lib/x/app/components.Nested"},
  };
  for (const Case& c : cases) {
    FactVec facts = extractEmberHbs("", c.path, files);
    // A symbol is expected exactly when the case names one; it comes first, and the file reference
    // is always last.
    ASSERT_EQ(facts.size(), *c.symbol ? 2u : 1u) << c.path;
    const facts::Fact& ref = facts.back();
    EXPECT_EQ(ref.kind, "file_ref");
    EXPECT_EQ(ref.name, c.path);
    EXPECT_EQ(ref.PropString("ember_owner_file"), c.owner) << c.path;
    if (*c.symbol) {
      const facts::Fact& sym = facts.front();
      EXPECT_EQ(sym.name, c.symbol);
      EXPECT_EQ(sym.line, 1);
      EXPECT_EQ(sym.PropString("language"), "handlebars");
      EXPECT_EQ(sym.PropString("web_component"), "component");
      EXPECT_TRUE(sym.PropBool("ember_default_export"));
      ASSERT_EQ(sym.Rels().size(), 1u);
      EXPECT_EQ(sym.Rels()[0].kind, "declares");
    }
  }

  FactVec facts = extractEmberHbs(
      "<LinkTo @route=\"posts.show\"><Ui::Card /></LinkTo>{{format-date x}}{{component \"x-foo\"}}"
      "{{component this.name}}{{yield (hash Item=(component \"list-item\") Header=Header)}}"
      "<Form as |f|><f.Input/></Form>",
      "app/templates/index.hbs", {});
  ASSERT_EQ(facts.size(), 1u);
  const facts::Fact& ref = facts[0];
  EXPECT_TRUE(ref.PropBool("ember_template"));
  EXPECT_EQ(ref.PropString("language"), "handlebars");
  // list-item is found through its "(component" opener although it stands inside the yielded hash.
  // LinkTo counts as an ordinary tag.
  EXPECT_THAT(strings(ref, "ember_invocations"),
              ElementsAre("Form", "LinkTo", "Ui::Card", "component:list-item", "component:x-foo", "format-date"));
  EXPECT_THAT(strings(ref, "ember_route_links"), ElementsAre("posts.show"));
  // Header=Header is left out because its value is an identifier.
  EXPECT_THAT(strings(ref, "ember_yield_hash"), ElementsAre("Item=list-item"));
  EXPECT_THAT(strings(ref, "ember_contextual"), ElementsAre("Form#Input"));
  EXPECT_EQ(*ref.Prop("ember_dynamic_count")->as_int(), 1);
  EXPECT_THAT(strings(ref, "ember_dynamic_samples"), ElementsAre("component this"));

  // Binary junk yields the bare file reference.
  facts = extractEmberHbs(std::string("\0\xff{{\xfe<\x80(", 9), "app/templates/junk.hbs", {});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].Prop("ember_invocations"), nullptr);
}

}  // namespace
}  // namespace tarvo::tsextractor::ember_templates_test
