/*
 * Tests wrapper handling at two levels. Most cases walk a whole script as lib/x.js and compare the
 * resulting symbol lines, which exercises detection, exposure, marking and dropping together. The
 * rest call single functions on a parsed statement or on handmade facts, to pin down the accepted
 * shapes, the global names and the limits of what counts as an outside write. The expected lines
 * carry the prefix lib, taken from the directory of the script path.
 */
#include "internal/extractors/tsextractor/wrappers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The symbol lines of src walked as the script lib/x.js.
std::vector<std::string> scriptSymbols(std::string_view src) { return testing::WalkedSymbols(src, "lib/x.js"); }

TEST(Wrappers, RecognisedShapes) {
  struct Case {
    const char* src;
    bool wrapper;
    bool body;
  };
  // The body flag differs from the wrapper flag just for (() => x)(), a wrapper with an expression
  // body. Among the rejected shapes, bind does not run the function, foo(...) merely receives it,
  // const x is a declaration and not an expression statement, and the empty parentheses unwrap to
  // a null node.
  const Case cases[] = {
      {"(function () { a(); })();", true, true},
      {"(function () { a(); }());", true, true},
      {"!function () { a(); }();", true, true},
      {"void function () { a(); }();", true, true},
      {"(() => { a(); })();", true, true},
      {"(async () => { a(); })();", true, true},
      {"(function* () { a(); })();", true, true},
      {"(() => x)();", true, false},
      {"(function () { a(); }.call(this));", true, true},
      {"(function () { a(); }).call(this);", true, true},
      {"(function () { a(); }).apply(this, arguments);", true, true},
      {"(function () { a(); }).bind(this);", false, false},
      {"foo.call(this);", false, false},
      {"foo(function () { a(); });", false, false},
      {"const x = (function () {})();", false, false},
      {"();", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    // The statement is the root's first named child, which is the level wrapperCall expects.
    TSNode stmt = ts_node_named_child(parsed.root, 0);
    EXPECT_EQ(wrapperCall(*parsed.kinds, stmt, parsed.source).ok(), c.wrapper) << c.src;
    EXPECT_EQ(!ts_node_is_null(wrapperBody(*parsed.kinds, stmt, parsed.source)), c.body) << c.src;
  }
}

// root is bound to window, so root.Foo = Foo exposes the local Foo. counter is neither exposed nor
// the owner of another fact and disappears.
TEST(Wrappers, GlobalParameterExposesAndPrivateVariablesGo) {
  EXPECT_THAT(scriptSymbols("(function (root) { function Foo() {} var counter = 1; root.Foo = Foo; })(window);"),
              ElementsAre("lib.Foo function exported"));
}

// api is a variable, yet it survives because it is marked exported before plain variables are
// dropped. Its member get is marked too, as both share the first segment api.
TEST(Wrappers, ModuleExportsKeepsTheVariableAndItsMembers) {
  EXPECT_THAT(scriptSymbols("(function () { var api = { get() {} }; module.exports = api; })();"),
              ElementsAre("lib.api variable exported", "lib.api.get function exported"));
}

// The shorthand { run } exposes run. hidden stays in the list without the export mark because
// dropping applies to variables, and cache is removed.
TEST(Wrappers, ReturnedNamesAreExported) {
  EXPECT_THAT(
      scriptSymbols("(function () { var cache = {}; function run() {} function hidden() {} return { run }; })();"),
      ElementsAre("lib.run function exported", "lib.hidden function"));
  EXPECT_THAT(scriptSymbols("(function () { class Widget { render() {} } exports.Widget = Widget; })();"),
              ElementsAre("lib.Widget class exported", "lib.Widget.render method exported"));
}

TEST(Wrappers, CalledThroughCallOrApply) {
  // lodash and CoffeeScript output: the function runs with the outer this, its
  // parameters taking the arguments after the first.
  EXPECT_THAT(scriptSymbols(";(function () { var cache = {}; function some() {} this._ = some; }.call(this));"),
              ElementsAre("lib.some function exported"));
  // Argument 0 goes to this, so root pairs with window and the assignment exposes Foo.
  EXPECT_THAT(scriptSymbols("(function (root) { function Foo() {} root.Foo = Foo; }).call(this, window);"),
              ElementsAre("lib.Foo function exported"));
  // Same code with lib in place of window: root is no longer a global name, so Foo is listed but
  // not exported.
  EXPECT_THAT(scriptSymbols("(function (root) { function Foo() {} root.Foo = Foo; }).call(this, lib);"),
              ElementsAre("lib.Foo function"));
}

// The assignment to this._ exposes nothing here, because its right side is a call and not an
// identifier. That is why runInContext appears without the export mark, while baseCreate is
// dropped as a plain variable.
TEST(Wrappers, AFunctionInParenthesesIsNoPlainVariable) {
  // lodash's var runInContext = (function runInContext(context) { … }); beside
  // var baseCreate = (function () { … }()), which holds what the call returns.
  EXPECT_THAT(scriptSymbols(";(function () {\n"
                            "  var runInContext = (function runInContext(context) { return 1; });\n"
                            "  var baseCreate = (function () { return function (proto) {}; }());\n"
                            "  this._ = runInContext();\n"
                            "}.call(this));"),
              ElementsAre("lib.runInContext function"));
}

// Symbols of the first two nested wrappers are listed and those of the third are not. None is
// exported, since no body returns or assigns a name.
TEST(Wrappers, DescentStopsAtTheThirdLevel) {
  EXPECT_THAT(scriptSymbols("(function () { function one() {}\n"
                            "  (function () { function two() {}\n"
                            "    (function () { function three() {} })();\n"
                            "  })();\n"
                            "})();"),
              ElementsAre("lib.one function", "lib.two function"));
}

TEST(Wrappers, WhatCountsAsWritingOutside) {
  struct Case {
    const char* left;
    bool outside;
  };
  // local.a is a member expression on an unknown base, and moduleXexports is a bare identifier.
  // module.exportsX has the base module, which is not among the globals.
  const Case cases[] = {
      {"module.exports", true}, {"module.exports.a", true}, {"exports.a", true},   {"window.App", true},
      {"root.a.b", true},       {"this.x", true},           {"local.a", false},    {"moduleXexports", false},
      {"module.exportsX", false}, {"globalThis.App.v", true},
  };
  NameSet globals;
  for (std::string_view g : wrapperGlobalObjects) globals.emplace(g);
  // Stands in for a parameter bound to a global, which wrapperGlobals would normally add.
  globals.emplace("root");
  for (const Case& c : cases) {
    std::string src = std::string(c.left) + " = 1;";
    auto parsed = testing::ParseTS(src);
    // Goes from the root to the expression statement and then to the assignment inside it.
    TSNode assignment = ts_node_named_child(ts_node_named_child(parsed.root, 0), 0);
    // 4 is the length of the field name "left", which this C function takes separately.
    TSNode left = ts_node_child_by_field_name(assignment, "left", 4);
    EXPECT_EQ(assignsToOutside(*parsed.kinds, left, globals, parsed.source), c.outside) << c.left;
  }
}

TEST(Wrappers, GlobalsBoundThroughParameters) {
  // Parameters pair with arguments by position; the extra parameter has none.
  auto parsed = testing::ParseTS("(function (root, $, g = 1, extra) { })(this, jQuery, self);");
  // root takes this and g takes self, its default value notwithstanding. $ takes jQuery, which is
  // no global name, so it is left out, as is the unmatched extra.
  EXPECT_THAT(wrapperGlobals(*parsed.kinds, ts_node_named_child(parsed.root, 0), parsed.source),
              UnorderedElementsAre("window", "globalThis", "global", "self", "this", "root", "g"));
}

// Facts built by hand isolate the two passes from parsing. d.Foo.render is marked through its
// first segment Foo, and d.counter is the one variable and so the one fact removed.
TEST(Wrappers, MarkAndDropWorkOnFactsAlone) {
  std::vector<facts::Fact> facts(4);
  const char* names[] = {"d.Foo", "d.Foo.render", "d.counter", "d.Bar"};
  for (size_t i = 0; i < facts.size(); ++i) {
    facts[i].kind = "symbol";
    facts[i].name = names[i];
    facts[i].SetProp("symbol_kind", i == 2 ? "variable" : "function");
    facts[i].SetProp("exported", false);
  }
  facts[3].DelProp("exported");  // without the prop it stays unmarked
  markExposed(facts, "d", NameSet{"Foo", "Bar"});
  EXPECT_TRUE(facts[0].PropBool("exported"));
  EXPECT_TRUE(facts[1].PropBool("exported"));
  EXPECT_EQ(facts[3].Prop("exported"), nullptr);
  std::vector<facts::Fact> kept = withoutPlainVariables(facts);
  ASSERT_EQ(kept.size(), 3u);
  // Index 2 of the result held d.counter before, so finding d.Bar there shows that the order is
  // kept. It stays although unexported, because it is a function.
  EXPECT_EQ(kept[2].name, "d.Bar");
  // A null expression exposes nothing and must not fail.
  EXPECT_THAT(exposedNames(*testing::ParseTS("x").kinds, TSNode{}, ""), IsEmpty());
}

}  // namespace
}  // namespace tarvo::tsextractor
