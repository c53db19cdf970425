/*
 * Checks the Kafka topic extractor by parsing short TypeScript sources and two fixture files and
 * comparing the facts that come out. Most tests go through kafkaFacts, which parses and extracts,
 * and then describe, which flattens each fact to one string so that whole lists can be compared,
 * order included. One test sets the extractor's shared gathering of constants against a separate
 * walk for each call. The rest look at the import check and the node helpers directly.
 */
#include "internal/extractors/tsextractor/kafka.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<facts::Fact> kafkaFacts(std::string_view src, std::string_view file = "src/orders/service.ts") {
  auto parsed = testing::ParseTS(src);
  return kafka::extractTSKafkaFacts(*parsed.kinds, parsed.root, parsed.source, file);
}

// Each fact as "topic role operation call code_symbol line".
std::vector<std::string> describe(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // The brackets make a missing symbol visible: a call at module level shows as "[]".
    out.push_back(f.name.str() + " " + f.PropString("messaging_role").str() + " " +
                  f.PropString("messaging_operation").str() + " " + f.PropString("call").str() + " [" +
                  f.PropString("code_symbol").str() + "] " + std::to_string(f.line));
  }
  return out;
}

constexpr std::string_view kImport = "import { Kafka } from 'kafkajs';\n";

TEST(KafkaImports, ClientModulesOnly) {
  struct Case {
    const char* src;
    bool want;
  };
  // The sub-path, the scoped package and the load call all spell a client's name, so they pass the
  // quick text search and are turned down only by the walk, which wants an exact module name in an
  // import, require or dynamic import.
  const Case cases[] = {
      {"import { Kafka } from 'kafkajs';", true},
      {"import Kafka from \"node-rdkafka\";", true},
      {"const kafka = require('kafka-node');", true},
      {"const k = await import('kafkajs');", true},
      {"import 'kafkajs';", true},
      {"import { x } from 'kafkajs/lib/x';", false},
      {"import { Kafka } from '@confluent/kafkajs';", false},
      {"const k = require(/* c */ 'kafkajs');", true},
      {"const k = load('kafkajs');", false},
      {"producer.send({ topic: 'x' });", false},
  };
  for (const Case& c : cases) {
    auto parsed = testing::ParseTS(c.src);
    EXPECT_EQ(kafka::importsTSKafka(*parsed.kinds, parsed.root, parsed.source), c.want) << c.src;
  }
}

TEST(KafkaFacts, ProducerInAClassMethod) {
  std::vector<facts::Fact> facts =
      kafkaFacts(std::string(kImport) + "export class OrderService {\n  async publish(order) {\n"
                                        "    await this.producer.send({ topic: 'orders', messages });\n  }\n}\n");
  // An assertion that ends the test, since facts[0] below needs an element to exist.
  ASSERT_EQ(facts.size(), 1u);
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "storage");
  EXPECT_EQ(f.name, "orders");
  EXPECT_EQ(f.file, "src/orders/service.ts");
  EXPECT_EQ(f.line, 4);
  EXPECT_EQ(f.PropString("storage_kind"), "topic");
  EXPECT_EQ(f.PropString("messaging"), "kafka");
  EXPECT_EQ(f.PropString("messaging_role"), "producer");
  EXPECT_EQ(f.PropString("messaging_operation"), "publish");
  EXPECT_EQ(f.PropString("source"), "typescript-kafka-call");
  EXPECT_EQ(f.PropString("language"), "typescript");
  EXPECT_EQ(f.PropString("code_symbol"), "src/orders.OrderService.publish");
  EXPECT_EQ(f.PropString("call"), "send");
  EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"declares", "src/orders"}));
}

