// Loop classes, the variables a foreach binds and element reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::UnorderedElementsAre;
using namespace testutil;

TEST(PHPLoops, SyntacticClassOfEachLoopForm) {
  struct Case {
    const char* loop;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {"for ($i = 0; $i < 10; $i++) {}", kLoopConstant},
           {"for ($i = MAX; $i > 0; $i--) {}", kLoopConstant},
           {"for ($i = 0; $i < $n; $i++) {}", kLoopScaling},
           {"for ($i = 0; $i == 10; $i++) {}", kLoopScaling},
           {"for ($i = 0, $j = 0; $i < 10; $i++) {}", kLoopScaling},
           {"for ($i = $start; $i < 10; $i++) {}", kLoopScaling},
           {"for (;;) {}", kLoopNeither},
           {"while (true) {}", kLoopNeither},
           {"while ((TRUE)) {}", kLoopNeither},
           {"do {} while (true);", kLoopNeither},
           {"while ($running) {}", kLoopScaling},
           {"foreach ([1, 2] as $k) {}", kLoopConstant},
           {"foreach (KEYS as $k) {}", kLoopConstant},
           {"foreach (self::KEYS as $k) {}", kLoopScaling},
           {"foreach (Max_Items as $k) {}", kLoopScaling},
       }) {
    SCOPED_TRACE(c.loop);
    const ParsedPHP p = ParsePHP(std::string("<?php ") + c.loop);
    TSNode loop = FirstOfKind(p.root, "for_statement");
    for (const char* kind : {"while_statement", "do_statement", "foreach_statement"}) {
      if (ts_node_is_null(loop)) loop = FirstOfKind(p.root, kind);
    }
    ASSERT_FALSE(ts_node_is_null(loop));
    EXPECT_EQ(phpSyntacticLoopClass(loop, p.source), c.want);
  }
}

TEST(PHPLoops, ForeachBindsKeysValuesAndListElements) {
  for (const auto& [loop, a, b] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"foreach ($rows as $key => $row) { $x = 1; }", "$key", "$row"},
           {"foreach ($rows as [$a, $b]) { $x = 1; }", "$a", "$b"}}) {
    const ParsedPHP p = ParsePHP("<?php " + loop);
    const phpLoopScope s = phpForeachScope(FirstOfKind(p.root, "foreach_statement"), p.source, true);
    EXPECT_THAT(s.vars, UnorderedElementsAre(a, b)) << loop;
    EXPECT_TRUE(s.amortizes);
  }
}

TEST(PHPLoops, ElementReachThroughAnOpenLoopVariable) {
  struct Case {
    const char* expr;
    bool want;
  };
  std::vector<phpLoopScope> scopes(1);
  scopes[0].amortizes = true;
  scopes[0].add("$order");
  for (const Case& c : std::vector<Case>{
           {"$order->items", true},
           {"$order->items()", true},
           {"$order->items()->filter(fn($i) => $i)", true},
           {"array_values($order->items)", true},
           {"$order?->items ?? []", true},
           {"($order->items)", true},
           {"$lookup[$order]", true},
           {"$order['a']['b']", true},
           {"$order->items()->where('x', 1)", false},
           {"\\array_values($order->items)", false},
           {"$other->items", false},
           {"$order + 1", false},
       }) {
    SCOPED_TRACE(c.expr);
    const ParsedPHP p = ParsePHP(std::string("<?php $v = ") + c.expr + ";");
    const TSNode right = phpField(FirstOfKind(p.root, "assignment_expression"), phpF().right);
    EXPECT_EQ(phpReachedThroughElement(right, p.source, scopes), c.want);
  }
  // A scope that does not amortize, and no scope at all, reach nothing.
  scopes[0].amortizes = false;
  const ParsedPHP p = ParsePHP("<?php $v = $order->items;");
  const TSNode right = phpField(FirstOfKind(p.root, "assignment_expression"), phpF().right);
  EXPECT_FALSE(phpReachedThroughElement(right, p.source, scopes));
  EXPECT_FALSE(phpReachedThroughElement(right, p.source, {}));
}

}  // namespace
}  // namespace tarvo::phpextractor
