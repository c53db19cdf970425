// The body walk through the per-file extraction: loop metrics and the
// calls they hold, stream pseudo-loops, lambdas, the common names left out
// of loop lists, own-method calls, self-recursion, decisions and
// instantiations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testutil::Int;
using testutil::Ints;
using testutil::Strings;
using testutil::Targets;

// The members wrapped into class C of package com.acme in src/A.java.
javaFileFacts bodyExtract(std::string_view members, std::string_view imports = "") {
  std::string src = "package com.acme;\n";
  src += imports;
  src += "\nclass C {\n";
  src += members;
  src += "\n}\n";
  return testutil::FileFacts(src, "src/A.java");
}

const facts::Fact& bodySymbol(const javaFileFacts& r, std::string_view name) {
  return facts::testing::ExpectFact(r.facts, "symbol", name);
}

// The typed calls recorded for the symbol, as "written|typ|method".
std::vector<std::string> bodyTyped(const javaFileFacts& r, std::string_view name) {
  std::vector<std::string> out;
  for (const typedCallsOf& t : r.typed) {
    if (r.facts[t.fact].name != name) continue;
    for (const typedCall& c : t.calls) out.push_back(c.written + "|" + c.typ + "|" + c.method);
  }
  return out;
}

struct bodyLoopCase {
  const char* body;
  int64_t cyclomatic;
  int64_t loopCount;
  int64_t loopDepth;
  int64_t scalingDepth;
  std::vector<std::string> inLoop;
  std::vector<std::string> inScaling;
  std::vector<int64_t> depths;
};

