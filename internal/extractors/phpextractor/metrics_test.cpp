// Callables: their symbols, the calls, instantiations and names of their
// bodies, and the body metrics with the loop classes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace testutil;

// The method m of class C in namespace N, written around the body.
facts::Fact methodWith(const std::string& body, const std::string& params = "") {
  const FactVec facts = WalkFacts("<?php namespace N; class C { function m(" + params + ") { " + body + " } }");
  // Returned by value, because facts is destroyed when this function ends.
  return ExpectFact(facts, "symbol", "N\\C::m");
}

// A method without a modifier is public and therefore exported. The abstract method c has no body
// and still gets a cyclomatic value of 1, and a plain function is exported but has no visibility.
TEST(PHPCallables, MethodsAndFunctionsCarryTheirProps) {
  const FactVec facts = WalkFacts(R"(<?php
namespace N;
abstract class C {
  function a() {}
  protected static function b() {}
  abstract private function c();
}
function f() {})");
  const facts::Fact& a = ExpectFact(facts, "symbol", "N\\C::a");
  EXPECT_EQ(a.PropString("symbol_kind").view(), "method");
  EXPECT_EQ(a.PropString("visibility").view(), "public");
  EXPECT_TRUE(Flag(a, "exported"));
  EXPECT_EQ(Int(a, "cyclomatic"), 1);
  // Without a loop the loop properties are absent, not zero.
  EXPECT_EQ(a.Prop("loop_depth"), nullptr);
  EXPECT_EQ(a.Prop("calls_in_loop"), nullptr);
  const facts::Fact& b = ExpectFact(facts, "symbol", "N\\C::b");
  EXPECT_FALSE(Flag(b, "exported"));
  EXPECT_TRUE(Flag(b, "static"));
  const facts::Fact& c = ExpectFact(facts, "symbol", "N\\C::c");
  EXPECT_TRUE(Flag(c, "abstract"));
  EXPECT_EQ(Int(c, "cyclomatic"), 1);
  const facts::Fact& f = ExpectFact(facts, "symbol", "N\\f");
  EXPECT_EQ(f.PropString("symbol_kind").view(), "function");
  EXPECT_TRUE(Flag(f, "exported"));
  EXPECT_EQ(f.Prop("visibility"), nullptr);
}

// Counting starts at 1. The first row adds the if, the && and the elseif to reach 4, and the else
// adds nothing. Neither do default and finally. In the match row the ternary adds one and the two
// arms other than default add two; the arm "2, 3" counts once.
TEST(PHPCallables, CyclomaticCountsBranchesConditionsAndLoops) {
  struct Case {
    const char* body;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{
           {"if ($a && $b) {} elseif ($c) {} else {}", 4},
           {"$x = $a ?? $b;", 2},
           {"$x = $a xor $b; $y = $a and $b; $z = $a or $b || $c;", 4},
           {"switch ($a) { case 1: break; case 2: break; default: break; }", 3},
           {"try {} catch (A $e) {} catch (B $e) {} finally {}", 3},
           {"$x = $a ? 1 : 2; $y = match($a) { 1 => 'a', 2, 3 => 'b', default => 'c' };", 4},
           {"foreach ($a as $b) {} while ($x) {}", 3},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Int(methodWith(c.body), "cyclomatic"), c.want);
  }
}

TEST(PHPCallables, LoopMetricsFollowTheLoopClasses) {
  struct Case {
    const char* body;
    int64_t loopDepth, scalingDepth, loopCount;
    std::vector<std::string> inLoop, inScaling;
    std::vector<int64_t> depths;
  };
  // Loops over a fixed range or a literal array add to loop_depth but not to scaling_loop_depth,
  // and neither does an inner loop over a property of the outer element: the first row is 2 deep
  // but scales at 1. Once a method call produces the rows, the inner loop scales too, giving 2.
  // The while (true) row has scaling depth 0 yet still lists poll as a scaling call, at depth 0.
  for (const Case& c : std::vector<Case>{
           // The inner loop walks an element of the outer one. Function names are
           // resolved through imports only, never prefixed with the namespace.
           {"foreach ($orders as $order) { foreach ($order->items as $item) { $this->price($item); } }", 2, 1, 2,
            {"price"}, {"price"}, {1}},
           {"for ($i = 0; $i < 10; $i++) { save($i); }", 1, 0, 1, {"save"}, {}, {}},
           {"while (true) { $this->poll(); }", 1, 0, 1, {"poll"}, {"poll"}, {0}},
           {"foreach ($items as $item) { $rows = $item->children; foreach ($rows as $r) { f($r); } }", 2, 1, 2,
            {"f"}, {"f"}, {1}},
           {"foreach ($items as $item) { $rows = $item->children()->where('x', 1); foreach ($rows as $r) { f($r); } }",
            2, 2, 2, {"where", "children", "f"}, {"where", "children", "f"}, {1, 1, 2}},
           {"foreach ($this->load() as $x) {}", 1, 1, 1, {}, {}, {}},
           {"foo(); foreach ($a as $b) { foo(); foo(); }", 1, 1, 1, {"foo"}, {"foo"}, {1}},
           // Variables bound by a constant loop never count as elements.
           {"foreach ([1, 2] as $k) { foreach ($k->xs as $x) { g(); } }", 2, 1, 2, {"g"}, {"g"}, {1}},
           {"foreach ($a?->b() as $x) { $x?->c(); }", 1, 1, 1, {"c"}, {"c"}, {1}},
       }) {
    SCOPED_TRACE(c.body);
    const facts::Fact m = methodWith(c.body);
    EXPECT_EQ(Int(m, "loop_depth"), c.loopDepth);
    EXPECT_EQ(Int(m, "scaling_loop_depth"), c.scalingDepth);
    EXPECT_EQ(Int(m, "loop_count"), c.loopCount);
    // In these rows the only call is the one producing the collection in the loop header, which
    // does not count as inside the loop, so both call lists are absent.
    if (c.inLoop.empty()) {
      EXPECT_EQ(m.Prop("calls_in_loop"), nullptr);
      EXPECT_EQ(m.Prop("calls_in_scaling_loop"), nullptr);
      continue;
    }
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAreArray(c.inLoop));
    ASSERT_NE(m.Prop("calls_in_scaling_loop"), nullptr) << "present even when empty";
    EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAreArray(c.inScaling));
    ASSERT_NE(m.Prop("calls_in_scaling_loop_depth"), nullptr);
    // The depths run parallel to calls_in_scaling_loop: for where, children and f the values 1, 1,
    // 2 say that only f sits in the inner loop. A name called twice has one entry.
    EXPECT_THAT(Ints(m, "calls_in_scaling_loop_depth"), ElementsAreArray(c.depths));
  }
}

