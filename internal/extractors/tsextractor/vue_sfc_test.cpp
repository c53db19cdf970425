/*
 * Runs the Vue single-file extraction on small component sources held in strings and checks block
 * cutting, line numbers, component marks and template calls. Most sources go through one helper
 * without aliases or a file index, so imports resolve by relative path alone. When no block
 * declares the component, its symbol follows the facts of the script blocks, and a Nuxt route
 * comes after it, which is why many checks read the last fact. Detection is tested on temporary
 * repositories written to disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::vue_sfc_test {
namespace {

using facts::testing::FindFact;
using facts::testing::Strings;
using facts::testing::Targets;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempRepo;

// The default file is in src/components, so a function total declared in a script is expected as
// src/components.total.
FactVec vueFacts(std::string_view src, std::string_view file = "src/components/UserCard.vue", bool nuxt = false,
                 const NameMap& components = {}) {
  return extractVueSFC(src, file, nuxt, nullptr, nullptr, components);
}

// The three start lines follow from the line feeds before each content: one after the template,
// three more through the first block, and three through the second, giving 1, 4 and 7.
TEST(VueScriptBlocks, CutsBlocksWithTheirTagsLinesAndLanguage) {
  const std::string src =
      "<template><div/></template>\n"
      "<script lang=\"ts\">\nexport default {}\n</script>\n"
      "<SCRIPT SETUP LANG=\"TSX\">\nconst a = 1\n</SCRIPT>\n"
      "<script src=\"./setup-utils.ts\"></script>\n";
  const std::vector<vueScriptBlock> blocks = extractVueScriptBlocks(src);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].content, "\nexport default {}\n");
  EXPECT_FALSE(blocks[0].isSetup);
  EXPECT_EQ(blocks[0].lang, "ts");
  EXPECT_EQ(blocks[0].startLine, 1);
  EXPECT_EQ(blocks[1].content, "\nconst a = 1\n");
  EXPECT_TRUE(blocks[1].isSetup);
  // Attribute names match in any case, but the value is kept as written.
  EXPECT_EQ(blocks[1].lang, "TSX");
  EXPECT_EQ(blocks[1].startLine, 4);
  EXPECT_TRUE(blocks[2].isSetup);  // the src value names setup-utils
  EXPECT_EQ(blocks[2].content, "");
  EXPECT_EQ(blocks[2].startLine, 7);
}

TEST(VueScriptBlocks, NonAsciiAndInvalidBytesBeforeATagKeepOffsets) {
  // "İ" lowers to one byte under Unicode rules and 0xff is no UTF-8: a
  // search over a lowered copy would cut the block at the wrong place.
  const std::string src = "<!-- İİİ \xff\xfe -->\n<script>\nconst x = 1\n</script>";
  const std::vector<vueScriptBlock> blocks = extractVueScriptBlocks(src);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].content, "\nconst x = 1\n");
  EXPECT_EQ(blocks[0].startLine, 1);
}

TEST(VueScriptBlocks, AnUnterminatedBlockEndsTheCutting) {
  const std::vector<vueScriptBlock> blocks =
      extractVueScriptBlocks("<script>a</script><script setup>b<script>c</script>");
  ASSERT_EQ(blocks.size(), 2u);  // the second block runs to the third's closing tag
  EXPECT_EQ(blocks[1].content, "b<script>c");
  // The second block has no closing tag and is dropped, while the first is still returned.
  EXPECT_THAT(extractVueScriptBlocks("<script>a</script><script setup>never closed"), ::testing::SizeIs(1));
  EXPECT_THAT(extractVueScriptBlocks("<script"), IsEmpty());
}

TEST(VueSFC, BlockLinesMoveOntoFileLines) {
  const FactVec top = vueFacts("<script setup>\nfunction total() { return 1 }\n</script>");
  const facts::Fact* fn = FindFact(top, "symbol", "src/components.total");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->line, 2);
  const FactVec lower = vueFacts("\n\n<script setup>\nfunction total() { return 1 }\n</script>");
  fn = FindFact(lower, "symbol", "src/components.total");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->line, 4);
}

TEST(VueSFC, FileWithoutScriptIsOnlyItsComponentSymbol) {
  const FactVec got = vueFacts("<template><p>hi</p></template>");
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& c = got[0];
  EXPECT_EQ(c.name, "src/components.UserCard");
  EXPECT_EQ(c.line, 1);
  EXPECT_EQ(c.PropString("symbol_kind"), "function");
  EXPECT_TRUE(c.PropBool("exported"));
  EXPECT_EQ(c.PropString("web_component"), "component");
  EXPECT_EQ(c.PropString("framework"), "vue");
  EXPECT_EQ(c.Prop("vue_setup"), nullptr);
  ASSERT_EQ(c.Rels().size(), 1u);
  EXPECT_EQ(c.Rels()[0].kind, "declares");
  EXPECT_EQ(c.Rels()[0].target, "src/components");

  // The directory of a bare file name is ".", and the joining dot follows it, hence two dots. An
  // index file takes its name from the directory as well.
  EXPECT_EQ(vueFacts("", "App.vue")[0].name, "..App");
  EXPECT_EQ(vueFacts("", "pages/users/index.vue")[0].name, "pages/users.UsersIndex");
}

// Each block contributes its imports, its symbols and its own file reference before the next block
// starts. The defineEmits call in the plain block leaves no trace, so "ignored" must not show up
// among the emit names.
TEST(VueSFC, PlainAndSetupBlocksInFileOrderWithMacrosFromSetupOnly) {
  const std::string src =
      "<script lang=\"ts\">\n"
      "import Badge from './Badge.vue'\n"
      "export function plain() {}\n"
      "defineEmits(['ignored'])\n"
      "</script>\n"
      "<script setup lang=\"ts\">\n"
      "import { useCart as cart } from '../composables/cart'\n"
      "const props = defineProps<{ id: string }>()\n"
      "defineEmits(['save'])\n"
      "function setupOnly() {}\n"
      "</script>\n"
      "<template><Badge :count=\"cart\" /></template>\n";
  const FactVec got = vueFacts(src);
  std::vector<std::string> order;
  for (const facts::Fact& f : got) order.push_back(std::string(f.kind.view()) + " " + std::string(f.name.view()));
  EXPECT_THAT(order, ElementsAre("dependency src/components -> src/components/Badge.vue",
                                 "symbol src/components.plain", "file_ref src/components/UserCard.vue",
                                 "dependency src/components -> src/composables/cart", "symbol src/components.props",
                                 "symbol src/components.setupOnly", "file_ref src/components/UserCard.vue",
                                 "symbol src/components.UserCard"));
  const facts::Fact& c = got.back();
  EXPECT_TRUE(c.PropBool("vue_setup"));
  EXPECT_THAT(Strings(c, "vue_macros"), ElementsAre("defineEmits", "defineProps"));
  EXPECT_TRUE(c.PropBool("vue_props"));
  EXPECT_TRUE(c.PropBool("vue_emits"));
  EXPECT_THAT(Strings(c, "vue_prop_names"), ElementsAre("id"));
  EXPECT_THAT(Strings(c, "vue_emit_names"), ElementsAre("save"));
  EXPECT_THAT(Strings(c, "vue_contract_types"), ElementsAre("props={ id: string }"));
  // Bindings of both blocks name the template's references.
  EXPECT_THAT(Targets(c, "calls"), ElementsAre("src/components.Badge", "src/composables.useCart"));
}

TEST(VueSFC, OnlyExactLowerCaseTsxSelectsTheTsxGrammar) {
  const std::string jsx = "const view = () => <div>{1}</div>\n";
  // Under the TypeScript grammar the JSX arrow does not parse as one, so
  // only the TSX block yields its function symbol.
  const FactVec tsx = vueFacts("<script lang=\"tsx\">\n" + jsx + "</script>");
  const FactVec caps = vueFacts("<SCRIPT LANG=\"TSX\">\n" + jsx + "</SCRIPT>");
  const facts::Fact* view = FindFact(tsx, "symbol", "src/components.view");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->PropString("symbol_kind"), "function");
  const facts::Fact* caps_view = FindFact(caps, "symbol", "src/components.view");
  // Both outcomes are accepted, because what the grammar recovers from JSX it cannot parse is not
  // fixed here.
  EXPECT_TRUE(caps_view == nullptr || caps_view->PropString("symbol_kind") != "function");
}

// The script declares a class with the component's own name, so the marks land on that symbol and
// no second one is made. The template also mentions UserCard, but a component gets no call edge to
// itself. The class has a method total as well, and the edge must go to the function.
TEST(VueSFC, ASymbolOfTheComponentNameTakesTheMarks) {
  const FactVec got = vueFacts(
      "<script>\nexport class UserCard { total() { return 1 } }\nfunction total() {}\n</script>\n"
      "<template><p>{{ total }} {{ UserCard }}</p></template>");
  int components = 0;
  // The comparison adds 1 for each match, so the sum counts the symbols of that name.
  for (const facts::Fact& f : got) components += f.kind == "symbol" && f.name == "src/components.UserCard";
  EXPECT_EQ(components, 1);
  const facts::Fact* c = FindFact(got, "symbol", "src/components.UserCard");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PropString("symbol_kind"), "class");
  EXPECT_EQ(c->PropString("web_component"), "component");
  EXPECT_EQ(c->PropString("framework"), "vue");
  EXPECT_THAT(Targets(*c, "calls"), ElementsAre("src/components.total"));
}

// user-card and UserCard.Item both lead to src.UserCard and give a single edge. lodash is a
// package, so _ is bound to nothing, and the import of BaseButton.vue is never used under its
// local name.
TEST(VueSFC, TemplateTagsResolveThroughImportsAndTheNuxtIndex) {
  const std::string src =
      "<script setup>\nimport UserCard from './UserCard.vue'\nimport _ from 'lodash'\n"
      "import Local from './BaseButton.vue'\n</script>\n"
      "<template><user-card/><UserCard.Item/><BaseButton/><TheHeader/>{{ _ }}{{ lodash }}</template>";
  const NameMap components = {{"BaseButton", "components/base.Button"}, {"TheHeader", "components.TheHeader"}};
  // The component index is passed here too but must be ignored without Nuxt, so BaseButton and
  // TheHeader give no edges.
  const FactVec vue = vueFacts(src, "src/Page.vue", false, components);
  EXPECT_THAT(Targets(vue.back(), "calls"), ElementsAre("src.UserCard"));
  // In Nuxt the index answers names that nothing local binds (the import
  // of BaseButton.vue binds Local, not BaseButton).
  const FactVec nuxt = vueFacts(src, "src/Page.vue", true, components);
  const facts::Fact* page = FindFact(nuxt, "symbol", "src.Page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PropString("framework"), "nuxt");
  EXPECT_THAT(Targets(*page, "calls"), ElementsAre("components.TheHeader", "components/base.Button", "src.UserCard"));

  // The index offers another target for a name the script imports, and the import has to win.
  const NameMap shadow = {{"UserCard", "components.UserCard"}};
  EXPECT_THAT(Targets(vueFacts(src, "src/Page.vue", true, shadow).back(), "calls"), ElementsAre("src.UserCard"));
}

// Covers the @ shorthand with a modifier, the long form with single quotes and a bound attribute.
// title is a plain attribute, so skip is not called although a function of that name exists. Edges
// come out sorted by name, not in template order.
TEST(VueSFC, DirectivesAndBindingsAreRead) {
  const std::string src =
      "<script setup>\nfunction save() {}\nfunction open() {}\nfunction load() {}\nfunction skip() {}\n</script>\n"
      "<template><form @submit.prevent=\"save\" v-on:click='open()' :items=\"load()\" title=\"skip\"/></template>";
  EXPECT_THAT(Targets(vueFacts(src).back(), "calls"),
              ElementsAre("src/components.load", "src/components.open", "src/components.save"));
}

// The inner TEMPLATE raises the depth to 2 and its lower-case closing tag brings it back to 1. The
// closing tag inside the comment is skipped and template-row opens nothing, so after is still
// inside the template and outside is not.
TEST(VueSFC, NestedTemplatesCloseAtTheBalancingTag) {
  const std::string src =
      "<script setup>\nfunction first() {}\nfunction after() {}\nfunction outside() {}\n</script>\n"
      "<template><Table><TEMPLATE #header>{{ first }}</template>"
      "<!-- </template> --><template-row/>{{ after }}</Table></template>\n"
      "<p>{{ outside }}</p>";
  EXPECT_THAT(Targets(vueFacts(src).back(), "calls"), ElementsAre("src/components.after", "src/components.first"));
  // Without its closing tag the template gives nothing.
  const FactVec open = vueFacts("<script setup>\nfunction a() {}\n</script><template>{{ a }}<template>x</template>");
  EXPECT_THAT(Targets(open.back(), "calls"), IsEmpty());
}

// A page without a script gives the component symbol and then the route, whose name keeps the
// brackets of the file name. Without Nuxt the same path gives the symbol alone.
TEST(VueSFC, NuxtPagesGetTheirRouteLast) {
  const FactVec got = vueFacts("<template><p/></template>", "pages/users/[id].vue", true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].kind, "route");
  EXPECT_EQ(got[1].name, "/users/[id]");
  EXPECT_THAT(vueFacts("", "pages/users/[id].vue", false), ::testing::SizeIs(1));
}

TEST(VueDetection, VueAndNuxtFromTheProjectRoot) {
  {
    TempRepo repo;  // the TypeScript root is frontend/
    // An empty version string is enough, since the entry's key is what counts.
    repo.Write("frontend/package.json", R"({"dependencies":{"vue":""}})");
    EXPECT_TRUE(detectVue(repo.path()));
    EXPECT_FALSE(detectNuxt(repo.path()));
  }
  {
    TempRepo repo;  // vue only in the root's package.json, the TypeScript root elsewhere
    // The tsconfig places the TypeScript root in web/, which has no package file, so detection
    // falls back to the repository root. peerDependencies is not read there, while a
    // devDependencies entry counts even with a null value.
    repo.Write("package.json", R"({"peerDependencies":{"vue":"3"}, "private": true})");
    repo.Write("web/tsconfig.json", "{}");
    EXPECT_FALSE(detectVue(repo.path()));
    repo.Write("package.json", R"({"devDependencies":{"vue":null}, "private": true})");
    EXPECT_TRUE(detectVue(repo.path()));
  }
  {
    TempRepo repo;  // a directory named nuxt.config.ts counts
    repo.Write("tsconfig.json", "{}");
    // The package file is an array, not an object, so the string in it does not count as a
    // dependency. Only the configuration name created next turns the answer.
    repo.Write("package.json", "[\"nuxt\"]");
    EXPECT_FALSE(detectNuxt(repo.path()));
    repo.Mkdir("nuxt.config.ts");
    EXPECT_TRUE(detectNuxt(repo.path()));
  }
  {
    TempRepo repo;  // no TypeScript root anywhere: only the root is probed
    repo.Write("a/b/c/package.json", R"({"dependencies":{"nuxt":"3"}})");
    EXPECT_FALSE(detectNuxt(repo.path()));
    repo.Write("nuxt.config.mjs", "");
    EXPECT_TRUE(detectNuxt(repo.path()));
  }
}

// The outside directory holds all that detection looks for, so a false answer can only come from
// refusing links that lead out of the repository. Each link has the name that would count if it
// were a real file.
TEST(VueDetection, ConfigurationLinksAndPackageFilesLeavingTheRootDoNotCount) {
  TempRepo outside;
  outside.Write("nuxt.config.ts", "");
  outside.Write("package.json", R"({"dependencies":{"vue":"3","nuxt":"3"}})");
  TempRepo repo;
  repo.Write("tsconfig.json", "{}");
  std::filesystem::create_symlink(outside.path() + "/nuxt.config.ts", repo.path() + "/nuxt.config.ts");
  std::filesystem::create_symlink(outside.path() + "/package.json", repo.path() + "/package.json");
  EXPECT_FALSE(detectNuxt(repo.path()));
  EXPECT_FALSE(detectVue(repo.path()));
}

// Both lookups must agree on each case, the second with an empty directory for the repository
// root. An empty string or an object as the version still counts, but the name is case-sensitive
// and its section must be an object. Malformed JSON and a top level that is no object give false.
TEST(PkgDependency, EdgeCasesOfTheDependencySections) {
  struct Case {
    std::string_view json;
    bool want;
  };
  const Case cases[] = {
      {R"({"dependencies":{"vue":""}})", true},
      {R"({"devDependencies":{"vue":{}}})", true},
      {R"({"peerDependencies":{"vue":"3"}})", false},
      {R"({"dependencies":{"Vue":"3"}})", false},
      {R"({"dependencies":"vue"})", false},
      {R"(["vue"])", false},
      {"null", false},
      {"{not json", false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh repository, so no package file from an earlier case can affect the
    // answer.
    TempRepo repo;
    repo.Write("package.json", c.json);
    EXPECT_EQ(hasPkgDependency(repo.path(), "vue"), c.want) << c.json;
    EXPECT_EQ(pkgListsDependency(repo.path(), "", "vue"), c.want) << c.json;
  }
}

}  // namespace
}  // namespace tarvo::tsextractor::vue_sfc_test
