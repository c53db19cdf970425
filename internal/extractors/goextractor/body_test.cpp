// The body pass: call lists, loop classification and metrics of function
// bodies, the for-loop tests, and the props written from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/facts/fact_json.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A parsed package file with the resolution context a function body of it
// gets: imports, the package's functions and its scope.
struct BodyFixture {
  // Owns the source text and the tree that nodes and text views point into, so it must live as
  // long as they are used.
  std::unique_ptr<goFile> file;
  StringMap imports;
  StringSet pkgFuncs;
  StringSet pkgScope;
  // Points at the three collections above, so a fixture has to stay where it was constructed;
  // after a move the pointers would still lead to the old object.
  resolveCtx ctx;

  explicit BodyFixture(std::string_view src) {
    file = testutil::ParseGo(src);
    imports = buildFileImports(*file, "example.com/m", nullptr);
    pkgScope = collectPackageScope({file.get()});
    for (uint32_t i = 0, n = ts_node_named_child_count(file->root()); i < n; ++i) {
      TSNode d = ts_node_named_child(file->root(), i);
      // Methods have a node kind of their own and are left out, so a bare name can resolve to a
      // package function but not to a method.
      if (goKind(d) == "function_declaration") pkgFuncs.emplace(goText(goField(d, "name"), file->src));
    }
    ctx = testutil::CtxFor(*file);
    ctx.imports = &imports;
    ctx.pkgFuncs = &pkgFuncs;
    ctx.pkgScope = &pkgScope;
  }

  // The metrics of the first function declaration named F (or the first
  // method when there is none).
  bodyMetrics Analyze(std::string_view symbol = "pkg.F") {
    // Takes the first function declaration whatever its name, so sources for this helper must put
    // the function under test before its helpers.
    TSNode decl = testutil::FirstOfKind(*file, "function_declaration");
    if (ts_node_is_null(decl)) decl = testutil::FirstOfKind(*file, "method_declaration");
    // A copy, so that the receiver of a method does not stay behind in the shared context.
    resolveCtx c = ctx;
    if (goKind(decl) == "method_declaration") {
      TSNode recv = ts_node_named_child(goField(decl, "receiver"), 0);
      // Calls through the receiver variable need both its name and its type to resolve; for a
      // plain function the two keep their values from the context.
      c.recvVar = std::string(goText(goField(recv, "name"), file->src));
      c.recvType = typeExprToString(goField(recv, "type"), file->src);
    }
    return analyzeBody(goField(decl, "body"), symbol, funcParamNames(decl, file->src), c);
  }
};

// Scaling depth per target, 0 for absent entries, in the order of the list.
std::vector<int> Depths(const bodyMetrics& m) {
  // Looks depths up the way the prop writer does, so a target that repeats without scaling shows
  // as 0 and the result lines up with the list index by index.
  std::vector<int> out;
  for (const std::string& c : m.callsInScalingLoop) {
    int d = 0;
    if (m.scalingCallDepth) {
      auto it = m.scalingCallDepth->find(c);
      if (it != m.scalingCallDepth->end()) d = it->second;
    }
    out.push_back(d);
  }
  return out;
}

// One source and the metrics expected from it. The lists are in order of first call, depths pairs
// up with inScaling, and the source leaves out the package clause, which the test adds.
struct LoopCase {
  const char* name;
  const char* src;
  StringList inLoop;
  StringList inScaling;
  std::vector<int> depths;
  StringList onElement;
  bool overParam;
  int loopDepth;
  int scalingDepth;
};

