/*
 * Runs short TypeScript and JavaScript sources through the node walk and checks the facts that
 * come out. Most tests compare whole symbol lists, written as name, kind and an optional
 * "exported", so an extra, missing or reordered symbol fails them. Others pick single facts by
 * name and look at their relations, properties and lines. The last tests parse a source and call
 * the tree helpers directly.
 */
#include "internal/extractors/tsextractor/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using testing::SymbolLines;
using testing::WalkedSymbols;
using testing::WalkedTS;
using testing::WalkTS;

// Returns a reference into the given vector, so the vector must outlive it. A missing name records
// a failure without ending the test, and the empty static fact lets the checks after it run on.
const facts::Fact& named(const std::vector<facts::Fact>& facts, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.name == name) return f;
  }
  static const facts::Fact none;
  ADD_FAILURE() << "no fact " << name;
  return none;
}

// Keeps the targets in the order they hold on the fact, so ElementsAre on the result checks call
// order too.
std::vector<std::string> relations(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == kind) out.push_back(r.target.str());
  }
  return out;
}

// Signatures without a body, ambient declarations, `export default foo`, export lists and star
// exports add no symbol. f stays unexported in spite of `export { f }`, because the walk takes the
// flag only from an export statement around the declaration.
TEST(NodeWalk, TopLevelDeclarations) {
  EXPECT_THAT(WalkedSymbols("function f() {}\n"
                            "export function* gen() {}\n"
                            "export interface Props {}\n"
                            "type Id = string;\n"
                            "export enum Color { Red }\n"
                            "namespace N {}\n"
                            "export namespace Outer.Inner {}\n"
                            "module M {}\n"
                            "declare module 'm' {}\n"
                            "declare function ambient(): void;\n"
                            "function over(a: string): void;\n"
                            "export default foo;\n"
                            "export { f };\n"
                            "export * from './x';\n",
                            "src/a.ts"),
              ElementsAre("src.f function", "src.gen function exported", "src.Props interface exported",
                          "src.Id type", "src.Color enum exported", "src.N namespace",
                          "src.Outer.Inner namespace exported", "src.M namespace"));
}

// Patterns give no symbol, so a, b and c are absent. A function in parentheses (p, q) is still a
// function, but one called at once (r, s) leaves a variable, whether the call stands inside or
// outside the parentheses. wrap is not a known component wrapper, so other is a variable.
TEST(NodeWalk, Variables) {
  EXPECT_THAT(WalkedSymbols("const { a, b } = obj;\n"
                            "const [c] = list;\n"
                            "const fn = () => 1, x = 1;\n"
                            "let g = function () {};\n"
                            "var h = function* () {};\n"
                            "export const Btn = memo(() => null);\n"
                            "const Ref = React.forwardRef((p, r) => null);\n"
                            "const other = wrap(() => null);\n"
                            "const obj = { run() {} };\n"
                            "const p = (function () {});\n"
                            "const q = ((a) => a);\n"
                            "const r = (function () { return 1; })(), s = (function () {}());\n",
                            "src/a.ts"),
              ElementsAre("src.fn function", "src.x variable", "src.g function", "src.h function",
                          "src.Btn function exported", "src.Ref function", "src.other variable", "src.obj variable",
                          "src.obj.run function", "src.p function", "src.q function", "src.r variable",
                          "src.s variable"));
}

TEST(NodeWalk, SymbolFactShape) {
  WalkedTS w = WalkTS("\nexport const x = 1,\n  y = 2;\nfunction f() {}\n", "src/lib/a.ts");
  ASSERT_EQ(w.facts.size(), 3u);
  const facts::Fact& y = w.facts[1];
  EXPECT_EQ(y.kind, "symbol");
  EXPECT_EQ(y.name, "src/lib.y");
  EXPECT_EQ(y.file, "src/lib/a.ts");
  EXPECT_EQ(y.line, 2);  // the line of the whole declaration
  EXPECT_EQ(y.end_line, 0);
  EXPECT_EQ(y.PropString("language"), "typescript");
  EXPECT_TRUE(y.PropBool("exported"));
  // The three are symbol_kind, exported and language; a plain variable gets nothing more.
  EXPECT_EQ(y.PropCount(), 3u);
  EXPECT_THAT(y.Rels(), ElementsAre(facts::Relation{"declares", "src/lib"}));
  EXPECT_EQ(w.facts[2].line, 4);
  // Files at the top are named under ".".
  EXPECT_THAT(WalkedSymbols("function f() {}", "index.ts"), ElementsAre("..f function"));
}

