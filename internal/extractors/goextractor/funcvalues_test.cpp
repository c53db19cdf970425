// References to package functions used as values: in function bodies, and
// in the initial values of package-level variables and constants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseGo;

// A comparison such as goKind(spec) == "var_spec_list" is simply false for a kind the grammar
// lacks, so a misspelt name would lose references without an error. A name the search newly relies
// on belongs in these lists. literal_element and expression_list are here as the wrappers whose
// children it reads.
TEST(GoKinds, FunctionValues) {
  kindcheck::ExpectGoKinds(
      {"const_declaration", "const_spec", "var_declaration", "var_spec", "var_spec_list", "keyed_element",
       "literal_element", "parameter_declaration", "variadic_parameter_declaration", "type_parameter_declaration",
       "parameter_list", "type_parameter_list", "field_declaration", "method_elem", "assignment_statement",
       "short_var_declaration", "receive_statement", "type_switch_statement", "function_declaration",
       "method_declaration", "func_literal", "call_expression", "selector_expression", "qualified_type",
       "identifier", "field_identifier", "type_identifier", "package_identifier", "block", "expression_list"},
      {"name", "value", "key", "left", "alias", "body", "receiver", "type_parameters", "parameters", "result",
       "function", "field"});
}

struct FvCase {
  std::string_view src;  // declares one function or method, whose body is searched
  // Passed as skipDirectCalls. It drops only the callee's own identifier, so in handle();
  // register(handle) the argument still counts.
  bool skipCalls;
  // Compared in order: targets stand by first use, each as the package directory, a dot and the
  // name.
  std::vector<std::string> want;
};

TEST(GoPackageFuncRefs, BodyReferences) {
  // Only these names can become candidates, which is why use, mux and register never show up in a
  // result.
  const StringSet pkgFuncs{"handle", "run", "process", "load", "a", "b"};
  // For use(b); use(a); use(b) the walk collects b, a, b and the last fails to enter the found
  // set, leaving pkg.b, pkg.a. For use(run); { var run = 1; _ = run } it collects run three times,
  // but the var_spec binds the name, and judging after the walk drops all three.
  const std::vector<FvCase> cases = {
      {"func F() { mux.HandleFunc(\"/\", handle) }", true, {"pkg.handle"}},
      // Direct calls are left to the body pass, unless asked for.
      {"func F() { handle(); register(handle) }", true, {"pkg.handle"}},
      {"func F() { handle() }", true, {}},
      {"func F() { handle() }", false, {"pkg.handle"}},
      // Each target once, in source order; closures are looked into.
      {"func F() { use(b); use(a); use(b) }", true, {"pkg.b", "pkg.a"}},
      {"func F() { go func() { use(run) }() }", true, {"pkg.run"}},
      // Keys of literals and selected names are no references.
      {"func F() { use(T{process: run}) }", true, {"pkg.run"}},
      {"func F() { use(s.process, other.run, pkg.load) }", true, {}},
      {"func F() {\nprocess:\n\tfor {\n\t\tbreak process\n\t}\n}", true, {}},
      // A name declared or assigned anywhere hides it everywhere, before too.
      {"func F() { use(run); { var run = 1; _ = run } }", true, {}},
      {"func F() { use(run); if x { const run = 2 } }", true, {}},
      {"func F() { use(run); go func(run int) {}(0) }", true, {}},
      {"func F() { use(run); run = nil }", true, {}},
      {"func F() { use(run); for run := 0; ; {} }", true, {}},
      {"func F() { switch run := v.(type) { default: use(run) } }", true, {}},
      {"func F() { select { case run := <-ch: use(run) } }", true, {}},
      {"func F() { type T struct{ run int }; use(run) }", true, {}},
      // The searched function's own signature hides too.
      {"func F(run int) { use(run) }", true, {}},
      {"func F(xs ...int) (load error) { use(load, handle); return }", true, {"pkg.handle"}},
      {"func (run *S) M() { use(run) }", true, {}},
      {"func F[load any]() { use(load) }", true, {}},
  };
  for (const FvCase& c : cases) {
    auto file = ParseGo("package pkg\n\n" + std::string(c.src) + "\n");
    TSNode decl = testutil::FirstOfKind(*file, "function_declaration");
    // The case with a receiver holds no function_declaration, so the first lookup gives a null
    // node.
    if (ts_node_is_null(decl)) decl = testutil::FirstOfKind(*file, "method_declaration");
    resolveCtx ctx = testutil::CtxFor(*file);
    ctx.pkgFuncs = &pkgFuncs;
    // The body is passed, not the declaration: packageFuncRefs compares it with its parent's body
    // field and then binds the signature's names. With the result (load error), use(load, handle)
    // thus gives only pkg.handle.
    EXPECT_EQ(packageFuncRefs(goField(decl, "body"), c.skipCalls, ctx), c.want) << c.src;
    // The names' filter passes over bodies without them, never over one
    // with a reference.
    const goNameFilter names(pkgFuncs);
    ctx.pkgFuncNames = &names;
    EXPECT_EQ(packageFuncRefs(goField(decl, "body"), c.skipCalls, ctx), c.want) << c.src << " (filtered)";
  }
}