TEST(GoBody, LoopClassification) {
  // The lists tell three degrees apart. A loop to 10 puts f in inLoop alone; `for { g() }` also
  // puts g in inScaling, but at depth 0; a range over a parameter gives depth 1. Ranging over
  // a.Orders inside accounts keeps the depth at 1 though the loops nest to 2. In the page loop
  // c.List is in a loop without repeating per item, while h repeats at depth 0. Calls to load()
  // and start() in loop heads appear in no list.
  const LoopCase cases[] = {
      {"counted to a constant", "func F() { for i := 0; i < 10; i++ { f() } }\nfunc f() {}", {"pkg.f"}, {}, {}, {},
       false, 1, 0},
      {"range over a parameter", "func F(items []int) { for _, x := range items { g(x) } }\nfunc g(int) {}",
       {"pkg.g"}, {"pkg.g"}, {1}, {"pkg.g"}, true, 1, 1},
      {"range over a composite literal", "func F() { for _, x := range []int{1, 2, 3} { g(x) } }\nfunc g(int) {}",
       {"pkg.g"}, {}, {}, {}, false, 1, 0},
      {"range over a slice built from literals at one level",
       "func F() { parts := []string{}; parts = append(parts, \"a\"); for _, p := range parts { g(p) } }\n"
       "func g(string) {}",
       {"pkg.g"}, {}, {}, {}, false, 1, 0},
      {"range over a literal grown inside a loop",
       "func F(xs []string) { parts := []string{}; for _, x := range xs { parts = append(parts, x) }\n"
       "for _, p := range parts { g(p) } }\nfunc g(string) {}",
       {"pkg.g"}, {"pkg.g"}, {1}, {"pkg.g"}, true, 1, 1},
      {"range over an element's children",
       "func F(accounts []A) { for _, a := range accounts { for _, o := range a.Orders { h(o) } } }\nfunc h(int) {}",
       {"pkg.h"}, {"pkg.h"}, {1}, {"pkg.h"}, true, 2, 1},
      {"assigned from an element",
       "func F(items []A) { for _, it := range items { kids := it.Children; for _, k := range kids { h(k) } } }\n"
       "func h(int) {}",
       {"pkg.h"}, {"pkg.h"}, {1}, {"pkg.h"}, true, 2, 1},
      {"page loop drains a fetched batch",
       "func F(c C, tok string) { for { page, err := c.List(tok); if err != nil { return }\n"
       "for _, it := range page.Items { h(it) }\nif page.Next == \"\" { break } } }\nfunc h(int) {}",
       {"c.List", "pkg.h"}, {"pkg.h"}, {0}, {}, false, 2, 0},
      {"iteration without a fetch",
       "func F(rows R) { for rows.Next() { var v T; rows.Scan(&v); save(v) } }\nfunc save(T) {}",
       {"rows.Next", "rows.Scan", "pkg.save"}, {"rows.Next", "rows.Scan", "pkg.save"}, {1, 1, 1}, {}, true,
       1, 1},
      {"inner loop drains an iteration loop's fetch",
       "func F(it I) { for it.Next() { b := it.Page(); for b.More() { h() } } }\nfunc h() {}",
       {"it.Next", "it.Page", "b.More", "pkg.h"}, {"it.Next", "it.Page", "b.More", "pkg.h"}, {1, 1, 1, 1},
       {"b.More"}, true, 2, 1},
      {"inner loop shares the outer cursor",
       "func F(n int) { for i := 0; i < n; i++ { for i < n { g() } } }\nfunc g() {}", {"pkg.g"}, {"pkg.g"}, {1},
       {}, true, 2, 1},
      {"endless loop repeats without scaling", "func F() { for { g() } }\nfunc g() {}", {"pkg.g"}, {"pkg.g"},
       {0}, {}, false, 1, 0},
      {"call in the ranged expression runs once",
       "func F() { for _, x := range load() { g(x) } }\nfunc load() []int { return nil }\nfunc g(int) {}",
       {"pkg.g"}, {"pkg.g"}, {1}, {"pkg.g"}, false, 1, 1},
      {"call in a counted loop's init runs once",
       "func F(n int) { for i := start(); i < n; i++ { g() } }\nfunc start() int { return 0 }\nfunc g() {}",
       {"pkg.g"}, {"pkg.g"}, {1}, {}, true, 1, 1},
      {"receiver is a loop element",
       "func F(xs []X) { for _, x := range xs { x.Save(); x.Save() } }", {"x.Save"}, {"x.Save"}, {1},
       {"x.Save"}, true, 1, 1},
      {"closures count for the enclosing function",
       "func F(xs []int) { go func() { for _, x := range xs { g(x) } }() }\nfunc g(int) {}", {"pkg.g"},
       {"pkg.g"}, {1}, {"pkg.g"}, true, 1, 1},
  };
  for (const LoopCase& c : cases) {
    // Names the row in each failure message, since the checks below are the same lines for all of
    // them.
    SCOPED_TRACE(c.name);
    BodyFixture fx(std::string("package pkg\n") + c.src + "\n");
    bodyMetrics m = fx.Analyze();
    // Order matters in this comparison, so a change in the order of discovery fails here as well.
    EXPECT_THAT(m.callsInLoop, ElementsAreArray(c.inLoop));
    EXPECT_THAT(m.callsInScalingLoop, ElementsAreArray(c.inScaling));
    EXPECT_THAT(Depths(m), ElementsAreArray(c.depths));
    EXPECT_THAT(m.callsOnLoopElement, ElementsAreArray(c.onElement));
    EXPECT_EQ(m.loopsOverParam, c.overParam);
    EXPECT_EQ(m.loopDepth, c.loopDepth);
    EXPECT_EQ(m.scalingLoopDepth, c.scalingDepth);
  }
}