TEST(JavaBody, LoopMetricsOfEachLoopShape) {
  const bodyLoopCase cases[] = {
      // A constant-bounded loop lists its calls in loops only.
      {"for (int i = 0; i < 10; i++) { repo.save(x); }", 2, 1, 1, 0, {"repo.save"}, {}, {}},
      {"for (Order o : orders) { repo.save(o); }", 2, 1, 1, 1, {"repo.save"}, {"repo.save"}, {1}},
      // A loop over a part of the outer element repeats without scaling.
      {"for (Order o : orders) { for (Item i : o.getItems()) { repo.save(i); } }", 3, 2, 2, 1,
       {"o.getItems", "repo.save"}, {"o.getItems", "repo.save"}, {1, 1}},
      {"for (Order o : orders) { for (Item i : items) { repo.save(i); } }", 3, 2, 2, 2, {"repo.save"},
       {"repo.save"}, {2}},
      // Endless loops repeat: in a scaling list, at depth 0.
      {"while (true) { queue.take(); }", 2, 1, 1, 0, {"queue.take"}, {"queue.take"}, {0}},
      {"for (;;) { queue.take(); }", 2, 1, 1, 0, {"queue.take"}, {"queue.take"}, {0}},
      {"do { svc.poll(); } while (running);", 2, 1, 1, 1, {"svc.poll"}, {"svc.poll"}, {1}},
      {"while (a && b) { svc.poll(); }", 3, 1, 1, 1, {"svc.poll"}, {"svc.poll"}, {1}},
      {"for (int i = 0; i < n; i++) { a.b(); }", 2, 1, 1, 1, {"a.b"}, {"a.b"}, {1}},
      {"for (int i = 0; i < MAX_RETRIES; i++) { for (Order o : orders) { a.b(); } }", 3, 2, 2, 1, {"a.b"},
       {"a.b"}, {1}},
      {"for (String s : List.of(p, q)) { for (int i = 0; i < 3; i++) { a.b(); } }", 3, 2, 2, 0, {"a.b"}, {}, {}},
      // The iterable and the initialiser are outside the loop, the
      // condition and the update inside it.
      {"for (Order o : repo.findAll()) { a.b(o); }", 2, 1, 1, 1, {"a.b"}, {"a.b"}, {1}},
      {"for (int i = start.first(); i < svc.count(); i = step.next(i)) { }", 2, 1, 1, 1,
       {"svc.count", "step.next"}, {"svc.count", "step.next"}, {1, 1}},
      // A call keeps the deepest scaling depth it was seen at.
      {"for (Order o : orders) { a.b(); for (Item i : items) { a.b(); } }", 3, 2, 2, 2, {"a.b"}, {"a.b"}, {2}},
      // Stream operations with a lambda are pseudo-loops; the receiver
      // chain stays outside.
      {"orders.stream().map(o -> pricing.price(o)).collect(Collectors.toList());", 2, 1, 1, 1,
       {"pricing.price"}, {"pricing.price"}, {1}},
      {"orders.stream().filter(o -> a.ok(o)).map(o -> b.price(o)).collect(toList());", 3, 2, 1, 1,
       {"a.ok", "b.price"}, {"a.ok", "b.price"}, {1, 1}},
      {"List.of(p, q).forEach(x -> log.info(x));", 2, 1, 1, 0, {"log.info"}, {}, {}},
      {"for (Order o : orders) { o.getLines().forEach(l -> tax.apply(l)); }", 3, 2, 2, 1,
       {"o.getLines", "tax.apply"}, {"o.getLines", "tax.apply"}, {1, 1}},
      {"for (Order o : orders) { lines.forEach(l -> tax.apply(l)); }", 3, 2, 2, 2, {"tax.apply"}, {"tax.apply"},
       {2}},
      // The lambda's single parameter is the element; a parenthesised one
      // is not.
      {"orders.forEach(o -> o.getLines().forEach(l -> tax.apply(l)));", 3, 2, 2, 1, {"o.getLines", "tax.apply"},
       {"o.getLines", "tax.apply"}, {1, 1}},
      {"orders.forEach((o) -> o.getLines().forEach(l -> tax.apply(l)));", 3, 2, 2, 2, {"o.getLines", "tax.apply"},
       {"o.getLines", "tax.apply"}, {1, 2}},
      // Other arguments of a stream call stay outside its pseudo-loop.
      {"items.reduce(seed.make(), (x, y) -> acc.add2(x, y));", 2, 1, 1, 1, {"acc.add2"}, {"acc.add2"}, {1}},
      // An alias of an element is an element.
      {"for (Order o : orders) { Customer c = o.getCustomer(); for (Address d : c.getAddresses()) { geo.locate(d); } }",
       3, 2, 2, 1, {"o.getCustomer", "c.getAddresses", "geo.locate"}, {"o.getCustomer", "c.getAddresses", "geo.locate"},
       {1, 1, 1}},
      // A plain lambda may run later: its calls are outside every loop
      // around it, and its own loops start at depth one.
      {"for (Order o : orders) { executor.submit(() -> svc.load()); }", 2, 1, 1, 1, {"executor.submit"},
       {"executor.submit"}, {1}},
      {"for (Order o : orders) { run(() -> { for (Item i : items) svc.load(i); }); }", 3, 2, 1, 1, {"svc.load"},
       {"svc.load"}, {1}},
      // Optional's map, flatMap and filter run their lambda once at most:
      // a declared Optional, an Optional.of chain and an own method
      // returning one are no loop; a stream's filter after them still is.
      {"Optional<Order> found = repo.find(n); found.map(o -> pricing.price(o));", 1, -1, -1, -1, {}, {}, {}},
      {"Optional.ofNullable(orders).filter(o -> a.ok(o)).map(o -> b.price(o)).orElse(null);", 1, -1, -1, -1, {},
       {}, {}},
      {"pick().flatMap(o -> b.price(o));", 1, -1, -1, -1, {}, {}, {}},
      {"pick().stream().filter(o -> a.ok(o)).count();", 2, 1, 1, 1, {"a.ok"}, {"a.ok"}, {1}},
      // Method references make no pseudo-loop.
      {"orders.forEach(this::handle);", 1, -1, -1, -1, {}, {}, {}},
      // Common names are never listed, nor inherited bare calls; own
      // methods are, by their symbol name.
      {"for (Order o : orders) { list.size(); map.get(k); o.toString(); save(o); }", 2, 1, 1, 1, {}, {}, {}},
      // An index loop binds no element.
      {"for (int i = 0; i < n; i++) { for (Line l : orders.get(i).lines()) { tax.apply(l); } }", 3, 2, 2, 2,
       {"orders.get(i).lines", "tax.apply"}, {"orders.get(i).lines", "tax.apply"}, {1, 2}},
      {"for (Order o : orders) { audit(); this.audit(); }", 2, 1, 1, 1, {"src.C.audit"}, {"src.C.audit"}, {1}},
      // A page loop: its fetch is a call in a loop but not in a scaling
      // loop, the iteration of each page repeats without scaling.
      {"while (true) { Page page = repo.findPage(n, 100); if (page.isEmpty()) break;"
       " for (Order o : page) { handler.handle(o); } n += 100; }",
       4, 2, 2, 0, {"repo.findPage", "handler.handle"}, {"handler.handle"}, {0}},
      {"for (Account a : accounts) { while (true) { Page page = repo.findPage(a, n); if (page.isEmpty()) break;"
       " for (Order o : page) { handler.handle(o); } } }",
       5, 3, 3, 1, {"repo.findPage", "handler.handle"}, {"handler.handle"}, {1}},
  };
  for (const bodyLoopCase& c : cases) {
    const javaFileFacts r = bodyExtract("void audit() {}\nOptional<Order> pick() { return null; }\n"
                                        "void m(List<Order> orders, int n) {\n" +
                                        std::string(c.body) + "\n}");
    const facts::Fact& m = bodySymbol(r, "src.C.m");
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Int(m, "cyclomatic"), c.cyclomatic);
    EXPECT_EQ(Int(m, "loop_count"), c.loopCount);
    EXPECT_EQ(Int(m, "loop_depth"), c.loopDepth);
    EXPECT_EQ(Int(m, "scaling_loop_depth"), c.scalingDepth);
    if (c.inLoop.empty()) {
      EXPECT_EQ(m.Prop("calls_in_loop"), nullptr);
      EXPECT_EQ(m.Prop("calls_in_scaling_loop"), nullptr);
      EXPECT_EQ(m.Prop("calls_in_scaling_loop_depth"), nullptr);
      continue;
    }
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAreArray(c.inLoop));
    // Present, and empty when no call scales.
    ASSERT_NE(m.Prop("calls_in_scaling_loop"), nullptr);
    ASSERT_NE(m.Prop("calls_in_scaling_loop_depth"), nullptr);
    EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAreArray(c.inScaling));
    EXPECT_THAT(Ints(m, "calls_in_scaling_loop_depth"), ElementsAreArray(c.depths));
  }
}