TEST(KafkaFacts, TopicsFromConstantsAndLiterals) {
  struct Case {
    const char* body;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"const TOPIC = 'payments';\nconsumer.subscribe({ topic: TOPIC });", {"payments consumer subscribe subscribe [] 3"}},
      {"let TOPIC = 'payments';\nconsumer.subscribe({ topic: TOPIC });", {}},
      {"const TOPIC = `pay.${env}`;\nconsumer.subscribe({ topic: TOPIC });", {}},
      {"const TOPIC = `payments`;\nconsumer.subscribe({ 'topic': TOPIC });", {"payments consumer subscribe subscribe [] 3"}},
      {"const A = 'x';\nconst B = A;\nproducer.send({ topic: B });", {}},
      {"const T = 'a';\nconst T = 'b';\nproducer.send({ topic: T });", {}},
      {"const T = 'a';\nconst T = 'a';\nproducer.send({ topic: T });", {"a producer publish send [] 4"}},
      {"producer.produce('clicks', null, buf);", {"clicks producer publish produce [] 2"}},
      {"producer.produce(/* c */ \"clicks\");", {"clicks producer publish produce [] 2"}},
      {"producer.produce(topicFor(x));", {}},
      {"producer.send({ topics: ['a'] });\nconsumer.subscribe({ topic });\nproducer.send({ ...opts });", {}},
      {"producer.send({ topic: cfg.topic });\nproducer.send({ topic: 'a' + b });\nproducer.send(opts);", {}},
      {"send({ topic: 'bare' });", {}},
      {"producer.send({ topic: 'x' }); producer.send({ topic: 'x' });\nproducer.send({ topic: 'x' });",
       {"x producer publish send [] 2", "x producer publish send [] 3"}},
      {"queue.push(producer.send({ topic: 'inner' }));", {"inner producer publish send [] 2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(kafkaFacts(std::string(kImport) + c.body)), c.want) << c.body;
}

TEST(KafkaFacts, ConstantsOfOtherFunctionsAreNotSeen) {
  const std::string src = std::string(kImport) +
                          "function a() { const T = 'one'; producer.send({ topic: T }); }\n"
                          "function b() { const T = 'two'; }\n"
                          "function c() { producer.send({ topic: T }); }\n"
                          "const d = () => { const U = 'outer'; const e = () => producer.send({ topic: U }); };\n"
                          "function* g() { yield producer.send({ topic: 'gen' }); }\n";
  EXPECT_THAT(describe(kafkaFacts(src)),
              ElementsAre("one producer publish send [src/orders.a] 2", "gen producer publish send [src/orders.g] 6"));
}

TEST(KafkaFacts, SymbolsOfEnclosingDeclarations) {
  // The object literal's method m takes the class name carried down from Base, without run. The
  // method plain has no class around it, so it sets no symbol and the brackets stay empty.
  const std::string src = std::string(kImport) +
                          "const notify = async () => { await producer.send({ topic: 'n' }); };\n"
                          "class Base { run() { const h = { m() { producer.send({ topic: 'm' }); } }; } }\n"
                          "const handlers = { plain() { producer.send({ topic: 'p' }); } };\n";
  EXPECT_THAT(describe(kafkaFacts(src)),
              ElementsAre("n producer publish send [src/orders.notify] 2",
                          "m producer publish send [src/orders.Base.m] 3", "p producer publish send [] 4"));
}

TEST(KafkaFacts, NoClientImportNoFacts) {
  EXPECT_THAT(kafkaFacts("producer.send({ topic: 'orders' });"), IsEmpty());
  // Here the text does contain a client's name, so it is the exact comparison of module names that
  // rejects the file; the first source never gets as far as the walk.
  EXPECT_THAT(kafkaFacts("import { x } from 'kafkajs/sub';\nproducer.send({ topic: 'orders' });"), IsEmpty());
}

TEST(KafkaFacts, FixtureProducerAndConsumer) {
  auto producer = base::read_file(testing::kTestdata + "/kafka-app/src/orders/producer.ts");
  auto consumer = base::read_file(testing::kTestdata + "/kafka-app/src/payments/consumer.ts");
  // Both reads must have succeeded before the results are dereferenced below.
  ASSERT_TRUE(producer.ok() && consumer.ok());
  EXPECT_THAT(describe(kafkaFacts(*producer, "src/orders/producer.ts")),
              ElementsAre("orders producer publish send [src/orders.OrderService.publish] 10",
                          "order-events producer publish send [src/orders.OrderService.audit] 14"));
  EXPECT_THAT(describe(kafkaFacts(*consumer, "src/payments/consumer.ts")),
              ElementsAre("payments consumer subscribe subscribe [src/payments.run] 9"));
  // A file at the top of the repository declares into ".".
  std::vector<facts::Fact> top = kafkaFacts(std::string(kImport) + "producer.send({ topic: 't' });", "index.ts");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_THAT(top[0].Rels(), ElementsAre(facts::Relation{"declares", "."}));
}

// The file walk shares one gathering of constants among its calls; each
// call must still see exactly what a walk for that call alone gives.
TEST(KafkaFacts, SharedConstantsMatchThePerCallWalk) {
  // Covers a name bound both at module level and in a function, a const arrow function nested in
  // another, an arrow function in an object literal and a class method. Each readable send has a
  // line of its own, so the extractor's merging of equal calls on one line cannot make the two
  // lists differ.
  const std::string src = std::string(kImport) +
                          "const A = 'a';\nconst B = 'b1';\n"
                          "function f() {\n  const B = 'b2';\n  producer.send({ topic: B });\n"
                          "  const h = () => { const C = 'c'; producer.send({ topic: C }); };\n}\n"
                          "const g = () => {\n  const C = 'c2';\n  producer.send({ topic: C });\n"
                          "  producer.send({ topic: A });\n};\n"
                          "const k = () => { const D = 'd'; const m = () => { producer.send({ topic: D }); }; };\n"
                          "const n = { x: () => { const E = 'e'; producer.send({ topic: E }); } };\n"
                          "producer.send({ topic: B });\nproducer.send({ topic: A });\n"
                          "class K { run() { const F = 'f'; producer.send({ topic: F }); } }\n";
  auto parsed = testing::ParseTS(src);
  const tsutil::KindTable& kinds = *parsed.kinds;
  std::vector<std::string> want;
  std::vector<TSNode> stack{parsed.root};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (kinds.Of(node) == "call_expression") {
      kafka::KafkaCall call = kafka::tsKafkaCall(
          kinds, node, parsed.source, kafka::tsKafkaStringBindingsFor(kinds, parsed.root, node, parsed.source));
      if (!call.topic.empty()) want.push_back(call.topic + " " + std::to_string(ts_node_start_point(node).row + 1));
    }
    // Children are pushed last to first, so they are popped in source order. This gives the same
    // parent-first order as the extractor's walk, which the list comparison below depends on.
    for (uint32_t i = ts_node_child_count(node); i > 0; --i) stack.push_back(ts_node_child(node, i - 1));
  }
  std::vector<std::string> got;
  for (const facts::Fact& f : kafka::extractTSKafkaFacts(kinds, parsed.root, parsed.source, "src/a.ts")) {
    got.push_back(f.name.str() + " " + std::to_string(f.line));
  }
  // Agreement alone would also hold if both ways were wrong alike, so the expected topics are
  // spelled out as well.
  EXPECT_EQ(got, want);
  // Inside f, B has two values (module level and f's own) and is unusable;
  // at module level only 'b1' counts. h's and m's declarators sit in a
  // function, which hides their bodies from every call.
  EXPECT_THAT(got, ElementsAre("c2 11", "a 12", "e 15", "b1 16", "a 17", "f 18"));
}

TEST(KafkaHelpers, ScopesAndSameNodes) {
  auto parsed = testing::ParseTS("function f() { g(() => 1); }\n");
  const tsutil::KindTable& kinds = *parsed.kinds;
  TSNode fn = ts_node_named_child(parsed.root, 0);
  EXPECT_TRUE(kafka::sameTSNode(kafka::tsKafkaFunctionScope(kinds, fn), fn));
  // The root of the tree has no function around it, so the climb through the parents ends in a
  // null node.
  EXPECT_TRUE(ts_node_is_null(kafka::tsKafkaFunctionScope(kinds, parsed.root)));
  EXPECT_TRUE(kafka::sameTSNode(TSNode{}, TSNode{}));
  EXPECT_FALSE(kafka::sameTSNode(fn, TSNode{}));
  EXPECT_FALSE(kafka::sameTSNode(fn, parsed.root));  // the program also holds the line feed
  // A null node in gives a null node out, so callers can pass on the result of a field lookup
  // without testing it first.
  EXPECT_TRUE(ts_node_is_null(kafka::firstNamedChild(kinds, TSNode{})));
}

}  // namespace
}  // namespace tarvo::tsextractor