// g is called both inside and outside the one-time block, and readConfig inside it alone; the
// difference between the two lists is what calls_once reports.
TEST(GoBody, CallsAndOneTimeBlocks) {
  BodyFixture fx(R"(package pkg
import "sync"
var once sync.Once
var cfg int
func F() {
	g()
	once.Do(func() { cfg = readConfig(); g() })
	g()
	after()
	n := len("x")
	fn := func() {}
	fn()
	_ = n
}
func g() {}
func after() {}
func readConfig() int { return 1 }
)");
  bodyMetrics m = fx.Analyze();
  // Order of first appearance. The builtin len and the local closure fn resolve to no target, so
  // neither is listed.
  EXPECT_THAT(m.calls, ElementsAre("pkg.g", "once.Do", "pkg.readConfig", "pkg.after"));
  EXPECT_THAT(m.callsPerCall, ElementsAre("pkg.g", "once.Do", "pkg.after"));
  EXPECT_EQ(m.loopCount, 0);
  // No branches and no loops: the closures add no decision, which leaves the base value 1.
  EXPECT_EQ(m.cyclomatic, 1);
  EXPECT_FALSE(m.recursiveSelf);

  facts::Fact f;
  writeCallsOnce(f, m);
  ASSERT_NE(f.Prop("calls_once"), nullptr);
  // g and after are also called on the ordinary path and once.Do itself counts as per-call, so one
  // name is left.
  EXPECT_THAT(*f.Prop("calls_once")->as_string_list(), ElementsAre("pkg.readConfig"));
}

// A function sets a method on the requests it makes when its calls state
// one method and none of its new requests takes a method it is handed; a
// recorded call with a literal path carries the method it states itself.
TEST(GoBody, TheMethodAWrapperSetsAndTheOneACallStates) {
  struct Case {
    const char* name;
    const char* body;
    const char* sets;  // "" for none
    // Expected client path calls as target, path and method with NUL between them; the method part
    // is empty when the call states none.
    StringList entries;
  };
  // The entries hold NUL bytes, so they need an explicit length; from a bare C string the
  // constructor would stop after the target. The first is 11 + 1 + 7 + 1 + 5 = 25 bytes, the
  // second 7 + 1 + 17 + 1 = 26 with nothing after the last NUL. That put call states no method, so
  // PATCH is still the single one and is written.
  const Case cases[] = {
      {"a verb constant to a generic request", "return execute(ctx, http.MethodPut, path, nil)", "PUT", {}},
      {"a verb literal", "return execute(ctx, \"POST\", path, nil)", "POST", {}},
      {"a new request of its own", "req, _ := http.NewRequestWithContext(ctx, http.MethodDelete, u, nil)\n_ = req",
       "DELETE", {}},
      {"net/http's own verb", "http.Post(u, \"application/json\", nil)", "POST", {}},
      {"a method handed in", "req, _ := http.NewRequest(method, u, nil)\n_ = req", "", {}},
      {"two methods", "execute(ctx, \"GET\", path, nil)\nexecute(ctx, \"POST\", path, nil)", "", {}},
      {"calls with literal paths", "execute(ctx, \"PATCH\", \"/v1/raw\", nil)\nput(ctx, \"/v1/feeds/refresh\")",
       "PATCH", {std::string("pkg.execute\0/v1/raw\0PATCH", 25), std::string("pkg.put\0/v1/feeds/refresh\0", 26)}},
  };
  for (const Case& c : cases) {
    // F comes first because Analyze takes the first function. Its parameters provide the names the
    // bodies use, among them the method that one row hands on to a new request.
    BodyFixture fx(std::string("package pkg\nimport \"net/http\"\nfunc F(ctx any, method, path, u string) any {\n") +
                   c.body + "\nreturn nil\n}\nfunc execute(a ...any) any { return nil }\nfunc put(a ...any) {}\n");
    const bodyMetrics m = fx.Analyze();
    facts::Fact f;
    writeBodyMetricProps(f, m);
    // With no such prop the string reads as empty, which is how the rows without a method pass.
    EXPECT_EQ(f.PropString("sets_method").view(), c.sets) << c.name;
    EXPECT_EQ(m.clientPathCalls, c.entries) << c.name;
  }
}

