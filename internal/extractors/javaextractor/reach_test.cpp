// Batch (pagination) loops and element reach on parsed snippets, with the
// loop scopes built by hand: which loops fetch and iterate pages, and which
// expressions are reached from an element of an enclosing loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testutil::FirstOfKind;
using testutil::ParseJava;
using testutil::ParsedJava;

// The expression parsed as the value of a local declaration.
struct reachExpr {
  ParsedJava parsed;
  TSNode node{};
};

reachExpr reachParseExpr(std::string_view expression) {
  reachExpr e{ParseJava("class T { void m() { Object v = " + std::string(expression) + "; } }")};
  e.node = javaField(FirstOfKind(e.parsed, "variable_declarator"), javaF().value);
  return e;
}

javaLoopScope reachScope(std::vector<std::string> vars, bool amortizes, bool batch = false) {
  javaLoopScope s;
  for (const std::string& v : vars) s.add(v);
  s.amortizes = amortizes;
  s.batch = batch;
  return s;
}

TEST(JavaBatchLoop, PageLoopsNameThePagesTheyIterate) {
  const struct {
    const char* loop;
    std::vector<std::string> want;
  } cases[] = {
      // The exit test in the body, the page iterated by an enhanced for.
      {"while (true) { page = repo.findPage(offset, size); if (page.isEmpty()) break;"
       " for (Order o : page) handle(o); offset += size; }",
       {"page"}},
      // The exit test in the loop condition of a do loop.
      {"Page page; do { page = repo.findPage(offset, size); for (Order o : page) handle(o); offset += size; }"
       " while (!page.isEmpty());",
       {"page"}},
      // The page iterated by a stream operation on a receiver rooted at it.
      {"while (true) { page = repo.findPage(offset, size); if (page.isEmpty()) break;"
       " page.getContent().forEach(o -> handle(o)); }",
       {"page"}},
      // A declared page, an exit block that ends in return.
      {"while (true) { List<Item> batch = nextBatch(); if (batch.isEmpty()) { log(); return; }"
       " for (Item i : batch) handle(i); }",
       {"batch"}},
      // A bare call on the right is a fetch too.
      {"Batch b = first(); while (b != null) { for (Item i : b) handle(i); b = next(b); }", {"b"}},
      // A fetch rooted at the name itself, before the name is fetched.
      {"while (page != null) { for (Item i : page) handle(i); page = page.next(); }", {"page"}},
      // Each iteration counts, nested ones and those inside lambdas too.
      {"while (true) { page = fetch(); if (page.isEmpty()) break; for (Item i : page) a(i);"
       " page.forEach(i -> b(i)); run(() -> { for (Item i : page) c(i); }); }",
       {"page", "page", "page"}},
      // The exit test on a name derived from the page.
      {"while (more) { page = fetch(); more = page.hasNext(); for (Item i : page) handle(i); }", {"page"}},
      // An unrelated exit first, the one on the data later.
      {"while (true) { page = fetch(); if (stop) break; if (page.size() < 10) break; for (Item i : page) h(i); }",
       {"page"}},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c.loop);
    EXPECT_THAT(javaBatchLoop(testutil::FirstLoop(parsed), parsed.source), ElementsAreArray(c.want)) << c.loop;
  }
}

TEST(JavaBatchLoop, LoopsThatAreNotBatchLoops) {
  const char* cases[] = {
      // Only a derived name is iterated.
      "while (true) { page = repo.findPage(o, s); if (page.isEmpty()) break; items = page.getContent();"
      " for (Order x : items) handle(x); }",
      // The exit tests a counter bound outside the body.
      "while (true) { page = repo.findPage(o, s); if (count > max) break; for (Order x : page) handle(x); }",
      // The only exit is a throw, or a continue.
      "while (true) { page = repo.findPage(o, s); if (page.isEmpty()) throw new IllegalStateException();"
      " for (Order x : page) h(x); }",
      "while (true) { page = repo.findPage(o, s); if (page.isEmpty()) continue; for (Order x : page) h(x); }",
      // The leaving branch is the else branch.
      "while (true) { page = fetch(); if (page.isEmpty()) { log(); } else break; for (Order x : page) h(x); }",
      // Nothing is fetched: a field assignment, a plain copy.
      "while (true) { this.page = fetch(); if (this.page.isEmpty()) break; for (Order x : this.page) h(x); }",
      "while (true) { page = cache; if (page.isEmpty()) break; for (Order x : page) h(x); }",
      // Fetched and tested, but never iterated.
      "while (true) { page = fetch(); if (page.isEmpty()) break; handleAll(page); }",
      // A binding nested in a block of the body is no binding of the body.
      "while (true) { { page = fetch(); } if (page.isEmpty()) break; for (Order x : page) h(x); }",
      // Other loop kinds never are.
      "for (;;) { page = fetch(); if (page.isEmpty()) break; for (Order x : page) h(x); }",
      "for (Page page : pages) { page = fetch(); if (page.isEmpty()) break; for (Order x : page) h(x); }",
  };
  for (const char* c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c);
    EXPECT_THAT(javaBatchLoop(testutil::FirstLoop(parsed), parsed.source), IsEmpty()) << c;
  }
  EXPECT_THAT(javaBatchLoop(TSNode{}, ""), IsEmpty());
}

