// Storage facts: Slick tables found by their pattern in any file, topic
// constants in files that name a messaging library, and the order and shape
// of both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/scalaextractor/testutil.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseScala;
using namespace std::string_literals;

constexpr std::string_view kKafkaImport = "import org.apache.kafka.clients.producer.KafkaProducer\n";

// The root and the source passed on come from the same parse, so node offsets fit the text. The
// directory "db" is what the tests expect as the target of each fact's declares relation.
FactVec storageFacts(std::string_view src) {
  const testutil::ParsedScala p = ParseScala(src);
  return extractStorage(p.root, p.source, "db/Tables.scala", "db");
}

// "kind name@line" of each fact in order.
std::vector<std::string> storageSummary(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // Built from views with their length, so a NUL byte inside a name survives into the summary.
    out.push_back(std::string(f.PropString("storage_kind").view()) + " " + std::string(f.name.view()) + "@" +
                  std::to_string(f.line));
  }
  return out;
}

TEST(SlickTables, FoundByTheirPatternWithoutAnyImport) {
  const FactVec facts = storageFacts(
      "package db\n"                                                               // 1
      "// class Old(tag: Tag) extends Table[Old](tag, \"old_users\")\n"            // 2
      "class Users(tag: Tag) extends Table[User](tag, \"users\") {\n"              // 3
      "  def id = column[Long](\"id\")\n"                                          // 4
      "}\n"                                                                        // 5
      "class Orders(tag: Tag)\n"                                                   // 6
      "  extends Table\n"                                                          // 7
      "    [ (Long, String) ] (\n"                                                 // 8
      "      tag ,\n"                                                              // 9
      "      \"order lines\")\n"                                                   // 10
      "val doc = \"\"\"extends Table[X](t,\"in_a_string\")\"\"\"\n"                // 11
      "class Schema(tag: Tag) extends Table[User](tag, Some(\"app\"), \"users\")\n"  // 12
      "class Qualified(tag: Tag) extends profile.api.Table[User](tag, \"q\")\n"   // 13
      "class Nested(tag: Tag) extends Table[Map[K, V]](tag, \"nested\")\n"        // 14
      "class Empty(tag: Tag) extends Table[E](tag, \"\")\n");                      // 15
  EXPECT_THAT(storageSummary(facts),
              ElementsAre("table old_users@2", "table users@3", "table order lines@7", "table in_a_string@11"));

  const facts::Fact& f = facts[1];
  EXPECT_EQ(f.kind, "storage");
  EXPECT_EQ(f.file, "db/Tables.scala");
  EXPECT_EQ(f.PropString("language"), "scala");
  EXPECT_EQ(f.PropString("storage_kind"), "table");
  EXPECT_EQ(f.PropString("framework"), "slick");
  // The exact count makes a property added to table facts fail here, as the relation count below
  // does for relations.
  EXPECT_EQ(f.PropCount(), 3u);
  EXPECT_THAT(testutil::Targets(f, "declares"), ElementsAre("db"));
  EXPECT_EQ(f.Rels().size(), 1u);
}

// The s suffix on the second source is needed: a plain literal would become a view that ends at
// its first NUL, and both classes come after that byte.
TEST(SlickTables, ThePatternReadsBytes) {
  // Invalid UTF-8 before a table and inside its name, and a NUL byte.
  const FactVec facts = storageFacts(
      "// \xff\xfe\n\0\n"
      "class U(tag: Tag) extends Table[U](tag, \"us\xe9rs\")\n"
      "class V(tag: Tag) extends Table[V](tag, \"v\0w\")\n"s);
  EXPECT_THAT(storageSummary(facts), ElementsAre("table us\xe9rs@3", "table v\0w@4"s));
  // The pattern requires the closing quote, so an unfinished string at the end of the input yields
  // no table.
  EXPECT_THAT(storageFacts("class T(tag: Tag) extends Table[T](tag, \"unclosed"), IsEmpty());
}