TEST(GoBody, RecursionInstantiationsAndGenericCalls) {
  // F(n - 1) resolves to pkg.F, the default symbol, so the names match.
  BodyFixture self("package pkg\nfunc F(n int) int { if n == 0 { return 0 }; return F(n - 1) }\n");
  EXPECT_TRUE(self.Analyze().recursiveSelf);

  // Here the call goes through a field of the receiver. It has the same method name, yet its
  // target is not the symbol pkg.S.Get, so it counts as a call but not as recursion.
  BodyFixture other("package pkg\ntype S struct{ o *S }\nfunc (s *S) Get() { s.o.Get() }\n");
  bodyMetrics m = other.Analyze("pkg.S.Get");
  EXPECT_FALSE(m.recursiveSelf);
  EXPECT_THAT(m.calls, ::testing::SizeIs(1));

  BodyFixture lits(R"(package pkg
import (
	"bytes"
	"example.com/m/internal/db"
)
type T struct{}
func Map[E any](xs []E) []E { return xs }
func F() {
	_ = &T{}
	_ = T{}
	_ = []int{}
	_ = bytes.Buffer{}
	_ = db.Row{}
	_ = T{}
	_ = Map[int](nil)
	_ = Map[int](nil, 2)
	_ = []byte("x")
}
)");
  // Map is declared before F, so the usual helper would analyze the wrong function; this loop
  // picks F by its name.
  TSNode decl{};
  for (uint32_t i = 0, n = ts_node_named_child_count(lits.file->root()); i < n; ++i) {
    TSNode d = ts_node_named_child(lits.file->root(), i);
    if (goKind(d) == "function_declaration" && goText(goField(d, "name"), lits.file->src) == "F") decl = d;
  }
  bodyMetrics lm = analyzeBody(goField(decl, "body"), "pkg.F", {}, lits.ctx);
  // The three T literals give one entry, with or without the address operator. The slice literal
  // and the standard library type are left out, and the type of the module's own package is named
  // by its directory.
  EXPECT_THAT(lm.instantiates, ElementsAre("pkg.T", "internal/db.Row"));
  // Map[int] with one argument and with two parses differently but gives the same target, listed
  // once. The conversion to []byte has no target.
  EXPECT_THAT(lm.calls, ElementsAre("pkg.Map"));
}

TEST(GoBody, Cyclomatic) {
  // Each value is the number of decisions plus one. The first row has two ifs and an &&, so 4.
  // Three cases give 4, and a default adds nothing. A case with two types counts once, so that row
  // gives 3. Two loops give 3, the break being free, and a single || gives 2.
  const std::pair<const char*, int> cases[] = {
      {"func F(a, b, c bool) { if a && b { } else if c { } }", 4},
      {"func F(x int) { switch x { case 1: case 2: case 3: default: } }", 4},
      {"func F(v any) { switch v.(type) { case int: case string, bool: default: } }", 3},
      {"func F(a, b chan int) { select { case <-a: case b <- 1: default: } }", 3},
      {"func F(xs []int) { for range xs { } ; for { break } }", 3},
      {"func F(a, b bool) bool { return a || !b }", 2},
  };
  for (const auto& [src, want] : cases) {
    BodyFixture fx(std::string("package pkg\n") + src + "\n");
    EXPECT_EQ(fx.Analyze().cyclomatic, want) << src;
  }
}

