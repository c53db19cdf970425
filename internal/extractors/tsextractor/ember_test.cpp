/*
 * Pins how Ember projects are recognised and how their modules are read. The detection tests write
 * files into a temporary repository and ask detectEmber or nestedPkgDeclares about it. The other
 * tests, apart from the string helpers, parse a short source: the class tests go mainly through
 * classesOf, which takes bindings and constants from one parse and hands both to
 * collectEmberClasses. Lists are compared element by element, so the tests also fix the order and
 * the removal of duplicates.
 */
#include "internal/extractors/tsextractor/ember.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::ember_detect_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ParseTS;
using testing::TempRepo;

// Names ember-source under devDependencies; the table below spells out its own manifest where the
// dependency sits under "dependencies".
constexpr std::string_view kEmberPkg = R"({"devDependencies": {"ember-source": "~5.4.0"}})";

// Each row is one repository layout and the expected answer. The rows at two and three levels mark
// the limit of the nested search: packages/web is found, packages/apps/web is not. The malformed
// row contains the text ember-source and still gives false, so a plain text search would fail it.
TEST(EmberDetection, FindsTheEmberPackageWhereTheSearchLooks) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    bool ember;
  };
  const Case cases[] = {
      {"root package", {{"package.json", std::string(kEmberPkg)}}, true},
      {"dependencies count too", {{"package.json", R"({"dependencies": {"ember-source": "5"}})"}}, true},
      {"other package", {{"package.json", R"({"dependencies": {"react": "18"}})"}}, false},
      {"two levels down", {{"packages/web/package.json", std::string(kEmberPkg)}}, true},
      {"three levels down", {{"packages/apps/web/package.json", std::string(kEmberPkg)}}, false},
      {"node_modules", {{"node_modules/web/package.json", std::string(kEmberPkg)}}, false},
      {"vendor", {{"vendor/package.json", std::string(kEmberPkg)}}, false},
      {"dot directory", {{".cache/package.json", std::string(kEmberPkg)}}, false},
      {"malformed json", {{"package.json", "{\"devDependencies\": {\"ember-source\""}}, false},
      {"not an object", {{"package.json", "[\"ember-source\"]"}, {"web/package.json", "\xff\xfe\x00junk"}}, false},
      // A deep project root (pom.xml) found by the TypeScript root search,
      // below the reach of the nested search.
      {"typescript root",
       {{"pom.xml", ""}, {"a/b/c/tsconfig.json", "{}"}, {"a/b/c/package.json", std::string(kEmberPkg)}},
       true},
      // The TypeScript root is a subdirectory; the root's own manifest counts.
      {"root beside a typescript root", {{"package.json", std::string(kEmberPkg)}, {"web/tsconfig.json", "{}"}}, true},
  };
  // A new repository per row keeps the manifest of one case from deciding the next.
  for (const Case& c : cases) {
    TempRepo repo;
    for (const auto& [path, content] : c.files) repo.Write(path, content);
    EXPECT_EQ(detectEmber(repo.path()), c.ember) << c.label;
  }
}

// Covers the folder names the nested search passes over, apart from its depth limit, which is the
// third argument.
TEST(EmberDetection, NestedSearchSkipsTestAndBuildFolders) {
  TempRepo repo;
  // None of these lies deeper than two levels, so with a limit of 2 the false result below comes
  // from the folder names and not from the depth.
  for (const char* dir : {"test/app", "tests", "spec", "fixtures/x", "tmp", "dist", "coverage", "build", ".git"}) {
    repo.Write(std::string(dir) + "/package.json", std::string(kEmberPkg));
  }
  EXPECT_FALSE(nestedPkgDeclares(repo.path(), "ember-source", 2));
  // An ordinary folder at the second level proves that the search does run: the same file is found
  // with limit 2 and lost with limit 1.
  repo.Write("zz/web/package.json", std::string(kEmberPkg));
  EXPECT_TRUE(nestedPkgDeclares(repo.path(), "ember-source", 2));
  EXPECT_FALSE(nestedPkgDeclares(repo.path(), "ember-source", 1));
}

// A linked directory could lead out of the repository, so a manifest behind it must not count.
TEST(EmberDetection, NeverFollowsSymbolicLinks) {
  TempRepo outside;
  outside.Write("app/package.json", std::string(kEmberPkg));
  TempRepo repo;
  repo.Write("README.md", "x");
  // If the link were followed, web/package.json would sit one level down, well within reach of
  // both searches.
  std::filesystem::create_directory_symlink(outside.path() + "/app", repo.path() + "/web");
  EXPECT_FALSE(detectEmber(repo.path()));
  EXPECT_FALSE(nestedPkgDeclares(repo.path(), "ember-source", 2));
  // Depth 0 stops at the root itself, and app/package.json is one level below it. The pair of
  // checks shows that the link's target does hold a findable manifest, so the two false results
  // above are due to the link.
  EXPECT_FALSE(nestedPkgDeclares(outside.path(), "ember-source", 0));
  EXPECT_TRUE(nestedPkgDeclares(outside.path(), "ember-source", 1));
}