TEST(JavaBody, CommonNamesInLoopsStayTypedCalls) {
  const javaFileFacts r = bodyExtract("void m(List<Order> list, Audit audit) {\n"
                                      "  for (Order o : list) { list.size(); audit.record(o); }\n}",
                                      "import java.util.List;\n");
  const facts::Fact& m = bodySymbol(r, "src.C.m");
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("audit.record"));
  EXPECT_THAT(bodyTyped(r, "src.C.m"), ElementsAre("list.size|java.util.List|size", "audit.record|com.acme.Audit|record"));
}

TEST(JavaBody, MethodWithoutLoopsHasNoLoopProps) {
  const javaFileFacts r = bodyExtract("void m() { a.b(); }\nC() { a.c(); }");
  for (const char* name : {"src.C.m", "src.C.C"}) {
    const facts::Fact& m = bodySymbol(r, name);
    EXPECT_EQ(Int(m, "cyclomatic"), 1) << name;
    for (const char* key : {"loop_depth", "scaling_loop_depth", "loop_count", "calls_in_loop", "calls_in_scaling_loop",
                            "calls_in_scaling_loop_depth", "recursive_self"}) {
      EXPECT_EQ(m.Prop(key), nullptr) << name << " " << key;
    }
  }
}

TEST(JavaBody, DecisionsGiveCyclomatic) {
  const struct {
    const char* body;
    int64_t cyclomatic;
  } cases[] = {
      {"", 1},
      {"switch (v) { case 1: a(); break; case 2: b(); break; case 3: break; default: c(); }", 5},
      {"int z = switch (v) { case 1 -> 10; case 2, 3 -> 20; default -> 0; };", 4},
      {"boolean x = a && b || c;", 3},
      {"boolean x = a & b | c;", 1},
      {"if (a) { } else if (b) { }", 3},
      {"if (a) { } else { }", 2},
      {"int y = a ? 1 : b ? 2 : 3;", 3},
      {"try { a(); } catch (IOException e) { } catch (RuntimeException e) { } finally { }", 3},
      // Lambdas and anonymous class bodies count for the enclosing method.
      {"Runnable r = () -> { if (a) b(); };", 2},
      {"Runnable r = new Runnable() { public void run() { if (a) b(); } };", 2},
  };
  for (const auto& c : cases) {
    const javaFileFacts r = bodyExtract("void m() {\n" + std::string(c.body) + "\n}");
    EXPECT_EQ(Int(bodySymbol(r, "src.C.m"), "cyclomatic"), c.cyclomatic) << c.body;
  }
}

TEST(JavaBody, SelfRecursionNeedsMatchingArityAndNoSuperCall) {
  const struct {
    const char* members;
    bool recursive;
  } cases[] = {
      {"int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }", true},
      {"int fact(int n) { return this.fact(n - 1); }", true},
      {"int fact() { return fact(); }", true},
      {"int fact(int n) { return fact(n, 1); }", false},
      {"int fact(int n) { return other.fact(n - 1); }", false},
      {"int fact(int n) { super.fact(n); return fact(n - 1); }", false},
      {"int fact(int n) { return fact(n - 1) + super.fact(n); }", false},
      // A super call of another name does not cancel it.
      {"int fact(int n) { super.init(); return fact(n - 1); }", true},
  };
  for (const auto& c : cases) {
    const javaFileFacts r = bodyExtract(c.members);
    const facts::Fact& f = bodySymbol(r, "src.C.fact");
    EXPECT_EQ(f.Prop("recursive_self") != nullptr, c.recursive) << c.members;
    if (c.recursive) {
      EXPECT_EQ(*f.Prop("recursive_self"), base::Value(true)) << c.members;
    }
  }
  // The fact example: cyclomatic 2 from the ternary.
  const javaFileFacts r = bodyExtract("int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }");
  EXPECT_EQ(Int(bodySymbol(r, "src.C.fact"), "cyclomatic"), 2);
  EXPECT_THAT(Targets(bodySymbol(r, "src.C.fact"), "calls"), ElementsAre("src.C.fact"));
}

