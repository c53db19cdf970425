/*
 * Checks the Ember enrichment step by running small sources through the per-file pipeline and
 * inspecting the facts that come out. Each source is first walked into plain facts, and
 * emberEnrich then adds properties, relations and, for template-only components and models, extra
 * facts. Most tests go through one helper that runs those steps in order and then look up facts by
 * kind and qualified name, which is the file's directory, a dot and the symbol name. The rest call
 * the path classifiers and the binding collector directly. List expectations are sensitive to
 * order, so they also pin the order in which values are stored.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::ember_enrich_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ParseTS;
using testing::WalkTS;

// The file walked as the per-file extraction walks it (template blocks
// blanked first), then enriched.
FactVec enriched(std::string_view src, const std::string& file) {
  // Stays empty unless the file is a template-tag file, so emberEnrich sees no template blocks for
  // plain .js and .ts sources.
  std::vector<emberTemplateSegment> segments;
  std::string source(src);
  if (isEmberTemplateTagFile(file)) source = blankEmberTemplates(src, segments);
  auto parsed = ParseTS(source);
  // The bindings have to exist before the walk, because the walk's context takes them in its setup
  // callback. That is why the source is parsed here once and again inside WalkTS, whose own tree
  // is the one passed on to emberEnrich.
  EmberBindings bindings = buildEmberImportBindings(*parsed.kinds, parsed.root, parsed.source, file, nullptr);
  auto w = WalkTS(source, file, [&](tsFileContext& ctx) { ctx.ember = bindings; });
  return emberEnrich(*w.parsed.kinds, std::move(w.facts), w.parsed.root, w.parsed.source, nullptr, file, segments);
}

// Returns the first match as a pointer into the given vector, or null. The pointer dies when that
// vector is reassigned, so a test that reuses its facts variable must look its facts up again.
const facts::Fact* find(const FactVec& facts, std::string_view kind, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

// A missing property and one that is not a string list both give an empty vector, so a failed
// expectation shows up as a list mismatch instead of a null dereference.
std::vector<std::string> strings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  if (const base::Value* v = f.Prop(key); v && v->as_string_list()) {
    for (const base::Str& s : *v->as_string_list()) out.emplace_back(s.view());
  }
  return out;
}

// Keeps the targets in stored order and leaves out other relation kinds, such as the declares
// relation that ties a symbol to its directory.
std::vector<std::string> calls(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == "calls") out.emplace_back(r.target.view());
  }
  return out;
}

// The transition sits inside go(), yet its link is expected on the class, while the method's own
// symbol must not receive the component role. The components folder gives no framework_registered
// mark, and a .js file has no template block to supply invocations.
TEST(EmberEnrich, ClassicComponentGetsRolesButNoTemplateProps) {
  FactVec facts = enriched(
      "import Component from '@glimmer/component';\nimport { service } from '@ember/service';\n"
      "export default class UserCard extends Component {\n  @service session;\n"
      "  go() { this.router.transitionTo('home'); }\n}\n",
      "app/components/user-card.js");
  const facts::Fact* card = find(facts, "symbol", "app/components.UserCard");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->PropString("web_component"), "component");
  EXPECT_EQ(card->PropString("framework"), "ember");
  EXPECT_TRUE(card->PropBool("ember_default_export"));
  EXPECT_THAT(strings(*card, "ember_injected_services"), ElementsAre("session"));
  EXPECT_THAT(strings(*card, "ember_route_links"), ElementsAre("home"));
  EXPECT_EQ(card->Prop("ember_invocations"), nullptr);
  EXPECT_EQ(card->Prop("framework_registered"), nullptr);
  EXPECT_EQ(find(facts, "symbol", "app/components.UserCard.go")->Prop("web_component"), nullptr);
}

TEST(EmberEnrich, ModelsServicesAndDataRoles) {
  FactVec facts = enriched(
      "import Model, { attr, hasMany, belongsTo } from '@ember-data/model';\n"
      "export default class Post extends Model {\n  @attr('date') published;\n  @hasMany('comment') comments;\n"
      "  @belongsTo author;\n}\n",
      "app/models/post.js");
  const facts::Fact* storage = find(facts, "storage", "app/models.Post");
  ASSERT_NE(storage, nullptr);
  // The class starts on the second line of the source, after the import.
  EXPECT_EQ(storage->line, 2);
  EXPECT_EQ(storage->PropString("storage_kind"), "model");
  EXPECT_EQ(storage->PropString("framework"), "ember-data");
  EXPECT_EQ(storage->PropString("table"), "post");
  EXPECT_EQ(storage->PropString("language"), "typescript");
  // The argument wins over the field name, so comments with @hasMany('comment') gives
  // has_many:comment. A bare @belongsTo falls back to the field name, author. The list does not
  // follow source order, where hasMany comes first.
  EXPECT_THAT(strings(*storage, "ember_relationships"), ElementsAre("belongs_to:author", "has_many:comment"));
  EXPECT_THAT(strings(*storage, "ember_attr_transforms"), ElementsAre("date"));
  EXPECT_EQ(storage->Rels(), (facts::RelationList{{"declares", "app/models"}}));
  EXPECT_NE(find(facts, "symbol", "app/models.Post"), nullptr);

  // An anonymous model has no name to store under.
  facts =
      enriched("import Model from '@ember-data/model';\nexport default class extends Model {}\n", "app/models/anon.js");
  for (const facts::Fact& f : facts) EXPECT_NE(f.kind, "storage");

  facts = enriched("import Service from '@ember/service';\nexport default class FlashMessages extends Service {}\n",
                   "app/services/flash-messages.ts");
  // Class FlashMessages and file flash-messages.ts both lead to this dashed value, so this case
  // alone does not tell which of them supplies it.
  EXPECT_EQ(find(facts, "symbol", "app/services.FlashMessages")->PropString("ember_service"), "flash-messages");

  // The class extends nothing and the source imports nothing, so the role can only come from the
  // path or the names.
  facts = enriched("export default class ApplicationAdapter {}\n", "app/adapters/application.js");
  const facts::Fact* adapter = find(facts, "symbol", "app/adapters.ApplicationAdapter");
  EXPECT_EQ(adapter->PropString("ember_data_role"), "adapter");
  EXPECT_TRUE(adapter->PropBool("framework_registered"));
}

TEST(EmberEnrich, ResolverFoldersAndRoles) {
  FactVec facts = enriched(
      "import Route from '@ember/routing/route';\nexport default class IndexRoute extends Route {\n"
      "  model() { return 1; }\n}\nexport function helper() {}\n",
      "app/routes/index.js");
  // The folder marks top-level symbols, even a plain function such as helper that has no Ember
  // base class. Members such as model() stay unmarked.
  EXPECT_TRUE(find(facts, "symbol", "app/routes.IndexRoute")->PropBool("framework_registered"));
  EXPECT_TRUE(find(facts, "symbol", "app/routes.helper")->PropBool("framework_registered"));
  EXPECT_EQ(find(facts, "symbol", "app/routes.IndexRoute.model")->Prop("framework_registered"), nullptr);

  EXPECT_EQ(emberDataRoleForFile("app/serializers/post.js"), "serializer");
  EXPECT_EQ(emberDataRoleForFile("packages/x/app/transforms/date.ts"), "transform");
  // With two role folders in one path the expected answer is adapter, the one nearer the file.
  EXPECT_EQ(emberDataRoleForFile("app/serializers/app/adapters/x.js"), "adapter");
  // The app folder has to match as a whole path segment, so myapp does not count, and neither does
  // xapp below.
  EXPECT_EQ(emberDataRoleForFile("myapp/adapters/x.js"), "");
  EXPECT_TRUE(emberFrameworkRegisteredFile("app/instance-initializers/x.js"));
  EXPECT_TRUE(emberFrameworkRegisteredFile("a/app/controllers/x.js"));
  EXPECT_FALSE(emberFrameworkRegisteredFile("app/components/x.js"));
  EXPECT_FALSE(emberFrameworkRegisteredFile("xapp/routes/x.js"));
}

// The default export has no name of its own, so its symbol is called List after list.gts. Row is a
// named const in the same file and is expected to keep its own template's facts apart from those
// of List.
TEST(EmberEnrich, TemplateTagsOfVariablesAndTemplateOnlyComponents) {
  FactVec facts = enriched(
      "import Icon from '../ui/icon';\n"
      "const Row = <template><Icon/> <LinkTo @route=\"rows\">r</LinkTo></template>;\n"
      "export default <template><Row/>{{component \"x-y\"}}{{component this.c}}\n"
      "  <LinkTo @route=\"home\"/>{{yield (hash Row=Row Gone=Gone)}}<Row as |r|><r.Cell/></Row></template>\n",
      "app/components/list.gts");
  const facts::Fact* list = find(facts, "symbol", "app/components.List");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->line, 1);
  EXPECT_TRUE(list->PropBool("exported"));
  EXPECT_EQ(list->PropString("symbol_kind"), "function");
  EXPECT_EQ(list->PropString("web_component"), "component");
  EXPECT_TRUE(list->PropBool("ember_default_export"));
  EXPECT_EQ(list->Rels()[0], (facts::Relation{"declares", "app/components"}));
  // Row is used twice as a tag and once in the yield hash but appears as one call. LinkTo is
  // recorded as a route link and not as a call.
  EXPECT_THAT(calls(*list), ElementsAre("app/components.Row"));
  EXPECT_THAT(strings(*list, "ember_route_links"), ElementsAre("home"));
  EXPECT_THAT(strings(*list, "ember_invocations"), ElementsAre("component:x-y"));
  // The @ marks a value resolved to a symbol. Gone is neither imported nor declared in the file,
  // so its entry is dropped.
  EXPECT_THAT(strings(*list, "ember_yield_hash"), ElementsAre("Row=@app/components.Row"));
  // Owners of contextual uses stay as written on a template-only component.
  EXPECT_THAT(strings(*list, "ember_contextual"), ElementsAre("Row#Cell"));
  // Counts {{component this.c}}, whose target is known only at run time. The literal "x-y" became
  // an invocation instead.
  EXPECT_EQ(*list->Prop("ember_dynamic_count")->as_int(), 1);

  if (const facts::Fact* row = find(facts, "symbol", "app/components.Row")) {
    EXPECT_EQ(row->PropString("web_component"), "component");
    // The import '../ui/icon' is resolved from app/components, which gives directory app/ui and
    // the target app/ui.Icon.
    EXPECT_THAT(calls(*row), ElementsAre("app/ui.Icon"));
    EXPECT_THAT(strings(*row, "ember_route_links"), ElementsAre("rows"));
  }
}

TEST(EmberEnrich, ClassTemplatesResolveYieldsAndContextualOwners) {
  const std::string src =
      "import Component from '@glimmer/component';\n"
      "import Item from './item';\n"
      "import Form from '../forms/form';\n"
      "export default class Menu extends Component {\n"
      "  <template>\n"
      "    {{yield (hash Item=Item Missing=Missing Plain=(component \"plain-x\"))}}\n"
      "    <Form as |f|><f.Input/></Form><Menu/>{{helper 'fmt'}}\n"
      "  </template>\n"
      "}\n";
  FactVec facts = enriched(src, "app/components/menu.gts");
  const facts::Fact* menu = find(facts, "symbol", "app/components.Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->PropString("web_component"), "component");
  // Item resolves through its import and gets the @ form, while the component helper's literal
  // stays a bare name. Missing has no binding and is left out.
  EXPECT_THAT(strings(*menu, "ember_yield_hash"), ElementsAre("Item=@app/components.Item", "Plain=plain-x"));
  // The block parameter f stands for what Form yields, so f.Input is credited to Form. In a class
  // template the owner is expanded to its resolved name, unlike in the template-only case above.
  EXPECT_THAT(strings(*menu, "ember_contextual"), ElementsAre("app/forms.Form#Input"));
  EXPECT_THAT(strings(*menu, "ember_invocations"), ElementsAre("component:plain-x", "helper:fmt"));
  // The template's own class name is no call; the class holds its block,
  // so no template-only symbol is made.
  EXPECT_THAT(calls(*menu), ElementsAre("app/components.Item", "app/forms.Form"));
  int symbols_named_menu = 0;
  // Counting is needed because find stops at the first match and would hide a duplicate symbol.
  for (const facts::Fact& f : facts) symbols_named_menu += f.kind == "symbol" && f.name == "app/components.Menu";
  EXPECT_EQ(symbols_named_menu, 1);
}

// Route links do not depend on an Ember import or base class. The argument HOME is followed to the
// file's const, giving home, and the named export gets no default-export mark.
TEST(EmberEnrich, PlainClassKeepsTransitionsOnly) {
  FactVec facts = enriched("const HOME = 'home';\nexport class Nav {\n  go() { this.router.transitionTo(HOME); }\n}\n",
                           "app/lib/nav.js");
  const facts::Fact* nav = find(facts, "symbol", "app/lib.Nav");
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->Prop("web_component"), nullptr);
  EXPECT_THAT(strings(*nav, "ember_route_links"), ElementsAre("home"));
  EXPECT_EQ(nav->Prop("ember_default_export"), nullptr);
}

TEST(EmberEnrich, DefaultExportedFunctionAndUntouchedFiles) {
  FactVec facts = enriched("export default function formatDate() {}\n", "app/helpers/format-date.js");
  EXPECT_TRUE(find(facts, "symbol", "app/helpers.formatDate")->PropBool("ember_default_export"));

  // A script without templates, classes or resolver folders changes nothing.
  const std::string src = "export const a = 1;\nfunction b() {}\n";
  // A plain walk of the same source gives the baseline, so the size check catches facts that
  // enrichment adds or drops.
  auto w = WalkTS(src, "src/x.ts");
  const size_t n = w.facts.size();
  FactVec facts2 = enriched(src, "src/x.ts");
  ASSERT_EQ(facts2.size(), n);
  for (const facts::Fact& f : facts2) {
    EXPECT_EQ(f.Prop("framework"), nullptr);
    EXPECT_EQ(f.Prop("ember_default_export"), nullptr);
  }
}

TEST(EmberEnrich, BinaryJunkInATemplateTagFile) {
  // The explicit length keeps the NUL bytes; built from the bare literal, the string would end at
  // its first byte and be empty. The data holds one closed block with an unfinished hash, then an
  // opening tag that is never closed.
  const std::string junk("\0\xff<template>\x80{{yield (hash A=\0</template>\xfe<template>", 52);
  FactVec facts = enriched(junk, "app/components/junk.gjs");
  const facts::Fact* sym = find(facts, "symbol", "app/components.Junk");
  // The component is still recorded under its file's name, but the broken hash must not leave a
  // partial yield entry.
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->Prop("ember_yield_hash"), nullptr);
}

// One declaration can hold several declarators, so A and B each get an entry. E is local to g and
// is skipped.
TEST(EmberEnrich, TemplateBindingsAreTopLevelDeclarators) {
  auto p = ParseTS("const A = 1, B = `x`;\nexport let C = f();\nfunction g() { const E = 1; }\n");
  std::vector<emberBindingInfo> b = collectEmberTemplateBindings(*p.kinds, p.root, p.source);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].name, "A");
  // The offsets cover the initializer alone, backticks included, and index into the parsed source.
  EXPECT_EQ(p.source.substr(b[1].start, b[1].end - b[1].start), "`x`");
  EXPECT_EQ(b[2].name, "C");
}

}  // namespace
}  // namespace tarvo::tsextractor::ember_enrich_test
