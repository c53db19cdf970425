/*
 * Checks the body walk on short TypeScript snippets, comparing the metric props as exact JSON and
 * the relation targets as an ordered list. Most tests go through Walk, which parses the text,
 * finds one function-like node, builds the call context from a FileMaps, runs the walk and writes
 * the metrics onto a blank fact. The directory is "src", so a bare call with no import binding is
 * expected as src.name. Further tests cover truncated source, very deep nesting, parallel walks
 * and the search for parameter lists.
 */
#include "internal/extractors/tsextractor/body.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using testing::ParsedTS;
using testing::ParseTS;

// The first node of the kind in pre-order, or a null node.
TSNode FindKind(const ParsedTS& p, std::string_view kind) {
  // Children go onto the stack last to first, so the leftmost is popped first and the order is
  // pre-order. The node returned points into p's tree, so p must outlive it.
  std::vector<TSNode> stack{p.root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (p.kinds->Of(n) == kind) return n;
    for (uint32_t i = ts_node_child_count(n); i > 0; --i) stack.push_back(ts_node_child(n, i - 1));
  }
  return TSNode{};
}

// The expected strings must match character for character, with the keys in alphabetical order. A
// newly added prop has to be put at its sorted place in them.
std::string PropsJSON(const facts::Fact& fact) {
  std::string out;
  base::JsonWriter w(out);
  w.value(fact.CloneProps());
  return out;
}

// What is left of a walk once its parse tree is gone: strings and shared metrics, none of which
// refer to a tree node.
struct Walked {
  std::vector<std::string> calls;
  std::string props;
  std::shared_ptr<tsBodyMetrics> metrics;
};

// The file-level maps a test may fill in. field_types is optional because the context tells a null
// pointer, meaning no enclosing class, from a map without entries.
struct FileMaps {
  NameMap imports;
  NameMap member_roots;
  NameMap return_types;
  NameSet io_imports;
  std::optional<NameMap> field_types;
};

// Walks the first node of the kind as the symbol dir "src", with the class
// name when walking a method.
Walked Walk(std::string_view src, std::string_view kind = "function_declaration", std::string_view class_name = "",
            const FileMaps& setup = {}, bool tsx = false) {
  // The tree and the source belong to p, which has to stay alive until the walk below has
  // returned.
  ParsedTS p = ParseTS(src, tsx);
  TSNode node = FindKind(p, kind);
  EXPECT_FALSE(ts_node_is_null(node)) << "no " << kind << " in " << src;
  tsCallContext ctx;
  // The context stores plain pointers into setup. That holds even for the default argument, a
  // temporary that lives until the full expression calling Walk ends.
  ctx.imports = &setup.imports;
  ctx.member_roots = &setup.member_roots;
  ctx.return_types = &setup.return_types;
  ctx.io_imports = &setup.io_imports;
  ctx.field_types = setup.field_types ? &*setup.field_types : nullptr;
  // The self name stays src.f whichever node is walked. The recursion case depends on it: its call
  // f(n - 1) resolves to src.f and so matches the symbol itself.
  ctx.self_name = "src.f";
  ctx.self_short = "f";
  CallsAndMetrics out = collectCallsWithMetrics(*p.kinds, node, p.source, "src", class_name, ctx);
  Walked w;
  for (const facts::Relation& r : out.relations) {
    // The walk can make relations of other kinds too; a snippet that does so fails here and needs
    // its own test code.
    EXPECT_EQ(r.kind, "calls");
    w.calls.push_back(r.target.str());
  }
  // A fresh fact has no props, so the JSON below holds what applyTSMetrics wrote and nothing else.
  facts::Fact fact;
  applyTSMetrics(fact, out.metrics.get());
  w.props = PropsJSON(fact);
  w.metrics = out.metrics;
  return w;
}

struct MetricsCase {
  const char* name;
  const char* src;
  const char* props;
};