TEST(JavaBody, OwnMethodCallsAreRelationsOtherCallsTypedCalls) {
  const javaFileFacts r = bodyExtract(
      "void audit() {}\n"
      "void m() { audit(); this.audit(); save(x); this.flush(); }\n"
      "class Inner { void run() { audit(); } }\n");
  const facts::Fact& m = bodySymbol(r, "src.C.m");
  // One relation per call, bare or on this.
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.C.audit", "src.C.audit"));
  EXPECT_THAT(bodyTyped(r, "src.C.m"), ElementsAre("save|com.acme.C|save", "flush|com.acme.C|flush"));
  // The innermost class's methods alone are its own.
  EXPECT_THAT(Targets(bodySymbol(r, "src.C.Inner.run"), "calls"), IsEmpty());
  EXPECT_THAT(bodyTyped(r, "src.C.Inner.run"), ElementsAre("audit|com.acme.C.Inner|audit"));

  // Without a package the class path alone is the type.
  const javaFileFacts bare = testutil::FileFacts("class D { void m() { save(x); } }", "Top.java");
  EXPECT_THAT(bodyTyped(bare, "..D.m"), ElementsAre("save|D|save"));
}

TEST(JavaBody, CallsOutsideMethodsGoToTheClassWithoutMetrics) {
  const javaFileFacts r = bodyExtract(
      "int helper() { return 1; }\n"
      "Repo repo;\n"
      "int x = helper() + repo.count();\n"
      "{ for (Order o : orders) { helper(); } }\n"
      "Runnable r = () -> helper();\n");
  const facts::Fact& cls = bodySymbol(r, "src.C");
  EXPECT_THAT(Targets(cls, "calls"), ElementsAre("src.C.helper", "src.C.helper", "src.C.helper"));
  for (const char* key : {"cyclomatic", "loop_count", "calls_in_loop"}) EXPECT_EQ(cls.Prop(key), nullptr) << key;
  // Typed calls are recorded inside methods and constructors only.
  EXPECT_THAT(r.typed, IsEmpty());
}

TEST(JavaBody, InstantiationsGoToTheOwner) {
  const javaFileFacts r = bodyExtract(
      "Foo field = new Foo();\n"
      "void m() { new Bar(); new ArrayList<Foo>(); new com.other.Baz(); new Runnable() { public void run() {} };"
      " new String(\"s\"); int[] xs = new int[3]; }\n",
      "import java.util.ArrayList;\n");
  EXPECT_THAT(Targets(bodySymbol(r, "src.C"), "instantiates"), ElementsAre("com.acme.Foo"));
  EXPECT_THAT(Targets(bodySymbol(r, "src.C.m"), "instantiates"),
              ElementsAre("com.acme.Bar", "java.util.ArrayList", "com.other.Baz"));
}

TEST(JavaBody, LocalClassesAreDeclaredAndWalkedOnTheirOwn) {
  const javaFileFacts r = bodyExtract(
      "void m() { class Local { void run() { for (Order o : orders) { svc.go(o); } } } }\n");
  const facts::Fact& m = bodySymbol(r, "src.C.m");
  EXPECT_EQ(Int(m, "cyclomatic"), 1);
  EXPECT_EQ(m.Prop("loop_count"), nullptr);
  const facts::Fact& run = bodySymbol(r, "src.C.Local.run");
  EXPECT_EQ(Int(run, "loop_count"), 1);
  EXPECT_THAT(Strings(run, "calls_in_loop"), ElementsAre("svc.go"));
}

TEST(JavaBody, MetricsOfAMethodAroundANestedOneStayApart) {
  // A local class's method has metrics of its own, and m's loop counters
  // resume after it.
  const javaFileFacts r = bodyExtract(
      "void m() {\n"
      "  for (Order o : orders) {\n"
      "    class Local { void run() { while (true) { q.take(); } } }\n"
      "    svc.after(o);\n"
      "  }\n"
      "}\n");
  const facts::Fact& m = bodySymbol(r, "src.C.m");
  EXPECT_EQ(Int(m, "loop_count"), 1);
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("svc.after"));
  EXPECT_THAT(Ints(m, "calls_in_scaling_loop_depth"), ElementsAre(1));
  const facts::Fact& run = bodySymbol(r, "src.C.Local.run");
  EXPECT_THAT(Strings(run, "calls_in_loop"), ElementsAre("q.take"));
  EXPECT_THAT(Ints(run, "calls_in_scaling_loop_depth"), ElementsAre(0));
}

}  // namespace
}  // namespace tarvo::javaextractor