TEST(EmberImportBindings, SplitsRepositoryTargetsFromPackageSources) {
  auto p = ParseTS(
      "import Foo, { Bar as Baz } from './lib/foo';\n"
      "import Service, { inject as service } from '@ember/service';\n"
      "import * as NS from './ns';\n"
      "import './side-effect';\n"
      "import Foo2 from \"../up/foo\";\n"
      "import Foo from './lib/other';\n");
  EmberBindings b = buildEmberImportBindings(*p.kinds, p.root, p.source, "app/x.js", nullptr);
  EXPECT_EQ(b.importTargets, (NameMap{{"Baz", "app/lib.Baz"}, {"Foo", "app/lib.Foo"}, {"Foo2", "up.Foo2"}}));
  EXPECT_EQ(b.importSources, (NameMap{{"Service", "@ember/service"}, {"service", "@ember/service"}}));
  // importPaths holds both kinds of import. Foo is imported twice and the later path wins; the
  // targets can't show this, as both imports give app/lib.Foo.
  EXPECT_EQ(b.importPaths, (NameMap{{"Baz", "app/lib/foo"},
                                    {"Foo", "app/lib/other"},
                                    {"Foo2", "up/foo"},
                                    {"Service", "@ember/service"},
                                    {"service", "@ember/service"}}));
}

// The alias turns '~/ui/button' into src/ui/button, so the import counts as a repository target,
// src/ui.Button, and must not also appear as a package source.
TEST(EmberImportBindings, FollowsPathAliases) {
  AliasTable aliases{{"~/", tsAlias{"src/", "", false}}};
  auto p = ParseTS("import Button from '~/ui/button';\n");
  EmberBindings b = buildEmberImportBindings(*p.kinds, p.root, p.source, "app/x.ts", &aliases);
  EXPECT_EQ(b.importTargets, (NameMap{{"Button", "src/ui.Button"}}));
  EXPECT_THAT(b.importSources, IsEmpty());
}

// A name resolves to its text if it is a top-level const declared once. TWICE has two values,
// LATER is a let and INNER belongs to a function, so each of them gives nullopt.
TEST(EmberFoldMap, ResolvesConstantsDeclaredOnce) {
  auto p = ParseTS(
      "const ROUTE = 'home';\nexport const OTHER = \"posts\";\nconst TWICE = 'a';\nconst TWICE = 'b';\n"
      "let LATER = 'x';\nconst NUM = 3;\nfunction f() { const INNER = 'y'; }\n");
  litfold::Assignments c = emberBuildFoldMap(*p.kinds, p.root, p.source);
  EXPECT_EQ(c.Resolve("ROUTE"), "home");
  EXPECT_EQ(c.Resolve("OTHER"), "posts");
  EXPECT_EQ(c.Resolve("TWICE"), std::nullopt);
  EXPECT_EQ(c.Resolve("LATER"), std::nullopt);
  // A known constant whose value is no string gives an empty string, unlike the nullopt of a name
  // that can't be resolved.
  EXPECT_EQ(c.Resolve("NUM"), "");
  EXPECT_EQ(c.Resolve("INNER"), std::nullopt);
}

// Runs the whole class pipeline on one source, without path aliases. The parse, the bindings and
// the fold map end with this call, so the returned infos must own their text and not point into
// them.
std::vector<emberClassInfo> classesOf(std::string_view src, std::string_view file = "app/components/x.js") {
  auto p = ParseTS(src);
  EmberBindings b = buildEmberImportBindings(*p.kinds, p.root, p.source, file, nullptr);
  litfold::Assignments c = emberBuildFoldMap(*p.kinds, p.root, p.source);
  return collectEmberClasses(*p.kinds, p.root, p.source, b, &c);
}

// Services come from decorators and from getOwner lookups. 'current-user' and the dasherized
// property currentUser fall together into one entry, while 'router:main' and the nameless
// 'service:' add nothing.
TEST(EmberClasses, ComponentWithInjectedLookedUpServicesAndTransitions) {
  auto classes = classesOf(
      "import Component from '@glimmer/component';\n"
      "import { inject as service } from '@ember/service';\n"
      "import { hasMany as many } from '@ember-data/model';\n"
      "const ROUTE = 'home';\n"
      "export default class UserCard extends Component {\n"
      "  @service store;\n"
      "  @service('current-user') user;\n"
      "  @service currentUser;\n"
      "  @many('x') things;\n"
      "  go() {\n"
      "    this.router.transitionTo(ROUTE);\n"
      "    this.router.transitionTo('/url');\n"
      "    this.router.transitionTo('a {b}');\n"
      "    this.router.replaceWith('posts.show', 1);\n"
      "    getOwner(this).lookup('service:flash');\n"
      "    getOwner(this).lookup('router:main');\n"
      "    getOwner(this).lookup('service:');\n"
      "  }\n"
      "}\n");
  ASSERT_EQ(classes.size(), 1u);
  const emberClassInfo& c = classes[0];
  EXPECT_EQ(c.name, "UserCard");
  // Lines count from 1: four lines stand before the class.
  EXPECT_EQ(c.line, 5);
  EXPECT_TRUE(c.isDefault);
  EXPECT_TRUE(c.isComponent);
  EXPECT_FALSE(c.isModel);
  EXPECT_FALSE(c.isService);
  EXPECT_THAT(c.services, ElementsAre("current-user", "flash", "store"));
  // ROUTE is folded to 'home'. The URL '/url' and the text 'a {b}' are no route names and are
  // dropped; further arguments, as in replaceWith('posts.show', 1), don't matter.
  EXPECT_THAT(c.codeLinks, ElementsAre("home", "posts.show"));
  EXPECT_THAT(c.relationships, IsEmpty());
}