// Complexity starts at 1 and gains one per decision. The if chain has if, && and the second if, so
// 1 + 3 = 4; three cases give 4 as well, since default adds nothing; catch adds one and finally
// none. Each loop or iteration callback also adds one, which is why a lone loop reports 2.
TEST(BodyMetrics, PropsOfTypicalBodies) {
  // Read loop_depth against scaling_loop_depth. A loop to the constant 10 gives 1 and 0 and leaves
  // the scaling lists empty. Lines nested in orders give 2 and 1, because the inner loop runs over
  // a part of the outer element. An endless loop lists its call as scaling, yet at depth 0.
  const MetricsCase cases[] = {
      {"empty function", "function f() {}", R"({"cyclomatic":1})"},
      {"if chain with boolean operator", "function f(a,b,c) { if (a && b) { } else if (c) { } }",
       R"({"cyclomatic":4})"},
      {"ternary and nullish", "function f(a,b,x,y) { const v = a ? b : 1; return x ?? y }", R"({"cyclomatic":3})"},
      {"switch cases without default", "function f(x) { switch (x) { case 1: case 2: case 3: break; default: } }",
       R"({"cyclomatic":4})"},
      {"try catch finally", "function f() { try { } catch { } finally { } }", R"({"cyclomatic":2})"},
      {"loop over a parameter",
       "function f(users) { for (const u of users) save(u) }",
       R"({"calls_in_loop":["src.save"],"calls_in_scaling_loop":["src.save"],"calls_in_scaling_loop_depth":[1],)"
       R"("calls_on_loop_element":["src.save"],"calls_on_loop_element_arg":[0],"cyclomatic":2,"loop_count":1,)"
       R"("loop_depth":1,"loops_over_param":true,"loops_over_param_index":[0],"scaling_loop_depth":1})"},
      {"constant counted loop", "function f() { for (let i = 0; i < 10; i++) save(i) }",
       R"({"calls_in_loop":["src.save"],"calls_in_scaling_loop":[],"calls_in_scaling_loop_depth":[],)"
       R"("cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":0})"},
      {"endless loop counts as scaling at depth 0", "function f() { while (true) { poll() } }",
       R"({"calls_in_loop":["src.poll"],"calls_in_scaling_loop":["src.poll"],"calls_in_scaling_loop_depth":[0],)"
       R"("cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":0})"},
      {"inner loop over the outer element's lines",
       "function f(orders) { for (const o of orders) { for (const l of o.lines) price(l) } }",
       R"({"calls_in_loop":["src.price"],"calls_in_scaling_loop":["src.price"],"calls_in_scaling_loop_depth":[1],)"
       R"("calls_on_loop_element":["src.price"],"calls_on_loop_element_arg":[0],"cyclomatic":3,"loop_count":2,)"
       R"("loop_depth":2,"loops_over_param":true,"loops_over_param_index":[0],"scaling_loop_depth":1})"},
      {"callback over a constant array", "function f() { [1, 2, 3].map(x => g(x)) }",
       R"({"calls_in_loop":["src.g"],"calls_in_scaling_loop":[],"calls_in_scaling_loop_depth":[],)"
       R"("cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":0})"},
      {"builtin unresolved call is not recorded", "function f(xs, list) { for (const x of xs) list.push(x) }",
       R"({"cyclomatic":2,"loop_count":1,"loop_depth":1,"loops_over_param":true,"loops_over_param_index":[0],)"
       R"("scaling_loop_depth":1})"},
      {"unknown receiver recorded by its written name", "function f(xs) { for (const x of xs) logger.info(x) }",
       R"({"calls_in_loop":["logger.info"],"calls_in_scaling_loop":["logger.info"],)"
       R"("calls_in_scaling_loop_depth":[1],"cyclomatic":2,"loop_count":1,"loop_depth":1,"loops_over_param":true,)"
       R"("loops_over_param_index":[0],"scaling_loop_depth":1})"},
      {"recursion", "function f(n) { return n ? n * f(n - 1) : 1 }", R"({"cyclomatic":2,"recursive_self":true})"},
      {"fetch in a nested arrow sets io_direct", "function f(u) { const g = () => fetch(u); return g }",
       R"({"cyclomatic":1,"io_direct":true})"},
      {"field writes", "function f(x) { this.count += 1; this.items.push(x); this.cache.items = x; obj.y = 1 }",
       R"({"cyclomatic":1,"fields_written":["cache","count"]})"},
      {"head of a loop is walked outside it", "function f() { for (const x of load()) { } }",
       R"({"cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"loop inside a nested function starts at depth 1 again",
       "function f(xs) { for (const x of xs) { const g = (ys) => { for (const y of ys) h(y) } } }",
       R"({"calls_in_loop":["src.h"],"calls_in_scaling_loop":["src.h"],"calls_in_scaling_loop_depth":[1],)"
       R"("calls_on_loop_element":["src.h"],"calls_on_loop_element_arg":[0],"cyclomatic":3,"loop_count":2,)"
       R"("loop_depth":1,"loops_over_param":true,"loops_over_param_index":[0],"scaling_loop_depth":1})"},
      {"a variable taken from a parameter stands for it",
       "function f(a, opts) { const rows = opts.rows; for (const r of rows) { } }",
       R"({"cyclomatic":2,"loop_count":1,"loop_depth":1,"loops_over_param":true,"loops_over_param_index":[1],)"
       R"("scaling_loop_depth":1})"},
  };
  // Field ids differ between the grammars: both must give the same answers.
  for (bool tsx : {false, true}) {
    for (const MetricsCase& c : cases) {
      EXPECT_EQ(Walk(c.src, "function_declaration", "", {}, tsx).props, c.props) << c.name << (tsx ? " (tsx)" : "");
    }
  }
}

