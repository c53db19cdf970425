// The walker's work stack and the grammar access it rests on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/dotnetextractor/testutil.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseCs;

// A nested walk written as the package writes every walk: the step before
// the sub-walk runs now, the step after it is pushed first and the sub-walk
// on top. 200,000 levels must drain on the heap, entering top-down and
// leaving bottom-up exactly as a recursive descent would.
TEST(CsWorkStack, DeepNestingDrainsInRecursiveOrder) {
  constexpr int kDepth = 200000;
  astWalker w;
  std::vector<int> order;
  order.reserve(2 * kDepth);
  std::function<void(int)> visit = [&](int level) {
    order.push_back(level);  // before the children
    w.pushRun([&, level] { order.push_back(-level - 1); });  // after them
    if (level + 1 < kDepth) w.pushRun([&, level] { visit(level + 1); });
  };
  w.pushRun([&] { visit(0); });
  w.drain();
  ASSERT_EQ(order.size(), size_t{2} * kDepth);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(order[i], i);
    ASSERT_EQ(order[kDepth + i], -(kDepth - i));
  }
  EXPECT_TRUE(w.work.empty());
}

// Sub-walks in sequence, with an action between them: pushed in reverse,
// they run in source order; work pushed while draining runs before the
// items already waiting below it.
TEST(CsWorkStack, SequencesRunInSourceOrder) {
  astWalker w;
  std::string trace;
  w.pushRun([&] { trace += "C"; });
  w.pushRun([&] { trace += "|"; });
  w.pushRun([&] {
    trace += "A";
    w.pushRun([&] { trace += "a2"; });
    w.pushRun([&] { trace += "a1"; });
  });
  w.drain();
  EXPECT_EQ(trace, "Aa1a2|C");
}

// pushChildren queues every child, anonymous ones included, so that the
// first child is on top.
TEST(CsWorkStack, PushChildrenPutsTheFirstChildOnTop) {
  auto p = ParseCs("class A { int x; void M() {} }");
  TSNode body = FirstOfKind(p, "declaration_list");
  ASSERT_FALSE(ts_node_is_null(body));
  astWalker w;
  w.pushChildren(csVisit::members, body);
  std::vector<std::string> kinds;
  for (size_t i = w.work.size(); i > 0; --i) {
    EXPECT_EQ(w.work[i - 1].visit, csVisit::members);
    kinds.emplace_back(csKind(w.work[i - 1].node));
  }
  EXPECT_THAT(kinds, ::testing::ElementsAre("{", "field_declaration", "method_declaration", "}"));
}

TEST(CsGrammarAccess, FieldsChildrenAndTexts) {
  auto p = ParseCs("class A : B { }");
  TSNode cls = FirstOfKind(p, "class_declaration");
  ASSERT_FALSE(ts_node_is_null(cls));
  EXPECT_EQ(csText(csField(cls, "name"), p.source), "A");
  EXPECT_TRUE(ts_node_is_null(csField(cls, "no_such_field")));
  EXPECT_TRUE(ts_node_is_null(csField(TSNode{}, "name")));
  EXPECT_EQ(csFieldId("no_such_field"), 0);
  EXPECT_NE(csFieldId("name"), 0);
  EXPECT_EQ(csText(TSNode{}, p.source), "");
  EXPECT_EQ(csKind(TSNode{}), "");

  std::vector<TSNode> all = csChildren(cls);
  std::vector<TSNode> named = csNamedChildren(cls);
  ASSERT_EQ(all.size(), 4u);  // class, name, base list, body
  EXPECT_EQ(csKind(all[0]), "class");
  EXPECT_EQ(named.size(), 3u);
  EXPECT_TRUE(csChildren(TSNode{}).empty());
}

TEST(CsGrammarAccess, DirOf) {
  struct Case {
    std::string_view path, dir;
  };
  for (const Case c : {Case{"A.cs", "."}, Case{"src/A.cs", "src"}, Case{"src/Api/Ctl/A.cs", "src/Api/Ctl"}}) {
    EXPECT_EQ(csDirOf(c.path), c.dir) << c.path;
  }
}

TEST(CsLoopScope, AddSkipsEmptyAndDiscard) {
  csLoopScope s;
  for (std::string_view n : {"item", "", "_", "item", "x"}) s.add(n);
  EXPECT_THAT(s.vars, ::testing::ElementsAre("item", "x"));
}

// The typed calls survive the trip through the fact prop, base calls and
// empty types included; what is not such a list reads as none.
TEST(CsTypedCallsProp, RoundTrip) {
  std::vector<typedCall> calls{{"repo.SaveAsync", "IOrderRepository", "SaveAsync", false},
                               {"base.Run", "", "Run", true}};
  std::vector<typedCall> back = typedCallsOf(typedCallsValue(calls));
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(back[i].written, calls[i].written);
    EXPECT_EQ(back[i].typ, calls[i].typ);
    EXPECT_EQ(back[i].method, calls[i].method);
    EXPECT_EQ(back[i].base, calls[i].base);
  }
  EXPECT_TRUE(typedCallsOf(base::Value("x")).empty());
  EXPECT_TRUE(typedCallsOf(base::Value()).empty());
  EXPECT_TRUE(typedCallsOf(typedCallsValue({})).empty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