// The calls of go come out in source order, run before helper, and later shows that the body of a
// function in parentheses is walked too. A function without parameters says "no" instead of
// leaving the property off.
TEST(NodeWalk, FunctionsCarryTheirCallsAfterDeclares) {
  WalkedTS w = WalkTS("function helper() {}\n"
                      "export function run(a) { helper(); }\n"
                      "const go = () => { run(1); helper(); };\n"
                      "const later = (function () { go(); });\n",
                      "src/app/a.ts");
  const facts::Fact& run = named(w.facts, "src/app.run");
  // Fatal on purpose, since the next line reads the first relation.
  ASSERT_FALSE(run.Rels().empty());
  EXPECT_EQ(run.Rels()[0], (facts::Relation{"declares", "src/app"}));
  EXPECT_THAT(relations(run, "calls"), ElementsAre("src/app.helper"));
  EXPECT_EQ(run.PropString("takes_parameters"), "yes");
  EXPECT_THAT(relations(named(w.facts, "src/app.go"), "calls"), ElementsAre("src/app.run", "src/app.helper"));
  EXPECT_EQ(named(w.facts, "src/app.go").PropString("takes_parameters"), "no");
  EXPECT_THAT(relations(named(w.facts, "src/app.later"), "calls"), ElementsAre("src/app.go"));
}

// The file name is used only where the export has no name: Admin and named keep theirs, while the
// unnamed class in user.ts becomes User. For index.tsx the directory goes into the name, which
// gives PagesIndex.
TEST(NodeWalk, DefaultExportsAreNamedAfterTheFile) {
  WalkedTS page = WalkTS("export default function () { return <div/>; }", "src/pages/index.tsx");
  ASSERT_EQ(page.facts.size(), 1u);
  EXPECT_EQ(page.facts[0].name, "src/pages.PagesIndex");
  EXPECT_TRUE(page.facts[0].PropBool("exported"));
  EXPECT_EQ(page.facts[0].PropString("web_component"), "component");

  EXPECT_THAT(WalkedSymbols("export default class extends Base {}", "app/models/user.ts"),
              ElementsAre("app/models.User class exported"));
  EXPECT_THAT(WalkedSymbols("export default class Admin {}", "app/models/user.ts"),
              ElementsAre("app/models.Admin class exported"));
  EXPECT_THAT(WalkedSymbols("export default function named() {}", "app/x.ts"),
              ElementsAre("app.named function exported"));
  EXPECT_THAT(WalkedSymbols("export default async () => {}", "app/x.ts"), ElementsAre("app.X function exported"));
  // An object literal is not among the default value kinds, so nothing is extracted even though
  // the export is a default.
  EXPECT_THAT(WalkedSymbols("export default { name: 'x' };", "app/x.ts"), IsEmpty());

  // The outer call has another call as its callee and adds no relation of its own; only connect is
  // recorded. Panel is a mere argument here, and the symbol gets its name from panel.tsx.
  WalkedTS panel = WalkTS("export default connect(mapState)(Panel);", "src/ui/panel.tsx");
  ASSERT_EQ(panel.facts.size(), 1u);
  EXPECT_EQ(panel.facts[0].name, "src/ui.Panel");
  EXPECT_EQ(panel.facts[0].PropString("symbol_kind"), "function");
  EXPECT_TRUE(panel.facts[0].PropBool("exported"));
  EXPECT_THAT(relations(panel.facts[0], "calls"), ElementsAre("src/ui.connect"));
}