// The forEach callback counts as a loop over items, parameter 0, and its parameter i is the loop
// element. With the class name given, this.process becomes src.C.process, and i sits in argument
// position 0.
TEST(BodyMetrics, CallbackInClassMemberRelatesAndRecordsElementCall) {
  Walked w = Walk("class C { run(items) { items.forEach(i => this.process(i)) } }", "method_definition", "C");
  EXPECT_THAT(w.calls, ::testing::ElementsAre("src.C.process"));
  EXPECT_EQ(w.props,
            R"({"calls_in_loop":["src.C.process"],"calls_in_scaling_loop":["src.C.process"],)"
            R"("calls_in_scaling_loop_depth":[1],"calls_on_loop_element":["src.C.process"],)"
            R"("calls_on_loop_element_arg":[0],"cyclomatic":2,"loop_count":1,"loop_depth":1,"loops_over_param":true,)"
            R"("loops_over_param_index":[0],"scaling_loop_depth":1})");
}

// Inside a class a mere mention of a field of this makes a relation, so count and items both
// appear although neither is called. fields_written has count alone, since push changes items
// without an assignment. Without a class name there is no target to build, and the relations stay
// empty.
TEST(BodyMetrics, ThisMembersRelateInsideClassesOnly) {
  const char* src = "class C { m(x) { this.count += 1; this.items.push(x) } }";
  Walked in_class = Walk(src, "method_definition", "C");
  EXPECT_THAT(in_class.calls, ::testing::ElementsAre("src.C.count", "src.C.items"));
  EXPECT_EQ(in_class.props, R"({"cyclomatic":1,"fields_written":["count"]})");
  Walked plain = Walk(src, "method_definition", "");
  EXPECT_TRUE(plain.calls.empty());
}

// The loop limit is this.items.length, so the size of the receiver drives the loop. The receiver
// is reported as position -1, as it has no place in the parameter list.
TEST(BodyMetrics, LoopBoundByThisFieldMarksReceiver) {
  Walked w = Walk("class C { m() { for (let i = 0; i < this.items.length; i++) { } } }", "method_definition", "C");
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("loops_over_param":true,"loops_over_param_index":[-1])"));
}

// Four calls give two relations; the repeats neither add entries nor change the order.
TEST(BodyMetrics, CallsRelateOnceInFirstSeenOrder) {
  Walked w = Walk("function f() { b(); a(); b(); a() }");
  EXPECT_THAT(w.calls, ::testing::ElementsAre("src.b", "src.a"));
}

// A bound name takes the binding's target as it stands, while an unbound one falls back to the
// directory of the file.
TEST(BodyMetrics, ImportedCallsResolveThroughBindings) {
  FileMaps setup;
  setup.imports = {{"helper", "lib.helper"}};
  Walked w = Walk("function f() { helper(); other() }", "function_declaration", "", setup);
  EXPECT_THAT(w.calls, ::testing::ElementsAre("lib.helper", "src.other"));
}

