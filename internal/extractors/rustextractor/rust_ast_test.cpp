// The item walk and the body walk of one file: names, props, test code,
// use dependencies, call resolution, loop classes and metrics, and inputs
// deep or broken enough to hurt a recursive walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/extractors/rustextractor/testutil.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/facts/testing.h"

namespace tarvo::rustextractor {
namespace {

using testing::Find;
using testing::Rels;
using testing::WalkSnippet;
using Strings = std::vector<std::string>;

TEST(RustItems, NamesKindsAndPropsOfItems) {
  const fileResult r = WalkSnippet(R"(
pub(crate) struct Foo;
impl Foo {
    fn new() -> Self { Foo }
    fn walk(&self) { self.walk(); walk(); }
}
mod inner {
    pub fn f() { fn nested() {} }
}
trait T { fn sig(&self); fn def() {} }
#[cfg(test)] fn fixture() {}
#[cfg(unix)] fn on_unix() {}
#[unsafe(no_mangle)] fn exported_c() {}
#[pyo3::pymodule] fn py() {}
fn outer() {
    #[test] fn not_a_test() {}
}
)");
  const FactVec& f = r.facts;
  ASSERT_NE(Find(f, "symbol", "src.Foo"), nullptr);
  EXPECT_TRUE(Find(f, "symbol", "src.Foo")->PropBool("exported"));
  const facts::Fact* ctor = Find(f, "symbol", "src.Foo.new");
  ASSERT_NE(ctor, nullptr);
  EXPECT_TRUE(ctor->PropBool("static"));
  EXPECT_EQ(ctor->PropString("receiver").view(), "Foo");
  const facts::Fact* walk = Find(f, "symbol", "src.Foo.walk");
  EXPECT_TRUE(walk->PropBool("recursive_self"));
  // A bare call inside an impl names a function of the module, never the
  // method: only `self.` or `Self::` reach that.
  EXPECT_EQ(Rels(walk, "calls"), (Strings{"src.Foo.walk", "src.walk"}));
  EXPECT_NE(Find(f, "symbol", "src.inner.f"), nullptr);
  EXPECT_NE(Find(f, "symbol", "src.inner.nested"), nullptr);
  EXPECT_EQ(Find(f, "symbol", "src.T.sig")->Prop("static"), nullptr);
  EXPECT_TRUE(Find(f, "symbol", "src.T.def")->PropBool("static"));
  EXPECT_EQ(Find(f, "symbol", "src.fixture")->PropString("symbol_kind").view(), "function");
  // Only a test build compiles it; a cfg that holds otherwise is plain.
  const base::Value* fixtureAttrs = Find(f, "symbol", "src.fixture")->Prop("annotations");
  ASSERT_NE(fixtureAttrs, nullptr);
  EXPECT_EQ(fixtureAttrs->as_string_list()->at(0).view(), "cfg(test)");
  EXPECT_EQ(Find(f, "symbol", "src.on_unix")->Prop("annotations")->as_string_list()->at(0).view(), "cfg");
  EXPECT_TRUE(Find(f, "symbol", "src.exported_c")->PropBool("framework_registered"));
  EXPECT_FALSE(Find(f, "symbol", "src.py")->PropBool("framework_registered"));
  EXPECT_NE(Find(f, "symbol", "src.not_a_test"), nullptr) << "items inside bodies gather no attributes";
  EXPECT_EQ(Find(WalkSnippet("struct Config;", "main.rs", {"."}).facts, "symbol", "..Config")->line, 1);
}

// An attribute of an impl block registers every function in it with what
// the attribute serves (#[pymethods], #[wasm_bindgen]); a function's own
// follow, and a block without any leaves its functions without.
TEST(RustItems, AttributesOfAnImplBlockAreItsFunctions) {
  const FactVec f = WalkSnippet(R"(
struct Counter;
#[pymethods]
impl Counter {
    #[getter] fn value(&self) -> u32 { 0 }
    fn reset(&mut self) {}
}
impl Counter { fn plain(&self) {} }
)").facts;
  const auto annotations = [&](std::string_view name) {
    Strings out;
    const facts::Fact* sym = Find(f, "symbol", name);
    if (sym == nullptr) return Strings{"<missing>"};
    if (const base::Value* v = sym->Prop("annotations"); v != nullptr && v->as_string_list() != nullptr) {
      for (const base::Str& s : *v->as_string_list()) out.push_back(s.str());
    }
    return out;
  };
  EXPECT_EQ(annotations("src.Counter.value"), (Strings{"pymethods", "getter"}));
  EXPECT_EQ(annotations("src.Counter.reset"), (Strings{"pymethods"}));
  EXPECT_EQ(annotations("src.Counter.plain"), Strings{});
  EXPECT_EQ(annotations("src.Counter"), Strings{});
}

// A trait's associated types are its members; a type declared in an
// extern block, which the grammar cannot read, costs nothing after it.
TEST(RustItems, AssociatedTypesAndExternTypes) {
  const fileResult r = WalkSnippet(R"(
pub trait Serializer {
    type Ok;
    type Error: std::error::Error;
    fn serialize(&self) -> Result<Self::Ok, Self::Error>;
}
#[wasm_bindgen]
extern "C" {
    pub type Modal;
    pub(crate) type Toast;
    #[wasm_bindgen(method)]
    pub fn show(this: &Modal);
}
pub struct Dialog { pub open: bool }
impl Dialog {
    pub fn open(&self) -> bool { self.open }
}
)");
  EXPECT_FALSE(r.syntaxErrors) << "error at line " << r.syntaxErrors.error_line;
  Strings symbols;
  for (const facts::Fact& f : r.facts) {
    if (f.kind == "symbol") symbols.push_back(f.name.str() + " " + f.PropString("symbol_kind").str() + " " +
                                              std::to_string(f.line));
  }
  EXPECT_EQ(symbols, (Strings{"src.Serializer interface 2", "src.Serializer.Ok type 3", "src.Serializer.Error type 4",
                              "src.Serializer.serialize method 5", "src.Dialog struct 14",
                              "src.Dialog.open method 16"}));
}

TEST(RustItems, TestCodeFeedsOneTestRefWithDistinctCallees) {
  const fileResult r = WalkSnippet(R"(
fn check() {}
#[cfg(not(test))]
mod tests {
    use super::*;
    struct Helper;
    #[test]
    fn t() { check(); check(); Foo::new(); Foo::new(); }
}
/// doc
#[tokio::test]
/// more doc
async fn top() { check(); }
)");
  EXPECT_EQ(Find(r.facts, "symbol", "src.t"), nullptr);
  EXPECT_EQ(Find(r.facts, "symbol", "src.top"), nullptr);
  EXPECT_EQ(Find(r.facts, "symbol", "src.tests.Helper"), nullptr);
  const facts::Fact* dep = Find(r.facts, "dependency", "src -> super::*");
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->PropString("source").view(), "internal");
  const facts::Fact* ref = Find(r.facts, "test_ref", "src/lib.rs");
  ASSERT_NE(ref, nullptr);
  // The test module is a module of its own: its call of check() names it
  // through the module, which its glob import resolves once every file is
  // walked.
  EXPECT_EQ(Rels(ref, "calls"), (Strings{"src.tests.check", "Foo", "new", "src.check"}));
  EXPECT_EQ(r.imports.size(), 1u);
  EXPECT_EQ(r.imports[0].module, "src.tests");
  EXPECT_EQ(r.imports[0].symbol, "src");
  EXPECT_TRUE(r.imports[0].glob);
  EXPECT_EQ(Find(r.facts, "symbol", "src.check")->Rels().size(), 1u) << "test calls reach no function";
}

// An #[rstest] case is test code; a test module declared without a body
// names the files its body may be in; a method of a trait's
// implementation is called through the trait.
TEST(RustItems, RstestCasesTestModuleFilesAndTraitMethods) {
  const fileResult r = WalkSnippet(R"(
#[rstest]
fn parses(#[case] input: &str) { parse(input); }
#[cfg(test)]
mod tests;
impl fmt::Display for Point {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { Ok(()) }
}
impl Point {
    fn norm(&self) -> f64 { 0.0 }
}
)",
                                   "src/geo.rs");
  EXPECT_EQ(Find(r.facts, "symbol", "src.parses"), nullptr);
  EXPECT_EQ(Rels(Find(r.facts, "test_ref", "src/geo.rs"), "calls"), (Strings{"src.geo.parse"}));
  EXPECT_EQ(r.testModules, (Strings{"src/geo/tests.rs", "src/geo/tests/mod.rs"}));
  EXPECT_TRUE(Find(r.facts, "symbol", "src.geo.Point.fmt")->PropBool("override"));
  EXPECT_EQ(Find(r.facts, "symbol", "src.geo.Point.norm")->Prop("override"), nullptr);
  EXPECT_EQ(WalkSnippet("#[cfg(test)]\nmod tests;\n", "src/lib.rs").testModules,
            (Strings{"src/tests.rs", "src/tests/mod.rs"}));
}

// The file of a module declared without a body is test code only under a
// cfg that holds only when testing; one that also compiles the module
// outside tests (not(test), any(test, ...), a feature named test) leaves
// its file to the walk as code.
TEST(RustItems, TestModuleFilesAreThoseOnlyTestsCompile) {
  struct Case {
    const char* cfg;
    bool test;
  };
  const Case cases[] = {
      {"test", true},
      {"all(test, loom)", true},
      {"all(unix, all(test, feature = \"x\"))", true},
      {"not(test)", false},
      {"not(all(test, loom))", false},
      {"any(test, feature = \"mocks\")", false},
      {"feature = \"test\"", false},
  };
  for (const Case& c : cases) {
    const fileResult r = WalkSnippet(std::string("#[cfg(") + c.cfg + ")]\nmod m;\n", "src/lib.rs");
    EXPECT_EQ(r.testModules.empty(), !c.test) << c.cfg;
  }
}

TEST(RustCalls, EdgesOfCallsConstructionsAndFunctionValues) {
  struct Case {
    const char* body;
    Strings calls;
    Strings instantiates;
  };
  const Case cases[] = {
      {"Foo::new()", {"new"}, {"Foo", "Foo"}},  // the call, then its path
      {"Some(x)", {}, {"Some", "Some"}},
      {"drop(x)", {}, {}},
      {"v.iter().map(normalize)", {"map", "iter", "normalize"}, {}},
      {"run(normalize)", {"src.run"}, {}},
      {"Color::Red", {}, {"Red", "Color"}},
      {"Config { port: 1 }", {}, {"Config"}},
      {"println!(\"{}\", x.len())", {"len"}, {}},
      {"format!(\"{}\", compute(x))", {"src.compute"}, {}},
      {"items.iter().for_each(Self::convert)", {"for_each", "iter", "convert"}, {}},
      {"read_to_string(p)", {"std::fs::read_to_string"}, {}},
  };
  for (const Case& c : cases) {
    const std::string src = std::string("use std::fs::read_to_string;\nfn f() { ") + c.body + "; }";
    const fileResult r = WalkSnippet(src);
    const facts::Fact* f = Find(r.facts, "symbol", "src.f");
    ASSERT_NE(f, nullptr) << c.body;
    Strings calls = Rels(f, "calls");
    if (std::string(c.body) == "read_to_string(p)") {
      EXPECT_TRUE(calls.empty()) << "a std import resolves to nothing";
      EXPECT_FALSE(f->PropBool("io_direct"));
      continue;
    }
    EXPECT_EQ(calls, c.calls) << c.body;
    EXPECT_EQ(Rels(f, "instantiates"), c.instantiates) << c.body;
  }
  // A bare name is a value or a function, never a method of the impl around
  // it: a parameter, a shorthand field or a local passed on calls nothing.
  const fileResult values = WalkSnippet(R"(
struct Index;
impl Index {
    fn path(&self) -> &str { "" }
    fn new_with(o: u8, path: &str) -> Self { Index }
    fn open(options: u8, path: &str) -> Self { Self::new_with(options, path) }
    fn build(path: String) -> Cfg { Cfg { path } }
    fn each(&self) { self.items().for_each(|path| keep(path)); let open = 1; use_it(open); }
    fn wrapped(&self) { ready!(Pin::new(x).poll()); ready!(Self::open(1, "")); }
}
fn helper() {}
fn caller(helper: u8) { run(helper); }
)");
  EXPECT_EQ(Rels(Find(values.facts, "symbol", "src.Index.open"), "calls"), (Strings{"src.Index.new_with"}));
  EXPECT_EQ(Rels(Find(values.facts, "symbol", "src.Index.build"), "calls"), Strings{});
  EXPECT_EQ(Rels(Find(values.facts, "symbol", "src.Index.each"), "calls"),
            (Strings{"for_each", "items", "src.keep", "src.use_it"}));
  EXPECT_EQ(Rels(Find(values.facts, "symbol", "src.caller"), "calls"), (Strings{"src.run"}));
  EXPECT_EQ(Rels(Find(values.facts, "symbol", "src.Index.wrapped"), "calls"), (Strings{"new", "poll", "src.Index.open"}));
  // Inside an impl of Foo that declares new, the call is qualified.
  const fileResult own = WalkSnippet("impl Foo { fn new() -> Self { todo() } fn g() { Foo::new(); } }");
  EXPECT_EQ(Rels(Find(own.facts, "symbol", "src.Foo.g"), "calls"), (Strings{"src.Foo.new"}));
}

TEST(RustCalls, DirectIOCalls) {
  for (const char* call : {"std::fs::read_to_string(p)", "File::open(p)", "reqwest::get(u)", "client.get(u).send()",
                           "sqlx::query_as::<_, User>(q)", "fs::write(p, b)"}) {
    const fileResult r = WalkSnippet(std::string("fn f() { ") + call + "; }");
    EXPECT_TRUE(Find(r.facts, "symbol", "src.f")->PropBool("io_direct")) << call;
  }
  for (const char* call : {"read_to_string(p)", "println!(\"{}\", fs::read(p))", "File::new(p)"}) {
    const fileResult r = WalkSnippet(std::string("fn f() { ") + call + "; }");
    EXPECT_FALSE(Find(r.facts, "symbol", "src.f")->PropBool("io_direct")) << call;
  }
}

TEST(RustMetrics, LoopClassesAndDecisions) {
  struct Case {
    const char* body;
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"for i in 0..10 { fetch(i); }", "scaling_loop_depth", "0"},
      {"for i in 0..10 { fetch(i); }", "calls_in_loop", "src.fetch"},
      {"for i in 0..10 { fetch(i); }", "calls_in_scaling_loop", ""},
      {"for u in users { for o in u.orders { save(o); } }", "loop_depth", "2"},
      {"for u in users { for o in u.orders { save(o); } }", "scaling_loop_depth", "1"},
      {"for u in users { for o in u.orders { save(o); } }", "calls_in_scaling_loop_depth", "1"},
      {"for u in users { let orders = u.orders(); for o in orders { save(o); } }", "scaling_loop_depth", "1"},
      {"for u in users { let orders = u.orders(limit); for o in orders { save(o); } }", "scaling_loop_depth", "2"},
      {"for u in users { let o = u.get(limit); for x in o { save(x); } }", "scaling_loop_depth", "1"},
      {"for x in ITEMS.iter() { a(); } for y in [1, 2] { b(); } loop { c(); } while true { d(); }",
       "scaling_loop_depth", "0"},
      {"while let Some(x) = queue.pop() { a(x); }", "scaling_loop_depth", "1"},
      {"for i in 0..n { a(); }", "scaling_loop_depth", "1"},
      {"for i in 0..N { a(); }", "scaling_loop_depth", "0"},
      {"for x in list() { a(); }", "calls_in_loop", "src.a"},
      {"if a && b { c()?; }", "cyclomatic", "4"},
      {"match x { 1 => a(), 2 => b(), _ => c() }", "cyclomatic", "4"},
      {"a();", "loop_count", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const fileResult r = WalkSnippet(std::string("fn f() { ") + c.body + " }");
    facts::testing::ExpectWants(r.facts, {{"symbol", "src.f", c.key, c.want}});
  }
}

// A nested function keeps its own figures; the outer function resumes its
// own loop state after it.
TEST(RustMetrics, NestedFunctionsAreMeasuredApart) {
  const fileResult r = WalkSnippet(R"(
fn outer(xs: Vec<u8>) {
    for x in xs {
        fn inner() { if a() { b(); } }
        after(x);
    }
}
)");
  facts::testing::ExpectWants(r.facts, {
                                           {"symbol", "src.outer", "calls_in_loop", "src.after"},
                                           {"symbol", "src.outer", "cyclomatic", "2"},
                                           {"symbol", "src.inner", "cyclomatic", "2"},
                                           {"symbol", "src.inner", "loop_count", "!"},
                                       });
  EXPECT_EQ(Rels(Find(r.facts, "symbol", "src.outer"), "calls"), (Strings{"src.after"}));
}

TEST(RustItems, UseTreesAliasesAndExternCrate) {
  const fileResult r = WalkSnippet(R"(
mod models;
use std::io::{self, Write};
use a::b as c;
use models::User;
use crate::{models::{Row, Col}, *};  // a bare * in a list imports the whole module
extern crate serde as s;
fn f() { b(); User::load(); Row(); }
)",
                                   "src/lib.rs", {"src", "src/models"});
  Strings names;
  for (const facts::Fact& f : r.facts) {
    if (f.kind == "dependency") names.emplace_back(f.name);
  }
  EXPECT_EQ(names, (Strings{"src -> std::io::self", "src -> std::io::Write", "src -> a::b", "src -> models::User",
                            "src -> crate::models::Row", "src -> crate::models::Col", "src -> crate::*",
                            "src -> serde"}));
  EXPECT_EQ(Find(r.facts, "dependency", "src -> models::User")->PropString("source").view(), "internal");
  EXPECT_EQ(Rels(Find(r.facts, "dependency", "src -> models::User"), "imports"), (Strings{"src/models"}));
  // b came in through `use a::b as c` from outside: no edge. User::load names
  // the imported type's member (the driver keeps the name alone where no
  // such symbol exists).
  EXPECT_EQ(Rels(Find(r.facts, "symbol", "src.f"), "calls"), (Strings{"src/models.User.load"}));
  EXPECT_TRUE(r.pathCalls.contains("src/models.User.load"));
  EXPECT_EQ(Find(WalkSnippet("extern \"C\" { fn abs(x: i32) -> i32; }").facts, "symbol", "src.abs"), nullptr);
}

