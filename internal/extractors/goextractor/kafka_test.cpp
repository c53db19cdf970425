// Kafka topic facts: defaults from configuration tags and env.Get, and the
// topics of producer and consumer calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs the extractor on small Go sources held in tables and compares the facts as one-line
// strings. KafkaSummary parses a source, checks the properties shared by all topic facts and
// flattens the rest, so each case lists only what differs. The expected line numbers include the
// header that a test puts before the body, so the two must change together. This first test covers
// the node kinds and field names that the extractor compares as plain strings, where a misspelling
// would still compile and simply not match.
TEST(GoKinds, Kafka) {
  kindcheck::ExpectGoKinds({"field_declaration", "call_expression", "selector_expression", "identifier",
                            "argument_list", "variadic_argument", "composite_literal", "literal_value",
                            "literal_element", "keyed_element", "unary_expression", "interpreted_string_literal",
                            "raw_string_literal", "var_spec", "const_spec", "var_declaration", "const_declaration",
                            "assignment_statement", "short_var_declaration", "import_declaration", "import_spec",
                            "function_declaration", "method_declaration", "parameter_declaration",
                            "variadic_parameter_declaration", "comment"},
                           {"tag", "name", "function", "field", "operand", "arguments", "body", "key", "value",
                            "left", "right", "path", "receiver", "type"});
}

// One line per fact: name@line source [role op call symbol].
std::vector<std::string> KafkaSummary(std::string_view src, std::string rel = "internal/orders/a.go") {
  auto file = testutil::ParseGo(src, rel);
  goPosTable pos;
  std::vector<std::string> out;
  for (const facts::Fact& f : extractKafkaFacts(pos, *file, rel, goPkgDirOf(rel))) {
    // Checked here for each fact, so the expected strings can leave these properties out.
    EXPECT_EQ(f.kind.view(), "storage");
    EXPECT_EQ(f.PropString("storage_kind").view(), "topic");
    EXPECT_EQ(f.PropString("messaging").view(), "kafka");
    EXPECT_EQ(f.PropString("language").view(), "go");
    EXPECT_TRUE(f.HasRelation("declares", goPkgDirOf(rel)));
    std::string s = std::string(f.name.view()) + "@" + std::to_string(f.line) + " " +
                    std::string(f.PropString("source").view());
    // Only call facts carry a role. A default ends after its source, as in "orders@4
    // config_default", while a call goes on with role, operation, method and symbol.
    if (f.Prop("messaging_role")) {
      s += " " + std::string(f.PropString("messaging_role").view()) + " " +
           std::string(f.PropString("messaging_operation").view()) + " " + std::string(f.PropString("call").view()) +
           " " + std::string(f.PropString("code_symbol").view());
    }
    out.push_back(std::move(s));
  }
  return out;
}

constexpr std::string_view kKafkaImport = "package orders\n\nimport \"github.com/segmentio/kafka-go\"\n\n";

// Covers both sources of defaults and the near misses beside them: a field name that only contains
// Topic, a lookup on another object, a wrong argument count and a default that is no literal.
TEST(GoKafkaDefaults, TagsAndEnvLookups) {
  struct Case {
    std::string_view name;
    std::string body;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"tag default", "type C struct {\n\tOrdersTopic string `env:\"X\" default:\"orders\"`\n}\n",
       {"orders@4 config_default"}},
      {"one of several names", "type C struct {\n\tA, BTopic string `default:\"b\"`\n}\n", {"b@4 config_default"}},
      {"names not ending in Topic",
       "type C struct {\n\tTopicname string `default:\"x\"`\n\ttopic string `default:\"y\"`\n}\n",
       {}},
      {"no or empty default", "type C struct {\n\tATopic string `env:\"A\"`\n\tBTopic string `default:\"\"`\n}\n", {}},
      {"malformed tag ends the scan", "type C struct {\n\tATopic string `bad default:\"x\"`\n}\n", {}},
      {"escaped tag value", "type C struct {\n\tATopic string \"default:\\\"a\\\\u0062\\\"\"\n}\n",
       {"ab@4 config_default"}},
      {"env default trimmed", "var _ = env.Get(\"ORDER_TOPIC\", \" orders \")\n", {"orders@3 env_default"}},
      {"env lookups not recognised",
       "var _ = env.Get(\"ORDERS\", \"a\")\nvar _ = cfg.Get(\"KAFKA_TOPIC\", \"b\")\n"
       "var _ = env.Get(\"KAFKA_TOPIC\", \"c\", \"d\")\nvar _ = env.Get(\"KAFKA_TOPIC\", d)\n",
       {}},
      {"raw key, lower case", "func f() { _ = env.Get(`my_topic`, `t`) }\n", {"t@3 env_default"}},
      // The text nowhere spells "Topic" or "env.Get" in one piece.
      {"an escaped key, the call over lines", "var _ = env.\n\tGet(\"\\x54OPIC\", \"t\")\n", {"t@3 env_default"}},
      {"first source wins",
       "type C struct {\n\tATopic string `default:\"orders\"`\n}\n\nvar _ = env.Get(\"A_TOPIC\", \"orders\")\n",
       {"orders@4 config_default"}},
  };
  for (const Case& c : cases) {
    // No Kafka import: the defaults are read in every file.
    EXPECT_THAT(KafkaSummary("package orders\n\n" + c.body), ElementsAreArray(c.want)) << c.name;
  }
}