// The source calls post once and get twice, but io_calls lists get before post and each once: this
// prop comes out sorted, unlike calls_on_loop_element, which keeps first-seen order.
TEST(BodyMetrics, AngularHttpCallsAreDirectIOOncePerTarget) {
  FileMaps setup;
  // The field type is what turns this.http.get into a HttpClient target. The import binding is
  // already resolved in this map, as classFieldTypes would leave it.
  setup.field_types = NameMap{{"http", "@angular/common/http.HttpClient"}};
  Walked w = Walk("class S { m(u) { this.http.post(u); this.http.get(u); this.http.get(u) } }", "method_definition",
                  "S", setup);
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("io_calls":["@angular/common/http.HttpClient.get",)"
                                            R"("@angular/common/http.HttpClient.post"])"));
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("io_direct":true)"));
}

// Direct I/O is found by several routes: a call on an I/O import, a constructor such as WebSocket,
// and fetch merely handed to another function.
TEST(BodyMetrics, IOImportsAndConstructorsSetIODirect) {
  FileMaps setup;
  setup.io_imports = {"api"};
  EXPECT_THAT(Walk("function f(u) { api.get(u) }", "function_declaration", "", setup).props,
              ::testing::HasSubstr("io_direct"));
  EXPECT_THAT(Walk("function f(u) { new WebSocket(u) }").props, ::testing::HasSubstr("io_direct"));
  // A constructor reached through a member expression does not count; the name has to stand alone.
  EXPECT_THAT(Walk("function f(u) { new window.WebSocket(u) }").props,
              ::testing::Not(::testing::HasSubstr("io_direct")));
  EXPECT_THAT(Walk("function f(u) { retry(fetch, 3) }").props, ::testing::HasSubstr("io_direct"));
  // An import that binds the name fetch hides the global one, so passing it on is no longer direct
  // I/O.
  FileMaps own_fetch;
  own_fetch.imports = {{"fetch", "lib.fetch"}};
  EXPECT_THAT(Walk("function f(u) { retry(fetch, 3) }", "function_declaration", "", own_fetch).props,
              ::testing::Not(::testing::HasSubstr("io_direct")));
}

// svc is found in member_roots, which gives src.svc.save and src.svc.check. Both calls take an
// element as first argument, hence 0 and 0; the i of the inner callback counts as an element just
// as x does.
TEST(BodyMetrics, ElementPassedAsReceiverIsPositionMinusOne) {
  FileMaps setup;
  setup.member_roots = {{"svc", "src.svc"}};
  Walked w = Walk("function f(xs) { for (const x of xs) { svc.save(x); x.items.forEach(i => svc.check(i)) } }",
                  "function_declaration", "", setup);
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("calls_on_loop_element":["src.svc.save","src.svc.check"])"));
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("calls_on_loop_element_arg":[0,0])"));
  // The callback over the element's items adds no unbounded depth.
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("scaling_loop_depth":1)"));
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("loop_depth":2)"));
}

// A comment is a child node of the argument list. If it were counted, x would be at position 2
// instead of 1.
TEST(BodyMetrics, CommentsDoNotShiftArgumentPositions) {
  Walked w = Walk("function f(xs) { for (const x of xs) put(/* key */ k, x) }");
  EXPECT_THAT(w.props, ::testing::HasSubstr(R"("calls_on_loop_element_arg":[1])"));
}

// Eight walks run at once, half of them with the tsx grammar, and all must match a walk done
// beforehand on the main thread. This exercises the per-grammar tables that the threads share.
TEST(BodyMetrics, ConcurrentWalksOfBothGrammarsAgree) {
  const char* src = "function f(users) { for (const u of users) { if (u.ok && u.id) save(u) } }";
  const std::string want = Walk(src).props;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // Each thread writes its own element of a vector sized in advance, so no lock is needed. The
    // index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { got[i] = Walk(src, "function_declaration", "", {}, i % 2 == 1).props; });
  }
  // Reading got is allowed after the joins and not before.
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