TEST(GoPackageFuncRefs, NothingWithoutPackageFunctions) {
  auto file = ParseGo("package pkg\n\nfunc F() { use(handle) }\n");
  TSNode body = goField(testutil::FirstOfKind(*file, "function_declaration"), "body");
  resolveCtx ctx = testutil::CtxFor(*file);
  EXPECT_THAT(packageFuncRefs(body, true, ctx), IsEmpty());
  const StringSet none;
  ctx.pkgFuncs = &none;
  EXPECT_THAT(packageFuncRefs(body, true, ctx), IsEmpty());
  const StringSet funcs{"handle"};
  ctx.pkgFuncs = &funcs;
  // The function set is filled by now, so only the null node can make this result empty.
  EXPECT_THAT(packageFuncRefs(TSNode{}, true, ctx), IsEmpty());
}

TEST(GoPackageLevelInitRefs, InitialValuesOfAllFilesOnce) {
  // Calls count here, since packageLevelRefs passes false for skipDirectCalls: load() gives load.
  // The second handle is a duplicate, s.process and other.run are selected names, and init is no
  // var or const declaration, so its body is not searched.
  auto a = ParseGo(
      "package api\n\n"
      "var h = handle\n"
      "var cfg = load()\n"
      "const c = 1\n"
      "var x = s.process\n"
      "var (\n\ty = other.run\n\tz, w = fresh, handle\n)\n"
      "func init() { use(inBody) }\n",
      "internal/api/a.go");
  // size(tail) gives the callee, then its argument. load was already found in a.go, so it is not
  // added again.
  auto b = ParseGo("package api\n\nconst k = size(tail)\nvar v = load\nvar u = first\n", "internal/api/b.go");
  parsedPkg pkg;
  pkg.pkgName = "api";
  // broken.go has no entry in fileMap. Placed between the other two, it shows that such a path is
  // skipped and the loop goes on to b.go.
  pkg.relFiles = {"internal/api/a.go", "internal/api/broken.go", "internal/api/b.go"};
  pkg.parsedFiles = {a.get(), b.get()};
  pkg.fileMap = {{"internal/api/a.go", a.get()}, {"internal/api/b.go", b.get()}};
  // process, run and inBody are listed so that their absence from the result comes from where they
  // are written, not from being unknown names.
  const StringSet pkgFuncs{"handle", "load", "fresh", "process", "run", "inBody", "size", "tail", "first"};

  const std::vector<std::string> want = {"internal/api.handle", "internal/api.load", "internal/api.fresh",
                                         "internal/api.size",   "internal/api.tail", "internal/api.first"};
  EXPECT_EQ(packageLevelInitRefs(pkg, "internal/api", "shop", {}, pkgFuncs), want);
  const goNameFilter names(pkgFuncs);
  EXPECT_EQ(packageLevelInitRefs(pkg, "internal/api", "shop", {}, pkgFuncs, &names), want);
  EXPECT_THAT(packageLevelInitRefs(pkg, "internal/api", "shop", {}, {}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::goextractor