// Follows a topic from its literal, binding or env default to the call that uses it, and pins down
// which calls yield nothing.
TEST(GoKafkaCalls, TopicsOfProducerAndConsumerCalls) {
  struct Case {
    std::string_view name;
    std::string body;
    std::vector<std::string> want;
  };
  // Matches the package directory of the default path internal/orders/a.go, so a case adds only
  // the function, or the receiver type and method.
  const std::string sym = " internal/orders.";
  const Case cases[] = {
      {"message literal",
       "func send(w *kafka.Writer) {\n\tw.WriteMessages(ctx, kafka.Message{Topic: \"orders.created\"})\n}\n",
       {"orders.created@6 go-kafka-call producer publish WriteMessages" + sym + "send"}},
      {"spread messages", "func send(w *kafka.Writer) {\n\tw.WriteMessages(ctx, msgs...)\n}\n", {}},
      {"bound first argument", "func send() {\n\ttopic := \"orders\"\n\tproducer.Publish(topic, payload)\n}\n",
       {"orders@7 go-kafka-call producer publish Publish" + sym + "send"}},
      {"ambiguous name",
       "func send() {\n\ttopic := \"orders\"\n\tproducer.Publish(topic, p)\n\tif x {\n\t\ttopic = \"other\"\n\t}\n}\n",
       {}},
      {"nested literal through &",
       "func send() {\n\ttopic := \"payments\"\n\tp.Produce(&kafka.Message{TopicPartition: kafka.TopicPartition{Topic: "
       "&topic}}, nil)\n}\n",
       {"payments@7 go-kafka-call producer publish Produce" + sym + "send"}},
      {"package binding assigned again in a body",
       "var topic = \"orders\"\n\nfunc f() {\n\ttopic = \"orders\"\n\tp.Publish(topic, nil)\n}\n", {}},
      {"bindings stay in their function",
       "func f() {\n\tt := \"a\"\n\t_ = t\n}\n\nfunc g() {\n\tp.Publish(t, nil)\n}\n", {}},
      {"a var spec in the body rebinds",
       "var topic = \"a\"\n\nfunc f() {\n\tvar topic = \"b\"\n\tp.Publish(topic, nil)\n}\n",
       {"b@9 go-kafka-call producer publish Publish" + sym + "f"}},
      {"Produce takes no bare first argument", "func send() {\n\tp.Produce(\"orders\", nil)\n}\n", {}},
      {"consumer, package constant",
       "const in = \"orders.created\"\n\nfunc (s *Service) Run() {\n\tc.Subscribe(in, nil)\n}\n",
       {"orders.created@8 go-kafka-call consumer subscribe Subscribe" + sym + "Service.Run"}},
      {"rejected topics",
       "func f() {\n\tc.Subscribe(\"a/b\", nil)\n\tc.Subscribe(\"a b\", nil)\n\tc.Subscribe(\"" +
           std::string(250, 'x') + "\", nil)\n\tc.Subscribe(\"\", nil)\n}\n",
       {}},
      {"same line once, two lines twice",
       "func f() {\n\tp.Publish(\"t\", 1); p.Publish(\"t\", 2)\n\tp.Publish(\"t\", 3)\n}\n",
       {"t@6 go-kafka-call producer publish Publish" + sym + "f",
        "t@7 go-kafka-call producer publish Publish" + sym + "f"}},
      {"function literal belongs to its declaration",
       "func f() {\n\tgo func() { c.Consume(\"jobs\") }()\n}\n",
       {"jobs@6 go-kafka-call consumer subscribe Consume" + sym + "f"}},
      {"package initialisers are not calls", "var _ = c.Subscribe(\"orders\", nil)\n", {}},
      {"env default in a call and as a default",
       "func f() {\n\tc.Subscribe(env.Get(\"IN_TOPIC\", \"in\"), nil)\n}\n",
       {"in@6 env_default", "in@6 go-kafka-call consumer subscribe Subscribe" + sym + "f"}},
  };
  for (const Case& c : cases) {
    // Needs the Kafka import in front, without which no call would be read. The matcher compares
    // order and count too, so an empty list demands that there are no facts at all.
    EXPECT_THAT(KafkaSummary(std::string(kKafkaImport) + c.body), ElementsAreArray(c.want)) << c.name;
  }
}

// The same Subscribe call is read with a sarama import and ignored with a NATS one, which shows
// that the import decides and not the method name.
TEST(GoKafkaCalls, OnlyInFilesImportingAKafkaClient) {
  const std::string body =
      "func f() {\n\tc.Subscribe(\"orders\", nil)\n}\n";
  // This header has four lines as well, which puts the call in the second body line at @6.
  EXPECT_THAT(KafkaSummary("package orders\n\nimport \"github.com/IBM/sarama\"\n\n" + body),
              ElementsAre("orders@6 go-kafka-call consumer subscribe Subscribe internal/orders.f"));
  EXPECT_THAT(KafkaSummary("package orders\n\nimport \"github.com/nats-io/nats.go\"\n\n" + body), IsEmpty());
  // The generic receiver keeps its type name; a file at the root is ".".
  EXPECT_THAT(KafkaSummary(std::string(kKafkaImport) + "func (b *Bus[T]) Send() {\n\tb.Publish(\"e\", nil)\n}\n",
                           "main.go"),
              ElementsAre("e@6 go-kafka-call producer publish Publish ..Bus.Send"));
}

// Checks the edges of the accepted range: 249 bytes pass and 250 do not, outer spaces are trimmed
// away, and a name of spaces only counts as empty.
TEST(GoKafkaTopic, Plausible) {
  const std::pair<std::string, bool> cases[] = {
      {"orders.created", true}, {" orders ", true},          {"", false},       {"  ", false},
      {"a:b", false},           {"a?b", false},              {"a#b", false},    {"a\\b", false},
      {std::string(249, 't'), true}, {std::string(250, 't'), false},
  };
  // The topic is printed on failure, since these cases have no name of their own.
  for (const auto& [topic, want] : cases) EXPECT_EQ(plausibleKafkaTopic(topic), want) << topic;
}

}  // namespace
}  // namespace tarvo::goextractor
