/*
 * Runs the binder over a fixture store and compares the marks it leaves on storage facts, then
 * tests the content key and the protocol rule directly. The binding tests render each fact's marks
 * and relations as one string under a key made of repository, file, line, topic and direction, and
 * compare whole maps of these strings. That way a mark too many fails as surely as a missing one.
 * The fixture is loaded afresh for each run, so the tests share no store.
 */
#include "internal/linkers/binders/messagingcontract/messagingcontract.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::messagingcontract {
namespace {

using ::testing::HasSubstr;

// The result of one run together with what it printed to stderr, so that a test can check both the
// marks and the log line.
struct McRun {
  linktest::Outcome outcome;
  std::string log;
};

// Runs the stages with this binder as the only registered one. The marks have to be read from the
// store in the returned outcome, as the input is taken as const.
McRun mcBindOver(const facts::Store& store) {
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  ::testing::internal::CaptureStderr();
  auto out = linktest::RunStages(store, plugins);
  // Fetching the text also ends the capture, so it is done before the expectation that may print a
  // message of its own.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.ok()) << out.error().message();
  return {std::move(*out), std::move(log)};
}

// Each call reads the file again, so a test starts from the marks stored in the fixture and not
// from those of another run.
std::shared_ptr<facts::Store> mcFixture() {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/messaging.jsonl");
  EXPECT_TRUE(store.ok()) << store.error().message();
  return *store;
}

// JSON keeps value types visible in the comparison: the text "1" and the number 1 print
// differently, and an empty list shows as [].
std::string mcJson(const base::Value& v) {
  std::string out;
  base::JsonWriter w(out);
  w.value(v);
  return out;
}

// One line per messaging prop the binder may write, absent ones left out,
// then the relations in order.
std::string mcMarks(const facts::Fact& f) {
  std::string s;
  for (const char* key :
       {"messaging_contract_status", "messaging_contract_candidate_count", "messaging_contract_bound",
        "messaging_contract_operation_id", "messaging_contract_file", "messaging_implementation_status",
        "messaging_implementation_count", "messaging_implemented_by", "messaging_duplicate_of",
        "messaging_canonical_file"}) {
    // Dropping the first 10 characters cuts "messaging_", so `messaging_contract_status` prints as
    // `contract_status`. An absent prop prints nothing, which is how a stale mark that was cleared
    // differs from one set to an empty value.
    if (const base::Value* v = f.Prop(key)) s += std::string(key).substr(10) + "=" + mcJson(*v) + " ";
  }
  // Relations are printed in stored order, unsorted, so the expectations also fix where new ones
  // are placed: after those the fact had before.
  for (const facts::Relation& r : f.Rels()) s += "[" + r.kind.str() + ":" + r.target.str() + "]";
  return s;
}

// Covers every storage fact, including those the binder must leave alone, whose string is empty if
// they carry no mark or relation. Facts that agree in all five key parts would overwrite each
// other here, so fixture entries need distinct keys.
std::map<std::string, std::string> mcStorageMarks(const facts::Store& store) {
  std::map<std::string, std::string> out;
  for (const facts::Fact& f : store.ByKind("storage")) {
    out[f.repo.str() + " " + f.file.str() + ":" + std::to_string(f.line) + " " + f.name.str() + " " +
        f.PropString("messaging_operation").str()] = mcMarks(f);
  }
  return out;
}

TEST(MessagingContract, MarksCallSitesAndDeclarationsOfTheirOwnRepository) {
  const McRun run = mcBindOver(*mcFixture());
  // The six are the two sites in producer.ts and one each in retry.go, audit.ts, metrics.ts and
  // logs.ts. The undeclared, mismatched and ambiguous sites are not counted.
  EXPECT_THAT(run.log,
              HasSubstr("[binder:messaging-contract] bound 6 messaging call site(s) to AsyncAPI operations\n"));

  // The expected strings follow the key order of `mcMarks`, not the order in which the binder sets
  // the props. Each mark is followed by a space, so a fact with marks but no relations ends in
  // one.
  const std::map<std::string, std::string> want = {
      // Two copies of one declaration are one contract: the copy names its
      // original, and both report the two implementing symbols (the two
      // sites in one symbol count once).
      {"shop asyncapi/orders.yaml:0 orders.created publish",
       "implementation_status=\"implemented\" implementation_count=2 "
       "implemented_by=[\"orders.Retry\",\"src/orders.OrderService.publish\"] "
       "[declares:asyncapi][implemented_by:orders.Retry][implemented_by:src/orders.OrderService.publish]"},
      {"shop asyncapi/v2/orders.yaml:0 orders.created publish",
       "implementation_status=\"implemented\" implementation_count=2 "
       "implemented_by=[\"orders.Retry\",\"src/orders.OrderService.publish\"] "
       "canonical_file=\"asyncapi/orders.yaml\" "
       "[declares:asyncapi/v2][implemented_by:orders.Retry][implemented_by:src/orders.OrderService.publish]"},
      {"shop src/orders/producer.ts:10 orders.created publish",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_operation_id=\"sendOrderCreated\" contract_file=\"asyncapi/orders.yaml\" "},
      {"shop src/orders/producer.ts:14 orders.created publish",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_operation_id=\"sendOrderCreated\" contract_file=\"asyncapi/orders.yaml\" "},
      {"shop src/orders/retry.go:7 orders.created publish",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_operation_id=\"sendOrderCreated\" contract_file=\"asyncapi/orders.yaml\" "},
      // The other direction of a declared topic.
      {"shop src/orders/consumer.ts:5 orders.created subscribe",
       "contract_status=\"undeclared\" contract_candidate_count=0 "},
      // Two declarations that differ in operationId: nothing is guessed, the
      // stale marks of an earlier run go and other relations keep their order.
      {"shop asyncapi/a.yaml:0 refunds publish",
       "implementation_status=\"unimplemented\" implementation_count=0 duplicate_of=[\"asyncapi/b.yaml\"] "
       "[declares:asyncapi]"},
      {"shop asyncapi/b.yaml:0 refunds publish",
       "implementation_status=\"unimplemented\" implementation_count=0 duplicate_of=[\"asyncapi/a.yaml\"] "
       "[declares:asyncapi][documents:refunds]"},
      {"shop src/refunds.ts:3 refunds publish", "contract_status=\"ambiguous\" contract_candidate_count=2 "},
      {"shop asyncapi/payments.yaml:0 payments publish",
       "implementation_status=\"unimplemented\" implementation_count=0 [declares:asyncapi]"},
      {"shop src/payments.ts:4 payments publish",
       "contract_status=\"protocol_mismatch\" contract_candidate_count=0 "},
      // Kafka in capitals; no code symbol: implemented, naming nobody.
      {"shop asyncapi/audit.yaml:0 audit publish",
       "implementation_status=\"implemented\" implementation_count=1 implemented_by=[] [declares:asyncapi]"},
      {"shop src/audit.ts:8 audit publish",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_operation_id=\"sendAudit\" contract_file=\"asyncapi/audit.yaml\" "},
      // The secure variant of kafka.
      {"shop asyncapi/audit.yaml:0 metrics subscribe",
       "implementation_status=\"implemented\" implementation_count=1 implemented_by=[\"src/metrics.read\"] "
       "[declares:asyncapi][implemented_by:src/metrics.read]"},
      {"shop src/metrics.ts:2 metrics subscribe",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_operation_id=\"onMetrics\" contract_file=\"asyncapi/audit.yaml\" "},
      // No protocol and no operationId on the declaration.
      {"shop asyncapi/audit.yaml:0 logs publish",
       "implementation_status=\"implemented\" implementation_count=1 implemented_by=[\"src/logs.write\"] "
       "[declares:asyncapi][implemented_by:src/logs.write]"},
      {"shop src/logs.ts:6 logs publish",
       "contract_status=\"bound\" contract_candidate_count=1 contract_bound=true "
       "contract_file=\"asyncapi/audit.yaml\" "},
      // Declared only in another repository; its earlier binding is cleared.
      {"shop src/orders/delete.ts:9 orders.deleted publish",
       "contract_status=\"undeclared\" contract_candidate_count=0 "},
      {"other other/asyncapi/orders.yaml:0 orders.deleted publish",
       "implementation_status=\"unimplemented\" implementation_count=0 [declares:other/asyncapi]"},
      {"shop asyncapi/orders.yaml:0 orders.cancelled publish",
       "implementation_status=\"unimplemented\" implementation_count=0 [declares:asyncapi]"},
      // Neither side: another source, another storage kind.
      {"shop src/cfg.ts:1 payments publish", ""},
      {"shop db/schema.sql:1 orders publish", ""},
  };
  // Comparing the complete maps also catches a storage fact that the run added or lost.
  EXPECT_EQ(mcStorageMarks(*run.outcome.store), want);
}

// The second run meets the marks as a restore reads them back (counts as
// floating-point numbers, lists as lists of values).
TEST(MessagingContract, ASecondRunOverRestoredFactsGivesTheSameMarks) {
  // The first run supplies both the expected marks and the input of the second, which goes through
  // a file in between.
  const McRun first = mcBindOver(*mcFixture());
  const base::TempTree tmp("messagingcontract");
  const std::string path = tmp.At("restored.jsonl");
  // Asserts rather than expects, since the rest of the test needs the file to exist.
  ASSERT_TRUE(first.outcome.store->WriteJSONLFile(path).ok());
  auto restored = linktest::LoadFixture(path);
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  const McRun second = mcBindOver(**restored);
  // The marks include each fact's relations: one set of "implemented_by".
  const std::map<std::string, std::string> want = mcStorageMarks(*first.outcome.store);
  const std::map<std::string, std::string> got = mcStorageMarks(*second.outcome.store);
  // Compares entry by entry so that a failure names the fact concerned; a key absent from the
  // second run shows as "(missing)".
  for (const auto& [key, marks] : want) EXPECT_EQ(got.count(key) ? got.at(key) : "(missing)", marks) << key;
  // The loop visits only the expected keys, so the size check is what reveals additional facts.
  EXPECT_EQ(got.size(), want.size());
}

TEST(MessagingContract, ContentLeavesOutTheSpecFileAndTheBindersMarks) {
  // The props are set out of key order on purpose of the check below: `operationId` and `tags` go
  // in before `message_schema` but must come out after it.
  facts::Fact a;
  a.SetProp("spec_file", "a.yaml");
  a.SetProp("operationId", "x");
  a.SetProp("tags", base::StringList{"b", "a"});
  a.SetProp("message_schema", base::ValueMap{{"type", "object"}, {"required", base::StringList{"id"}}});
  // From here on `b` is changed in ways that must not affect the content: another spec file and
  // two of the binder's marks.
  facts::Fact b = a;
  b.SetProp("spec_file", "b.yaml");
  b.SetProp("messaging_canonical_file", "a.yaml");
  // Set as a list of values, the form a restored fact has. The mark is left out by its key, so the
  // type of its value does not matter.
  b.SetProp("messaging_duplicate_of", base::ValueList{base::Value("c.yaml")});
  EXPECT_EQ(contractContentKey(a), contractContentKey(b));
  // Fixes the exact text: object keys ascend at both levels, while the list keeps its own order,
  // "b" before "a". Declarations whose tags are ordered differently therefore count as different.
  EXPECT_EQ(contractContentKey(a),
            R"({"message_schema":{"required":["id"],"type":"object"},"operationId":"x","tags":["b","a"]})");
  // A prop that is not on the excluded list counts as content, even one the binder has no special
  // knowledge of.
  b.SetProp("summary", "changed");
  EXPECT_NE(contractContentKey(a), contractContentKey(b));
}

TEST(MessagingContract, ProtocolCompatibility) {
  struct Case {
    const char* call_site;
    const char* contract;
    bool compatible;
  };
  // The rows cover letter case, surrounding blanks, a missing protocol on either side and two true
  // mismatches. The row of two blanks against "amqp" passes only because trimming leaves an empty
  // protocol. "kafka-secure" belongs to the family of "kafka", but "kafka-ssl" does not, so a
  // shared prefix is not enough.
  for (const Case& c : std::vector<Case>{{"kafka", "KAFKA", true},
                                         {" kafka ", "kafka-secure", true},
                                         {"kafka", "", true},
                                         {"  ", "amqp", true},
                                         {"kafka", "amqp", false},
                                         {"kafka", "kafka-ssl", false}}) {
    // The two protocols are added to the message because all rows share this one expectation.
    EXPECT_EQ(messagingProtocolsCompatible(c.call_site, c.contract), c.compatible)
        << c.call_site << " / " << c.contract;
  }
}

}  // namespace
}  // namespace tarvo::binders::messagingcontract
