/*
 * Checks the Svelte component reader from whole files down to its text helpers. The whole-file
 * tests compare the facts with their order, lines and properties, while the later tables feed
 * small pieces of markup to the name collector, the brace scanner and the block cutter. Aliases
 * and file index are null throughout, so imports resolve from their relative paths alone. Symbol
 * names are the directory, a dot and the short name, and the line checks depend on the exact line
 * feeds in the sources.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/svelte.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::svelte_sfc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using facts::testing::FindFact;
using testing::NamesAndLines;

std::vector<std::string> callTargets(const facts::Fact& f) { return facts::testing::Targets(f, "calls"); }

TEST(SvelteSFC, CounterComponentGivesBlockFactsMarkupRefsAndComponentInOrder) {
  const std::string src =
      "<script>\n"
      "import { count } from './store';\n"
      "function increment() { count.update((n) => n + 1); }\n"
      "</script>\n"
      "\n"
      "<button on:click={increment}>{count}</button>\n";
  const FactVec facts = extractSvelteSFC(src, "src/lib/Counter.svelte", false, nullptr, nullptr);
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("src/lib -> src/lib/store", 2), Pair("src/lib.increment", 3),
                                                Pair("src/lib/Counter.svelte", 1), Pair("src/lib.Counter", 1)));
  EXPECT_EQ(facts[0].kind, "dependency");
  EXPECT_EQ(facts[2].kind, "file_ref");
  EXPECT_EQ(facts[2].PropString("language"), "typescript");
  // Targets follow first use in the markup, so the handler in the opening tag comes before the
  // button's text. The on:click directive itself adds no name.
  EXPECT_THAT(callTargets(facts[2]), ElementsAre("increment", "count"));

  const facts::Fact& component = facts[3];
  EXPECT_EQ(component.kind, "symbol");
  EXPECT_EQ(component.file, "src/lib/Counter.svelte");
  EXPECT_EQ(component.PropString("symbol_kind"), "function");
  EXPECT_TRUE(component.PropBool("exported"));
  EXPECT_EQ(component.PropString("web_component"), "component");
  EXPECT_EQ(component.PropString("framework"), "svelte");
  EXPECT_THAT(component.Rels(), ElementsAre(facts::Relation{"declares", "src/lib"}));
}

TEST(SvelteSFC, BlockLinesMoveByTheLineFeedsBeforeTheOpeningTag) {
  const std::string block = "<script lang=\"ts\">\nconst a = 1;\nexport function f() {}\n</script>\n";
  const FactVec top = extractSvelteSFC(block, "C.svelte", false, nullptr, nullptr);
  // A file in the root has the directory ".", so the name is that dot, the separating dot and f.
  const facts::Fact* f = FindFact(top, "symbol", "..f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->line, 3);
  EXPECT_TRUE(f->PropBool("exported"));

  const FactVec below = extractSvelteSFC("<h1>a</h1>\n<p>b</p>\n\n<hr>\n" + block, "C.svelte", false, nullptr, nullptr);
  f = FindFact(below, "symbol", "..f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->line, 7);
}

TEST(SvelteSFC, OffsetsHoldAfterNonASCIIAndInvalidBytes) {
  // Lower-casing "İ" or widening the invalid byte would shift every offset
  // found after them.
  const std::string src =
      "<!-- İstanbul \xff\xfe café -->\n"
      "<SCRIPT lang=\"ts\">\n"
      "export function load() { return 1; }\n"
      "</Script>\n"
      "<p>{load}</p>\n";
  const FactVec facts = extractSvelteSFC(src, "src/A.svelte", false, nullptr, nullptr);
  const facts::Fact* load = FindFact(facts, "symbol", "src.load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->line, 3);
  const facts::Fact* refs = FindFact(facts, "file_ref", "src/A.svelte");
  ASSERT_NE(refs, nullptr);
  EXPECT_THAT(callTargets(*refs), ElementsAre("load"));
}

TEST(SvelteSFC, OnlyLowerCaseTsxSelectsTheTSXGrammar) {
  // The JSX body is read as a component only under the TSX grammar, so the mark on Widget reveals
  // which grammar was used. The file is called Page, so the mark for the file's own component
  // cannot land on Widget.
  const auto widgetIsComponent = [](std::string_view lang_attr) {
    const std::string src = "<script " + std::string(lang_attr) +
                            ">\nexport function Widget() { return <div class=\"w\">hi</div>; }\n</script>\n";
    const FactVec facts = extractSvelteSFC(src, "src/Page.svelte", false, nullptr, nullptr);
    const facts::Fact* widget = FindFact(facts, "symbol", "src.Widget");
    return widget != nullptr && widget->PropString("web_component") == "component";
  };
  EXPECT_TRUE(widgetIsComponent("lang=\"tsx\""));
  EXPECT_TRUE(widgetIsComponent("lang='tsx'"));
  EXPECT_FALSE(widgetIsComponent("lang=\"TSX\""));
  EXPECT_FALSE(widgetIsComponent("lang=\"Tsx\""));
  // A value without quotes, or with spaces around "=", is not read as tsx, so the plain grammar
  // applies.
  EXPECT_FALSE(widgetIsComponent("lang=tsx"));
  EXPECT_FALSE(widgetIsComponent("lang = \"tsx\""));
}

TEST(SvelteSFC, EachScriptBlockGivesItsOwnFactsAndShift) {
  const std::string src =
      "<script context=\"module\">\n"
      "import { api } from './api';\n"
      "</script>\n"
      "<script>\n"
      "import { api } from './api';\n"
      "function go() { api(); }\n"
      "</script>\n"
      "<script>\nfunction never() {}\n";  // unterminated: no block, the earlier ones stay
  const FactVec facts = extractSvelteSFC(src, "src/Two.svelte", false, nullptr, nullptr);
  EXPECT_THAT(NamesAndLines(facts), ElementsAre(Pair("src -> src/api", 2), Pair("src -> src/api", 5),
                                                Pair("src.go", 6), Pair("src.Two", 1)));
}

TEST(SvelteSFC, ComponentSymbolDeclaredInTheScriptIsMarkedNotRepeated) {
  const std::string src = "<script>\nexport function Button() {}\n</script>\n<button/>\n";
  const FactVec facts = extractSvelteSFC(src, "src/lib/Button.svelte", true, nullptr, nullptr);
  int symbols = 0;
  // The comparison adds 1 for a symbol with the component's name and 0 otherwise.
  for (const facts::Fact& f : facts) symbols += f.kind == "symbol" && f.name == "src/lib.Button";
  EXPECT_EQ(symbols, 1);
  const facts::Fact* button = FindFact(facts, "symbol", "src/lib.Button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->line, 2);
  EXPECT_EQ(button->PropString("web_component"), "component");
  EXPECT_EQ(button->PropString("framework"), "sveltekit");
  EXPECT_TRUE(button->PropBool("exported"));
}

TEST(SvelteSFC, MarkupOnlyFilesGiveTheComponentAndTheirRoute) {
  const FactVec app = extractSvelteSFC("<h1>Hello</h1>\n", "App.svelte", false, nullptr, nullptr);
  // No braces and no directives means no file_ref, which leaves the component alone.
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].name, "..App");
  EXPECT_THAT(app[0].Rels(), ElementsAre(facts::Relation{"declares", "."}));

  const FactVec page = extractSvelteSFC("<h1>{title}</h1>\n", "src/routes/about/+page.svelte", true, nullptr, nullptr);
  // The title expression gives the file_ref, and the SvelteKit flag adds the route after the
  // component.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].kind, "file_ref");
  // For +page the component takes its name from the directory, so about becomes AboutPage.
  EXPECT_EQ(page[1].name, "src/routes/about.AboutPage");
  EXPECT_EQ(page[1].PropString("framework"), "sveltekit");
  EXPECT_EQ(page[2].kind, "route");
  EXPECT_EQ(page[2].name, "/about");

  // Outside SvelteKit a route file is just a component.
  EXPECT_EQ(extractSvelteSFC("<h1/>", "src/routes/+page.svelte", false, nullptr, nullptr).size(), 1u);
}

TEST(SvelteMarkupRefs, NamesOfBraceExpressionsThenDirectives) {
  struct Case {
    std::string markup;
    std::vector<std::string> want;
  };
  // The words if, each and as are in the keyword table and drop out, while html and key are not
  // and so count as names. In the bind:value case name comes first because braces are read before
  // directives.
  const Case cases[] = {
      {"<p>{count + 1}</p>", {"count"}},
      {"{#if user.loggedIn}<p/>{/if}", {"user", "loggedIn"}},
      {"<p>{'hello world'}</p>", {"hello", "world"}},
      {"<input bind:value={name}>", {"name", "value"}},
      {"<div use:tooltip></div>", {"tooltip"}},
      {"<Button/>", {}},
      {"<style>p { color: red; }</style><p>x</p>", {}},
      {"<!-- {hidden} --><p/>", {"hidden"}},
      {"{#each items as item}{item.name}{/each}", {"items", "item", "name"}},
      {"{@html render(debug)} {#key k}{/key}", {"html", "render", "debug", "key", "k"}},
      {"{1abc $store _x}", {"abc", "$store", "_x"}},
      {"{a}{a}{typeof b === 'undefined'}", {"a", "b"}},
      {"{open", {}},
      {"<a title=\"{x}\">{y}</a>", {"x", "y"}},  // outside braces a quote is markup
      {"{f(\"a)}{b}", {}},                        // inside them it opens a string to the end
      {"<rebind:value>", {}},
  };
  for (const Case& c : cases) {
    const std::optional<facts::Fact> got = extractSvelteMarkupRefs(c.markup, "src/X.svelte");
    // An empty list expects no fact at all, not a fact without relations.
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.markup;
      continue;
    }
    // Must be the asserting form, since the next line dereferences the optional.
    ASSERT_TRUE(got) << c.markup;
    EXPECT_EQ(callTargets(*got), c.want) << c.markup;
  }
}

TEST(SvelteMarkup, MustacheExpressionsCloseAtTheOutermostBrace) {
  struct Case {
    std::string markup;
    std::vector<std::string> want;
  };
  // In {a {b} the depth goes 1, 2, 1 and never returns to zero, so not even the inner text is
  // reported. In the case with it\'s, the escaped quote keeps the string open over the first
  // closing brace.
  const Case cases[] = {
      {"{a} {b}", {"a", "b"}},
      {"{fn({x: 1})}", {"fn({x: 1})"}},
      {"} {a}", {"a"}},
      {"{'}' + \"{\"}", {"'}' + \"{\""}},
      {"{'it\\'s }'}", {"'it\\'s }'"}},
      {"{`}`}", {"`"}},  // a backtick is no quote
      {"{a {b}", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view e : scanMustacheExpressions(c.markup)) got.emplace_back(e);
    EXPECT_EQ(got, c.want) << c.markup;
  }
}

TEST(SvelteMarkup, ScriptAndStyleBlocksAreCutOut) {
  // The upper-case STYLE tag is closed by a lower-case one, so both ends have to match without
  // regard to case.
  EXPECT_EQ(svelteMarkupOnly("a<script>x</script>b<STYLE lang=\"scss\">y</style>c"), "abc");
  // A style tag inside a script block is already gone with it.
  EXPECT_EQ(svelteMarkupOnly("a<script>'<style>'</script>b</style>c"), "ab</style>c");
  // An unterminated block is kept as markup.
  EXPECT_EQ(svelteMarkupOnly("a<script>b"), "a<script>b");
  // Each block is 8 bytes of opening tag, 1 of content and 9 of closing tag, hence 18. The last
  // opening tag has no close and adds no span.
  EXPECT_THAT(findTagBlockSpans("<script>1</script><script>2</script><script>", "script"),
              ElementsAre(::testing::FieldsAre(0u, 18u), ::testing::FieldsAre(18u, 36u)));
}

}  // namespace
}  // namespace tarvo::tsextractor::svelte_sfc_test