TEST(GoBody, FuncParamNames) {
  auto names = [](std::string_view src) {
    auto file = testutil::ParseGo(std::string("package pkg\n") + std::string(src) + "\n");
    // Looks for a method first and falls back to a function, so one helper serves the rows with
    // and without a receiver.
    TSNode decl = testutil::FirstOfKind(*file, "method_declaration");
    if (ts_node_is_null(decl)) decl = testutil::FirstOfKind(*file, "function_declaration");
    return funcParamNames(decl, file->src);
  };
  // The receiver, grouped names and the variadic parameter count; the blank one does not.
  EXPECT_THAT(names("func (s *S) M(a, b int, _ string, c ...int) {}"), UnorderedElementsAre("a", "b", "c", "s"));
  EXPECT_THAT(names("func (S) M(int, string) {}"), IsEmpty());
  // The type parameter T is not a value the caller passes, so just xs is reported.
  EXPECT_THAT(names("func F[T any](xs []T) {}"), UnorderedElementsAre("xs"));
}

TEST(GoBody, BoundedLocals) {
  // A literal and an append at the same level stay bounded, outside a loop or together inside one;
  // an append in a loop below the literal does not. Writing through a field or an index spoils the
  // name, and so does a range variable that reuses it. Appending a spread slice, or appending to a
  // different slice, is rejected too. In the last row both names pair up with their own literal.
  const std::pair<const char*, StringList> cases[] = {
      {"parts := []string{}; parts = append(parts, s)", {"parts"}},
      {"parts := []string{}; for _, x := range xs { parts = append(parts, x) }", {}},
      {"for _, x := range xs { parts := []string{}; parts = append(parts, x) }", {"parts"}},
      {"a, b := f()", {}},
      {"x := T{}; x.f = 1", {}},
      {"y := []int{1}; y[0] = 2", {}},
      {"x := []int{}; for _, x := range xs { }", {}},
      {"x := []int{}; x = append(x, xs...)", {}},
      {"x := []int{}; x = append(ys, 1)", {}},
      {"x, z := []int{}, map[string]int{}; x = append(x, 1)", {"x", "z"}},
  };
  for (const auto& [body, want] : cases) {
    auto file = testutil::ParseGo(std::string("package pkg\nfunc F(s string, xs, ys []int) {\n") + body + "\n}\n");
    TSNode decl = testutil::FirstOfKind(*file, "function_declaration");
    EXPECT_THAT(boundedLocals(goField(decl, "body"), file->src), ElementsAreArray(want)) << body;
  }
}

// The first for statement of a body's source.
struct LoopFixture {
  // Owns the tree that the loop node points into, so the node is valid as long as the fixture
  // lives.
  std::unique_ptr<goFile> file;
  TSNode loop{};
  explicit LoopFixture(std::string_view body) {
    // The text is parsed but not type-checked, so loops may use names such as n or xs that nothing
    // declares.
    file = testutil::ParseGo(std::string("package pkg\nfunc F() {\n") + std::string(body) + "\n}\n");
    loop = testutil::FirstOfKind(*file, "for_statement");
  }
};

TEST(GoBatchLoop, ConstBoundsAndCursor) {
  struct Case {
    const char* loop;
    bool bounded;
    const char* cursor;
  };
  // Bounds and cursor are separate answers. Comparing with n keeps the cursor i but is not
  // bounded, and neither are i == 10 or the reversed 10 > i. A post statement that steps j, or one
  // written i += 1, gives no cursor; with no post at all the cursor remains but the bound is lost.
  // Negative literals count as constants.
  const Case cases[] = {
      {"for i := 0; i < 10; i++ {}", true, "i"},
      {"for i := -1; i >= -5; i-- {}", true, "i"},
      {"for i := 0; i < n; i++ {}", false, "i"},
      {"for i := 0; i == 10; i++ {}", false, "i"},
      {"for i := 0; 10 > i; i++ {}", false, "i"},
      {"for i := 0; i < 10; j++ {}", false, ""},
      {"for i := 0; i < 10; i += 1 {}", false, ""},
      {"for i, j := 0, 0; i < 10; i++ {}", false, ""},
      {"for i := 0; i < 10; {}", false, "i"},
      {"for x < 10 {}", false, ""},
      {"for _, x := range xs {}", false, ""},
  };
  for (const Case& c : cases) {
    LoopFixture fx(c.loop);
    EXPECT_EQ(goForConstBounded(fx.loop, fx.file->src), c.bounded) << c.loop;
    EXPECT_EQ(forCursor(fx.loop, fx.file->src), c.cursor) << c.loop;
  }
}