// Recursion is recognised through $this, static, a bare function name and a fully qualified one.
// The call to \strlen inside N\strlen goes to the global function, so it is not recursion. I/O is
// recognised by the called name, both for methods such as query and for functions such as fopen;
// hash and count are not I/O.
TEST(PHPCallables, RecursionAndDirectIO) {
  const FactVec facts = WalkFacts(R"(<?php
namespace N;
class C {
  function handle() { $this->handle(); }
  function boot() { parent::boot(); }
  function again() { static::again(); }
  function read($db) { return $db->get_results($sql); }
  function open() { return \fopen($f, 'r'); }
  function maybe($db) { return $db?->query('x'); }
  function hash($v) { return hash('sha256', $v); }
  function count() { return \count($this->items); }
}
function walk() { walk(); }
function walk2() { \N\walk2(); }
function strlen($s) { return \strlen($s); })");
  struct Case {
    const char* name;
    bool recursive, io;
  };
  for (const Case& c : std::vector<Case>{{"N\\C::handle", true, false},
                                         {"N\\C::boot", false, false},
                                         {"N\\C::again", true, false},
                                         {"N\\C::read", false, true},
                                         {"N\\C::open", false, true},
                                         {"N\\C::maybe", false, true},
                                         {"N\\C::hash", false, false},
                                         {"N\\C::count", false, false},
                                         {"N\\walk", true, false},
                                         {"N\\walk2", true, false},
                                         {"N\\strlen", false, false}}) {
    SCOPED_TRACE(c.name);
    const facts::Fact& f = ExpectFact(facts, "symbol", c.name);
    EXPECT_EQ(Flag(f, "recursive_self"), c.recursive);
    EXPECT_EQ(Flag(f, "io_direct"), c.io);
  }
  // The parent call is recorded with the target N\C::boot, the method's own name, yet
  // recursive_self is false. The flag therefore cannot be derived by comparing call targets with
  // the symbol name.
  EXPECT_THAT(Targets(ExpectFact(facts, "symbol", "N\\C::boot"), "calls"), ElementsAre("N\\C::boot"));
}

// Repeated uses collapse into one target each. A class held in a variable gives no instantiation,
// and new self() resolves to N\A. Constants and static properties put Lib\Foo among the names,
// while references to the method's own class, as self or as A, are left out.
TEST(PHPCallables, CallsInstantiationsAndNamesAreRecordedOnce) {
  const FactVec facts = WalkFacts(R"(<?php
namespace N;
use Lib\Foo;
class A {
  function m($cls) {
    new Foo(); new Foo(); new $cls(); new self();
    $x = Foo::BAR; $y = Foo::$bar; $z = self::BAR; $w = A::X;
    Foo::make()->save(); $this->save();
    $f = function () { inner(); };
    $g = fn() => arrow();
    $o?->safe();
  }
})");
  const facts::Fact& m = ExpectFact(facts, "symbol", "N\\A::m");
  EXPECT_THAT(Targets(m, "instantiates"), ElementsAre("Lib\\Foo", "N\\A"));
  EXPECT_THAT(Targets(m, "names"), ElementsAre("Lib\\Foo"));
  // In a chain the outer call comes before its receiver, so save precedes Lib\Foo::make, and the
  // later $this->save() adds nothing. Calls inside the closure and the arrow function belong to
  // the enclosing method.
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("save", "Lib\\Foo::make", "inner", "arrow", "safe"));
}

}  // namespace
}  // namespace tarvo::phpextractor