TEST(JavaBatchLoop, RootOfAReceiverChain) {
  const struct {
    const char* expr;
    const char* root;
  } cases[] = {
      {"repo.page(n).getContent()", "repo"},
      {"fetchPage(n)", ""},
      {"(items).stream()", "items"},
      {"a.b.c", "a"},
      {"x", "x"},
      {"this.items.stream()", ""},
      {"new Pager().next()", ""},
      {"arr[0].next()", ""},
      {"((Pager) p).next()", ""},
      {"\"s\".trim()", ""},
  };
  for (const auto& c : cases) {
    const reachExpr e = reachParseExpr(c.expr);
    EXPECT_EQ(javaRoot(e.node, e.parsed.source), c.root) << c.expr;
  }
  EXPECT_EQ(javaRoot(TSNode{}, ""), "");
}

TEST(JavaBatchLoop, MentionsSearchesEveryIdentifierBelow) {
  const HashSet names = {"page"};
  const struct {
    const char* expr;
    bool want;
  } cases[] = {
      {"page", true},
      {"!page.isEmpty()", true},
      {"f(a, g(b, page)) > 0", true},
      {"pages.isEmpty()", false},
      {"\"page\"", false},
  };
  for (const auto& c : cases) {
    const reachExpr e = reachParseExpr(c.expr);
    EXPECT_EQ(javaMentions(e.node, e.parsed.source, names), c.want) << c.expr;
  }
  const reachExpr e = reachParseExpr("page");
  EXPECT_FALSE(javaMentions(e.node, e.parsed.source, HashSet{}));
  EXPECT_FALSE(javaMentions(TSNode{}, "", names));
}

TEST(JavaBatchLoop, LeavingTheLoop) {
  const struct {
    const char* statement;
    bool want;
  } cases[] = {
      {"break;", true},
      {"return;", true},
      {"{ log(); break; }", true},
      {"{ { return x; } }", true},
      {"{ break; log(); }", false},
      {"{}", false},
      {"continue;", false},
      {"throw new X();", false},
      {"if (a) break; else return;", false},
      {"log();", false},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(std::string("while (x) ") + c.statement);
    const TSNode body = javaField(testutil::FirstLoop(parsed), javaF().body);
    EXPECT_EQ(javaLeavesLoop(body), c.want) << c.statement;
  }
  EXPECT_FALSE(javaLeavesLoop(TSNode{}));
}

TEST(JavaElementReach, ChainsFromAnElementOfAnAmortisingScope) {
  const std::vector<javaLoopScope> scopes = {reachScope({"order"}, true)};
  const struct {
    const char* expr;
    bool want;
  } cases[] = {
      {"order", true},
      {"other", false},
      {"order.getLines()", true},
      {"order.getLines().stream().filter(l -> l.open())", true},
      {"order.getLines().map(f).sorted(c)", true},
      {"order.getLine(0)", false},
      {"order.getLines().get(0)", false},
      {"order.getLines().get(0).getChildren()", false},
      {"order.lines", true},
      {"order.lines[0]", true},
      {"(order).getId()", true},
      {"((order)).getId()", true},
      {"this.order", false},
      {"format(order)", false},
      // Lookups keyed by an element.
      {"linesByOrder.get(order)", true},
      {"linesByOrder.getOrDefault(order, none)", true},
      {"get(order)", true},
      {"linesByOrder.get(order.getParent())", true},
      {"linesByOrder.get(order).getChildren()", true},
      {"index.get(lookup.get(order))", true},
      {"linesByOrder.get(other)", false},
      {"linesByOrder.get(0, order)", false},
      {"linesByOrder.find(order)", false},
      // A lookup on a receiver that already reaches the element is a call
      // with arguments like any other.
      {"order.get(order)", false},
      // Indexing by an element.
      {"items[order]", true},
      {"items[i]", false},
      {"items[order.id]", false},
  };
  for (const auto& c : cases) {
    const reachExpr e = reachParseExpr(c.expr);
    ASSERT_FALSE(ts_node_is_null(e.node)) << c.expr;
    EXPECT_EQ(javaReachedThroughElement(e.node, e.parsed.source, scopes), c.want) << c.expr;
  }
}

TEST(JavaElementReach, OnlyAmortisingScopesCount) {
  const reachExpr e = reachParseExpr("order.getLines()");
  EXPECT_FALSE(javaReachedThroughElement(e.node, e.parsed.source, {}));
  EXPECT_FALSE(javaReachedThroughElement(TSNode{}, e.parsed.source, {reachScope({"order"}, true)}));
  EXPECT_FALSE(javaReachedThroughElement(e.node, e.parsed.source, {reachScope({"order"}, false)}));
  // Any scope of the stack, not only the innermost.
  EXPECT_TRUE(javaReachedThroughElement(e.node, e.parsed.source,
                                        {reachScope({"order"}, true), reachScope({"line"}, false)}));
  EXPECT_TRUE(javaReachedThroughElement(e.node, e.parsed.source,
                                        {reachScope({"page", "order"}, true, true), reachScope({}, false)}));
}

TEST(JavaElementReach, ScopeNamesAreASetWithoutEmptyNames) {
  javaLoopScope s;
  s.add("a");
  s.add("");
  s.add("b");
  s.add("a");
  EXPECT_THAT(s.vars, ElementsAre("a", "b"));
  EXPECT_TRUE(s.has("b"));
  EXPECT_FALSE(s.has(""));
}

}  // namespace
}  // namespace tarvo::javaextractor