TEST(BodyMetrics, BrokenSourceWalksWithoutCrashing) {
  // The text packs in constructs with their own handling: a parameter property, a destructuring
  // pattern with default and rest, a reduce callback, for-in and an endless loop.
  const std::string src =
      "class C { constructor(private readonly r: R) {} m(xs: X[]) { for (let i = 0; i < xs.length; i++) {"
      " const { a = 1, ...b } = xs[i]; this.r.save(a); xs.reduce((acc, x, j) => acc + f(x), 0) } } }\n"
      "function g(o) { while (true) { for (const k in o) { if (k && o[k]) { new WebSocket(k) } } } }";
  // Every cut leaves a tree with error nodes; walking it from the root and
  // from every function must neither crash nor read out of bounds.
  for (size_t cut = 1; cut <= src.size(); cut += 3) {
    // The cuts fall at 1, 4, 7 and so on, so tokens are split as well as statements.
    ParsedTS p = ParseTS(std::string_view(src).substr(0, cut));
    std::vector<TSNode> stack{p.root};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      std::string_view kind = p.kinds->Of(n);
      if (n.id == p.root.id || kind == "method_definition" || kind == "function_declaration" ||
          kind == "arrow_function") {
        // The context keeps its defaults, so its map pointers are null and the walk has to cope
        // without any bindings.
        tsCallContext ctx;
        CallsAndMetrics out = collectCallsWithMetrics(*p.kinds, n, p.source, "src", "C", ctx);
        facts::Fact fact;
        applyTSMetrics(fact, out.metrics.get());
        // Even a broken body gets a complexity, because the base value of 1 does not depend on
        // what was parsed.
        EXPECT_TRUE(fact.Prop("cyclomatic") != nullptr);
        // The answer is of no interest here; the call just has to survive error nodes.
        declaresParameters(*p.kinds, n);
      }
      for (uint32_t i = 0; i < ts_node_child_count(n); ++i) stack.push_back(ts_node_child(n, i));
    }
  }
}

// Null metrics leave out even cyclomatic, which an empty function does get.
TEST(BodyMetrics, NoMetricsWritesNothing) {
  facts::Fact fact;
  applyTSMetrics(fact, nullptr);
  EXPECT_EQ(fact.PropCount(), 0u);
}

// Three shapes of nesting that would use one C++ stack frame per level in a recursive walk:
// parentheses, an operator chain and loops.
TEST(BodyMetrics, DeeplyNestedInputDoesNotOverflow) {
  std::string parens = "function f(xs) { return " + std::string(10000, '(') + "g(x)" + std::string(10000, ')') + " }";
  Walked deep = Walk(parens);
  EXPECT_THAT(deep.calls, ::testing::ElementsAre("src.g"));

  // The chain groups to the left, so 20000 operators make 20000 binary expressions nested in each
  // other. Each adds one decision, and the chain has no other source of decisions.
  std::string chain = "function f(a) { return a";
  for (int i = 0; i < 20000; ++i) chain += " || a";
  chain += " }";
  Walked w = Walk(chain);
  EXPECT_EQ(w.metrics->decisions, 20000);

  // The loops all run over xs, yet each still adds a level to loop_depth.
  std::string blocks = "function f(xs) { ";
  for (int i = 0; i < 3000; ++i) blocks += "for (const x of xs) { ";
  blocks += "h(x)";
  for (int i = 0; i < 3000; ++i) blocks += " }";
  blocks += " }";
  Walked loops = Walk(blocks);
  EXPECT_EQ(loops.metrics->loop_depth, 3000);
}

// An empty want means that no parameter list is found, which is a different answer from "no".
struct ParamCase {
  const char* src;
  std::optional<std::string> want;
};

// A comment between the parentheses is enough for "yes". A bare x => x has no parenthesised list
// and so gives no answer. A list inside one wrapping call is still found, but not inside two.
TEST(DeclaresParameters, FindsParameterListsWhereDeclared) {
  const ParamCase cases[] = {
      {"function f(a) {}", "yes"},
      {"function f() {}", "no"},
      {"function f(/* none */) {}", "yes"},
      {"const f = x => x", std::nullopt},
      {"const f = memo((a, b) => a)", "yes"},
      {"const f = memo(() => 1)", "no"},
      {"const f = wrap(memo(() => 1))", std::nullopt},  // the list lies four levels down
  };
  for (const ParamCase& c : cases) {
    ParsedTS p = ParseTS(c.src);
    // The node walk passes the declaration, or the declarator of a variable.
    TSNode node = FindKind(p, "function_declaration");
    // FindKind gives a null node when the snippet has no function declaration, and the variable
    // form is tried next.
    if (ts_node_is_null(node)) node = FindKind(p, "variable_declarator");
    EXPECT_EQ(declaresParameters(*p.kinds, node), c.want) << c.src;
  }
}

}  // namespace
}  // namespace tarvo::tsextractor