TEST(TopicConstants, NamedLikeATopicAndHoldingAPlausibleName) {
  const FactVec facts = storageFacts(std::string(kKafkaImport) +  // 1
                                     "object Topics {\n"          // 2
                                     "  val OrdersTopic = \"orders.created\"\n"  // 3
                                     "  private final val DLQ_QUEUE = \"orders-dlq\"\n"  // 4
                                     "  var eventsStream = \"events\"\n"  // 5
                                     "  val typedTopic: String = \"typed\"\n"  // 6
                                     "  lazy val rawTopic = \"\"\"raw.topic\"\"\"\n"  // 7
                                     "  val topicName = \"orders\"\n"  // 8
                                     "  val eventsTopic = s\"events-$env\"\n"  // 9
                                     "  val dollarTopic = \"a$b\"\n"  // 10
                                     "  val hiddenStream = \".internal\"\n"  // 11
                                     "  val webhookQueue = \"jobs/retry\"\n"  // 12
                                     "  val spacedTopic = \"a b\"\n"  // 13
                                     "  val hostTopic = \"host:9092\"\n"  // 14
                                     "  val askTopic = \"a?\"\n"  // 15
                                     "  val hashTopic = \"a#\"\n"  // 16
                                     "  val backTopic = \"a\\\\b\"\n"  // 17
                                     "  val emptyTopic = \"\"\n"  // 18
                                     "  val numberTopic = 42\n"  // 19
                                     "  val (aTopic, bTopic) = (\"a\", \"b\")\n"  // 20
                                     "  val cTopic, dTopic = \"cd\"\n"  // 21
                                     "  class Inner { def f = { val innerQUEUE = \"inner\"; 1 } }\n"  // 22
                                     "  val longTopic = \"" + std::string(200, 'x') + "\"\n"  // 23
                                     "  val tooLongTopic = \"" + std::string(201, 'x') + "\"\n"  // 24
                                     "}\n");
  EXPECT_THAT(storageSummary(facts),
              ElementsAre("topic orders.created@3", "topic orders-dlq@4", "topic events@5", "topic typed@6",
                          "topic raw.topic@7", "topic inner@22", "topic " + std::string(200, 'x') + "@23"));

  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.kind, "storage");
  EXPECT_EQ(f.PropString("language"), "scala");
  EXPECT_EQ(f.PropString("storage_kind"), "topic");
  EXPECT_EQ(f.PropString("messaging"), "kafka");
  EXPECT_EQ(f.PropString("source"), "scala-topic-const");
  // The name is kept as written; lower case is used only to compare its ending.
  EXPECT_EQ(f.PropString("declared_as"), "OrdersTopic");
  EXPECT_EQ(f.PropCount(), 5u);
  EXPECT_THAT(testutil::Targets(f, "declares"), ElementsAre("db"));
  EXPECT_EQ(facts[1].PropString("declared_as"), "DLQ_QUEUE");
}

TEST(TopicConstants, TheGateIsASubstringOfTheWholeFile) {
  // Holds a valid topic constant but no messaging text of its own, so the head alone decides the
  // outcome.
  const std::string body = "object T { val ordersTopic = \"orders\" }\n";
  struct Case {
    std::string head;
    bool topics;
  };
  // A head may match more than one entry, and where the text stands does not matter: a comment and
  // a string literal open the gate as an import does. The Kafka and KAFKA heads stay shut because
  // the search respects case.
  for (const Case& c : std::vector<Case>{
           {"import org.apache.kafka.common._\n", true},
           {"import fs2.kafka._\n", true},
           {"import akka.kafka.scaladsl._\n", true},
           {"import org.apache.pekko.kafka._\n", true},
           {"// reads from kafka.example\n", true},
           {"import org.apache.pulsar.client._\n", true},
           {"import com.sksamuel.avro4s.AvroSchema\n", true},
           {"val url = \"amqp://broker\"\n", true},
           {"import com.rabbitmq.client._\n", true},
           {"// see the jmsx notes\n", true},
           {"import software.amazon.awssdk.services.sqs.SqsClient\n", true},
           {"import software.amazon.awssdk.services.sns.SnsClient\n", true},
           {"import org.apache.Kafka\n", false},
           {"import KAFKA.client\n", false},
           {"import software.amazon.awssdk.services.s3.S3Client\n", false},
           {"", false},
       }) {
    EXPECT_EQ(importsMessaging(c.head + body), c.topics) << c.head;
    // The amqp head declares a val itself, but url ends in none of the three suffixes, so the
    // count stays at one.
    EXPECT_EQ(storageFacts(c.head + body).size(), c.topics ? 1u : 0u) << c.head;
  }
}

TEST(StorageFacts, TablesComeBeforeTopics) {
  const FactVec facts = storageFacts(std::string(kKafkaImport) +
                                     "object A {\n"
                                     "  val auditTopic = \"audit\"\n"
                                     "  class Users(tag: Tag) extends Table[User](tag, \"users\")\n"
                                     "  val laterQueue = \"later\"\n"
                                     "}\n");
  EXPECT_THAT(storageSummary(facts), ElementsAre("table users@4", "topic audit@3", "topic later@5"));
}

TEST(TopicConstants, PlausibleNames) {
  struct Case {
    std::string literal;
    bool plausible;
  };
  // Covers the edges of each rule without parsing: both sides of the length limit, a dot at the
  // end against one in front, and each barred character. The C++ literal for the backslash case
  // holds a single backslash.
  for (const Case& c : std::vector<Case>{
           {"orders", true},
           {"orders.v1-dlq_2", true},
           {"x.", true},
           {std::string(200, 'a'), true},
           {"", false},
           {std::string(201, 'a'), false},
           {".hidden", false},
           {"a b", false},
           {"a/b", false},
           {"a\\b", false},
           {"a:b", false},
           {"a?b", false},
           {"a#b", false},
       }) {
    EXPECT_EQ(plausibleTopicName(c.literal), c.plausible) << c.literal;
  }
}

}  // namespace
}  // namespace tarvo::scalaextractor