TEST(GoBatchLoop, Recognition) {
  EXPECT_THAT(goBatchIterMethods(), ElementsAre("HasNext", "More", "Next", "Scan"));
  struct Case {
    const char* loop;
    bool found;
    StringList names;
    // True when each pass fetches a batch, false when an iterator method drives the loop or when
    // nothing was found.
    bool batch;
  };
  // A match needs a value obtained in the loop body and an inner loop over that same value.
  // Ranging over other instead of page fails, and so does ranging over err. Slicing items[off:]
  // with off += size matches, while a loop stepping i++ does not. A negated, parenthesized
  // iterator condition still counts as iterating.
  const Case cases[] = {
      {"for { page, err := c.List(ctx, tok); for _, it := range page.Items { h(it) } }", true, {"page"}, true},
      {"for rows.Next() { vals := rows.Values(); for _, v := range vals { h(v) } }", true, {"vals"}, false},
      {"for !(it.More()) { b := it.Page(); for b.HasNext() { } }", true, {"b"}, false},
      {"for off := 0; off < n; off += size { b := items[off:]; for _, x := range b { h(x) } }", true, {"b"}, true},
      {"for rows.Next() { var v T; rows.Scan(&v); save(v) }", false, {}, false},
      {"for { page := c.List(); for _, it := range other { h(it) } }", false, {}, false},
      {"for i := 0; i < n; i++ { b := f(); for _, x := range b { } }", false, {}, false},
      {"for { _, err := c.List(); for _, x := range err { } }", false, {}, false},
  };
  for (const Case& c : cases) {
    LoopFixture fx(c.loop);
    std::optional<goBatchFetch> got = goBatchLoop(fx.loop, testutil::CtxFor(*fx.file));
    // Stops the test on a mismatch, so the lines below do not read a result that is not there.
    ASSERT_EQ(got.has_value(), c.found) << c.loop;
    if (!got) continue;
    EXPECT_THAT(got->names, ElementsAreArray(c.names)) << c.loop;
    EXPECT_EQ(got->batch, c.batch) << c.loop;
    EXPECT_EQ(got->iterating, !c.batch) << c.loop;
  }
}

TEST(GoBatchLoop, ScopeTests) {
  LoopFixture shares("for j < i { }");
  loopScope outer;
  outer.cursor = "i";
  EXPECT_TRUE(goForSharesOuterCursor(shares.loop, {outer}, shares.file->src));
  // A scope without a cursor has an empty name, which must not match the loop.
  EXPECT_FALSE(goForSharesOuterCursor(shares.loop, {loopScope{}}, shares.file->src));
  LoopFixture withInit("for k := 0; k < i; k++ { }");
  // The loop starts its own k and merely compares it with i, so it is a loop in its own right and
  // not a continuation of the outer one.
  EXPECT_FALSE(goForSharesOuterCursor(withInit.loop, {outer}, withInit.file->src));

  LoopFixture drain("for batch[0].More() { }");
  loopScope fetching;
  fetching.vars = {"batch"};
  // The name alone is not enough: the enclosing scope must also be marked as fetching, which the
  // next two lines show.
  EXPECT_FALSE(drainsBatch(drain.loop, {fetching}, drain.file->src));
  fetching.fetches = true;
  EXPECT_TRUE(drainsBatch(drain.loop, {fetching}, drain.file->src));
  LoopFixture chained("for c.Fetch().Items.More() { }");
  loopScope c;
  c.vars = {"c"};
  c.fetches = true;
  // The condition reaches c through another call, so it loops over a new result and not over the
  // value held in c.
  EXPECT_FALSE(drainsBatch(chained.loop, {c}, chained.file->src));
}