// A bare @belongsTo takes its model from the property, so blogAuthor becomes blog-author. A bare
// @hasMany, as on tags, gives no relationship, and a bare @attr gives no transform.
TEST(EmberClasses, ModelRelationshipsAndAttributeTransforms) {
  auto classes = classesOf(
      "import Model, { attr, hasMany, belongsTo } from '@ember-data/model';\n"
      "export default class Post extends Model {\n"
      "  @attr('string') title;\n  @attr name;\n  @attr('date') createdAt;\n"
      "  @hasMany('comment') comments;\n  @hasMany tags;\n"
      "  @belongsTo blogAuthor;\n  @belongsTo('user', { async: true }) owner;\n"
      "}\n",
      "app/models/post.js");
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_TRUE(classes[0].isModel);
  EXPECT_THAT(classes[0].relationships, ElementsAre("belongs_to:blog-author", "belongs_to:user", "has_many:comment"));
  // Sorted, not in source order: 'string' is written first.
  EXPECT_THAT(classes[0].attrTransforms, ElementsAre("date", "string"));
}

// Foo is still listed, but extending Ember.Component sets none of the three kinds. Classic is
// built by a call and is no class, which leaves three entries.
TEST(EmberClasses, ShapesThatAreNotRecognised) {
  auto classes = classesOf(
      "import Service from '@ember/service';\n"
      "import Ember from 'ember';\n"
      "const ROUTE = 'a';\nconst ROUTE = 'b';\n"
      "class Foo extends Ember.Component { go() { this.transitionTo(ROUTE); } }\n"
      "export class Flash extends Service {}\n"
      "export default class extends Service {}\n"
      "const Classic = Component.extend({});\n");
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].name, "Foo");
  EXPECT_FALSE(classes[0].isComponent || classes[0].isModel || classes[0].isService);
  // ROUTE is declared twice, so the transition has no single name to link to.
  EXPECT_THAT(classes[0].codeLinks, IsEmpty());
  EXPECT_TRUE(classes[1].isService);
  EXPECT_FALSE(classes[1].isDefault);
  // A class without a name is kept with an empty one and still gets its kind and default flag.
  EXPECT_EQ(classes[2].name, "");
  EXPECT_TRUE(classes[2].isDefault);
  EXPECT_TRUE(classes[2].isService);
}

// A class counts as the default export also when a later statement exports it by name.
TEST(EmberClasses, DefaultExportByName) {
  EXPECT_TRUE(classesOf("class A {}\nexport default A;\n")[0].isDefault);
  struct Case {
    const char* src;
    const char* name;
  };
  // When a class declaration and a later `export default y` both appear, the result is y. A file
  // without a default export gives an empty name.
  for (const Case& c : {Case{"export default function foo() {}", "foo"}, Case{"const a = 1;\nexport default a;", "a"},
                        Case{"export default class X {}\nexport default y;", "y"}, Case{"export const z = 1;", ""},
                        Case{"export default function* gen() {}", "gen"}}) {
    auto p = ParseTS(c.src);
    EXPECT_EQ(emberDefaultExportName(*p.kinds, p.root, p.source), c.name) << c.src;
  }
}

TEST(EmberHelpers, DasherizeAndMergeSorted) {
  EXPECT_EQ(dasherize("currentUser"), "current-user");
  // Each capital gets its own hyphen, except at the very start, so runs of capitals are split
  // letter by letter.
  EXPECT_EQ(dasherize("URLMap"), "u-r-l-map");
  EXPECT_EQ(dasherize("store"), "store");
  EXPECT_EQ(dasherize(""), "");
  // An empty second list leaves the first exactly as it was.
  EXPECT_THAT(mergeSorted({"b", "a"}, {}), ElementsAre("b", "a"));
  // With a second list that isn't empty, the result is sorted and the shared "a" appears once.
  EXPECT_THAT(mergeSorted({"b", "a"}, {"a", "c"}), ElementsAre("a", "b", "c"));
}

}  // namespace
}  // namespace tarvo::tsextractor::ember_detect_test