// Two of the six assignments count. The others fail in turn because no property follows
// module.exports, the value is no function, the object is not module, or the property is written
// in brackets.
TEST(NodeWalk, CommonJSExports) {
  EXPECT_THAT(WalkedSymbols("exports.handler = async () => {};\n"
                            "module.exports.make = function () {};\n"
                            "module.exports = () => {};\n"
                            "exports.value = 1;\n"
                            "other.exports.x = () => {};\n"
                            "exports['y'] = () => {};\n",
                            "src/a.js"),
              ElementsAre("src.handler function exported", "src.make function exported"));
  EXPECT_EQ(WalkTS("\n\nexports.handler = () => {};", "src/a.js").facts[0].line, 3);
}

// Covers the members that are left out: a name with #, a computed name, an overload signature and
// an index signature. Of those kept, private save alone loses the export mark, and the field title
// is listed as a method.
TEST(NodeWalk, ClassesAndMembers) {
  WalkedTS w = WalkTS("export class Cart extends Base implements Priced, Generic<T>, ns.Named, Sized {\n"
                      "  title: string;\n"
                      "  #secret() {}\n"
                      "  private save() { this.total(); }\n"
                      "  protected load() {}\n"
                      "  total() { return 1; }\n"
                      "  ['computed']() {}\n"
                      "  static create(): Cart { return new Cart(); }\n"
                      "  overload(a: string): void;\n"
                      "  [key: string]: unknown;\n"
                      "}\n",
                      "src/shop/cart.ts", [](tsFileContext& ctx) { ctx.ember.importPaths["Base"] = "@ember/component"; });
  EXPECT_THAT(SymbolLines(w.facts),
              ElementsAre("src/shop.Cart class exported", "src/shop.Cart.title method exported",
                          "src/shop.Cart.save method", "src/shop.Cart.load method exported",
                          "src/shop.Cart.total method exported", "src/shop.Cart.create method exported"));
  const facts::Fact& cart = named(w.facts, "src/shop.Cart");
  EXPECT_EQ(cart.PropString("superclass"), "Base");
  EXPECT_EQ(cart.PropString("superclass_module"), "@ember/component");
  EXPECT_EQ(cart.Prop("abstract"), nullptr);
  // Generic<T> and ns.Named are not bare type names, so they give no relation.
  EXPECT_THAT(relations(cart, "implements"), ElementsAre("Priced", "Sized"));
  EXPECT_EQ(cart.Rels()[0], (facts::Relation{"declares", "src/shop"}));

  const facts::Fact& save = named(w.facts, "src/shop.Cart.save");
  EXPECT_EQ(save.PropString("receiver"), "Cart");
  EXPECT_EQ(save.line, 4);
  EXPECT_THAT(relations(save, "calls"), ElementsAre("src/shop.Cart.total"));
  EXPECT_EQ(named(w.facts, "src/shop.Cart.title").PropString("receiver"), "Cart");
}

// A member written with `override` overrides its base's: the dead-code
// finder reads the mark.
TEST(NodeWalk, OverridingMembersAreMarked) {
  // The mark is found both after an accessibility modifier and in front of `get`. The checks ask
  // whether the property exists, since a member without the modifier gets none at all, not a false
  // one.
  WalkedTS w = WalkTS("class Panel extends Widget {\n"
                      "  protected override onResize(): void {}\n"
                      "  override get title() { return 'p'; }\n"
                      "  refresh() {}\n"
                      "}\n",
                      "src/ui/panel.ts");
  EXPECT_NE(named(w.facts, "src/ui.Panel.onResize").Prop("override"), nullptr);
  EXPECT_NE(named(w.facts, "src/ui.Panel.title").Prop("override"), nullptr);
  EXPECT_EQ(named(w.facts, "src/ui.Panel.refresh").Prop("override"), nullptr);
}

// The abstract method area has no body and yields no symbol, while the field name and the method
// describe do. A has no extends clause and so no superclass property.
TEST(NodeWalk, ClassesWithoutEmberSourceOrExport) {
  WalkedTS w = WalkTS("class A implements B, C<T> {}\nabstract class Shape {\n  abstract area(): number;\n"
                      "  name = 'x';\n  describe() {}\n}\n",
                      "src/a.ts");
  EXPECT_THAT(SymbolLines(w.facts),
              ElementsAre("src.A class", "src.Shape class", "src.Shape.name method", "src.Shape.describe method"));
  EXPECT_THAT(relations(named(w.facts, "src.A"), "implements"), ElementsAre("B"));
  EXPECT_EQ(named(w.facts, "src.A").Prop("superclass"), nullptr);
  EXPECT_TRUE(named(w.facts, "src.Shape").PropBool("abstract"));
  // An empty import path must leave superclass_module unset. The walked result is a temporary, so
  // the property pointer is compared within the same expression.
  EXPECT_EQ(WalkTS("class X extends Y {}", "src/a.ts", [](tsFileContext& ctx) { ctx.ember.importPaths["Y"] = ""; })
                .facts[0]
                .Prop("superclass_module"),
            nullptr);
}