// Depth that would overflow a recursive walk: a long sum, deeply nested
// blocks and an unbalanced file.
TEST(RustWalk, DeepAndBrokenInputIsWalkedWithoutRecursion) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  const std::string sum = "fn f() -> i32 { " + tsutil::testing::Repeated("g() + ", 20000) + "1 }";
  const fileResult a = WalkSnippet(sum);
  ASSERT_NE(Find(a.facts, "symbol", "src.f"), nullptr);
  EXPECT_EQ(Rels(Find(a.facts, "symbol", "src.f"), "calls").size(), 20000u);
  const std::string blocks =
      "fn f() { " + tsutil::testing::Repeated("if a { ", 5000) + "b();" + tsutil::testing::Repeated(" }", 5000) + " }";
  EXPECT_EQ(Find(WalkSnippet(blocks).facts, "symbol", "src.f")->PropAny("cyclomatic").as_int() != nullptr, true);
  // Broken and binary input is walked as the tree has it.
  for (const std::string& src : {std::string("fn f( { impl for { #[test fn g() {{{ \xff\xfe use ;; mod"),
                                 std::string("\0\x01\xff fn \0 g() { h(); }", 21)}) {
    const fileResult r = WalkSnippet(src);
    for (const facts::Fact& f : r.facts) EXPECT_FALSE(f.kind.empty());
  }
}

}  // namespace
}  // namespace tarvo::rustextractor