TEST(GoBody, LoopHeadContains) {
  loopHead none = newLoopHead(TSNode{}, true, true);
  // Offset 0 is a valid position, so a loop without a head must not be mistaken for one whose head
  // starts there.
  EXPECT_FALSE(none.contains(0));
  // One-time spans work without a head and are half-open: 10 is inside, 20 is not.
  none.once = {{10, 20}};
  EXPECT_TRUE(none.contains(10));
  EXPECT_FALSE(none.contains(20));
  loopHead h;
  h.pos = 0;
  h.end = 5;
  EXPECT_TRUE(h.contains(0));
  EXPECT_FALSE(h.contains(5));
}

// The tests compare the text because null and [] are told apart there.
std::string FactJson(const facts::Fact& f) {
  std::string out;
  base::JsonWriter w(out);
  facts::WriteFact(w, f);
  return out;
}

TEST(GoBody, MetricProps) {
  BodyFixture fx("package pkg\nfunc F() { for i := 0; i < 10; i++ { f() } }\nfunc f() {}\n");
  facts::Fact f;
  f.kind = "symbol";
  f.name = "pkg.F";
  writeBodyMetricProps(f, fx.Analyze());
  // One loop plus one. The loop has a constant bound, so the scaling depth below is 0, yet that
  // prop is still written because there is a loop at all.
  EXPECT_EQ(*f.Prop("cyclomatic")->as_int(), 2);
  EXPECT_EQ(*f.Prop("loop_depth")->as_int(), 1);
  EXPECT_EQ(*f.Prop("scaling_loop_depth")->as_int(), 0);
  EXPECT_EQ(*f.Prop("loop_count")->as_int(), 1);
  EXPECT_EQ(f.Prop("loops_over_param"), nullptr);
  EXPECT_EQ(f.Prop("client_path_calls"), nullptr);
  const std::string json = FactJson(f);
  EXPECT_THAT(json, ::testing::HasSubstr("\"calls_in_loop\":[\"pkg.f\"]"));
  // The empty name lists are written as null, but the empty depth list as []; both forms are fixed
  // here.
  EXPECT_THAT(json, ::testing::HasSubstr("\"calls_in_scaling_loop\":null"));
  EXPECT_THAT(json, ::testing::HasSubstr("\"calls_in_scaling_loop_depth\":[]"));
  EXPECT_THAT(json, ::testing::HasSubstr("\"calls_on_loop_element\":null"));

  // Filled by hand to reach combinations that one small source would not give, such as calls in
  // loops with a loop depth of 0.
  bodyMetrics m;
  m.calls = {"a", "b"};
  m.callsPerCall = {"a", "b"};
  m.callsInLoop = {"a", "b"};
  // The reverse of the order in callsInLoop, so the depths can be seen to follow this list and not
  // the other.
  m.callsInScalingLoop = {"b", "a"};
  m.scalingCallDepth.emplace();
  (*m.scalingCallDepth)["a"] = 2;
  m.loopsOverParam = true;
  m.recursiveSelf = true;
  facts::Fact g;
  writeBodyMetricProps(g, m);
  writeCallsOnce(g, m);
  EXPECT_EQ(g.Prop("loop_depth"), nullptr);
  // Both targets are also per-call, so nothing is left to report and the prop is not written at
  // all.
  EXPECT_EQ(g.Prop("calls_once"), nullptr);
  EXPECT_TRUE(g.PropBool("loops_over_param"));
  EXPECT_TRUE(g.PropBool("recursive_self"));
  const base::ValueList& depths = *g.Prop("calls_in_scaling_loop_depth")->as_list();
  // The size is asserted first because the next two lines index into the list; b has no recorded
  // depth and reads 0, a reads 2.
  ASSERT_EQ(depths.size(), 2u);
  EXPECT_EQ(*depths[0].as_int(), 0);
  EXPECT_EQ(*depths[1].as_int(), 2);
}

}  // namespace
}  // namespace tarvo::goextractor