// PUT has the name of an HTTP method but holds a number, so it is a plain variable and gets no
// role, unlike GET and POST.
TEST(NodeWalk, WebRolesOnFunctionsAndClassesOnly) {
  WalkedTS w = WalkTS("export const GET = async () => {};\nexport function POST() {}\nconst PUT = 1;\n",
                      "app/api/users/route.ts");
  EXPECT_EQ(named(w.facts, "app/api/users.GET").PropString("method"), "GET");
  EXPECT_EQ(named(w.facts, "app/api/users.POST").PropString("web_component"), "route_handler");
  EXPECT_EQ(named(w.facts, "app/api/users.PUT").Prop("web_component"), nullptr);

  WalkedTS ui = WalkTS("export class Store { Render() {} }\nexport function useAuth() {}\n", "src/ui/store.tsx");
  EXPECT_EQ(named(ui.facts, "src/ui.Store").PropString("web_component"), "component");
  // Render has the capital letter of a component name, but memberSymbol does not classify members.
  EXPECT_EQ(named(ui.facts, "src/ui.Store.Render").Prop("web_component"), nullptr);  // members get no role
  EXPECT_EQ(named(ui.facts, "src/ui.useAuth").PropString("web_component"), "hook");
}

// a is collected under its local name and not as b. e is left out because it comes from another
// module, and f and G because they are exported by their declarations.
TEST(ExportedLocalNames, NamesExportedByName) {
  auto parsed = testing::ParseTS("function a() {}\nexport { a as b, c };\nexport default d;\n"
                                 "export * from './x';\nexport { e } from './y';\nexport const f = 1;\n"
                                 "export default class G {}\n");
  EXPECT_THAT(collectExportedLocalNames(*parsed.kinds, parsed.root, parsed.source),
              UnorderedElementsAre("a", "c", "d"));
}

// The function comes last in the source but wins, because its kind stands ahead of
// class_declaration and lexical_declaration in the order.
TEST(DeclChildren, FirstDeclChildGoesByKindOrder) {
  auto parsed = testing::ParseTS("const a = 1;\nclass K {}\nfunction f() {}\n");
  const tsutil::KindTable& kinds = *parsed.kinds;
  EXPECT_EQ(kinds.Of(firstDeclChild(kinds, parsed.root)), "function_declaration");
  EXPECT_EQ(kinds.Of(findChildByKind(kinds, parsed.root, "class_declaration")), "class_declaration");
  // A null node may be searched and gives a null node back, so lookups can be chained without a
  // check between them.
  EXPECT_TRUE(ts_node_is_null(findChildByKind(kinds, TSNode{}, "class_declaration")));
  // Named child 1 is `class K {}`, and none of its own children is a declaration.
  EXPECT_TRUE(ts_node_is_null(firstDeclChild(kinds, ts_node_named_child(parsed.root, 1))));
}

TEST(DeclChildren, ComponentWrappers) {
  struct Case {
    const char* src;
    bool want;
  };
  const Case cases[] = {
      {"memo(() => null)", true},
      {"React.memo(X)", true},
      {"forwardRef(fn)", true},
      {"React.forwardRef(fn)", true},
      {"memoize(fn)", false},
      {"memo.x(fn)", false},
      {"make()(fn)", false},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    // The first named child of the root is the expression statement, and its first named child is
    // the call under test.
    TSNode call = ts_node_named_child(ts_node_named_child(parsed.root, 0), 0);
    EXPECT_EQ(isComponentWrapper(*parsed.kinds, call, parsed.source), c.want) << c.src;
  }
}

}  // namespace
}  // namespace tarvo::tsextractor
