/*
 * Checks the messaging-coverage insights in three settings: on a stored fixture holding all three
 * cases, on facts built in the test for the cap and the empty result, and behind the binder that
 * writes the marks. The explainer runs through the linktest helpers, and titles, texts and
 * evidence are then compared. Evidence is flattened to one text per entry, so a single matcher can
 * check a whole list and its order.
 */
#include "internal/explainers/messagingcoverage/messagingcoverage.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/binders/messagingcontract/messagingcontract.h"
#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::messagingcoverage {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// Each entry reads file|symbol|fact|detail|line. Evidence is optional; when unset the result is
// empty, so a matcher reports a mismatch and nothing unset is dereferenced.
std::vector<std::string> mcovEvidence(const facts::Insight& in) {
  std::vector<std::string> out;
  if (!in.evidence) return out;
  for (const facts::Evidence& e : *in.evidence) {
    out.push_back(e.file.str() + "|" + e.symbol.str() + "|" + e.fact.str() + "|" + e.detail.str() + "|" +
                  std::to_string(e.line));
  }
  return out;
}

TEST(MessagingCoverage, ReportsEachCasePerRepository) {
  const std::vector<facts::Insight> got =
      linktest::ExplainFixture<Explainer>(std::string(TARVO_TESTDATA) + "/marks.jsonl");
  // The assertion also guards the fixed positions 1, 3 and 4 used below. Cases come in the order
  // they are emitted, then labels in byte order, which puts "(unlabeled)" before "a" because a
  // bracket sorts below letters.
  ASSERT_THAT(linktest::Titles(got),
              ElementsAre("Undeclared messaging operations: 1 call site(s) in (unlabeled) have no AsyncAPI contract",
                          "Undeclared messaging operations: 5 call site(s) in a have no AsyncAPI contract",
                          "Undeclared messaging operations: 1 call site(s) in b have no AsyncAPI contract",
                          "Unimplemented messaging contract candidates: 2 AsyncAPI operation(s) in a have no "
                          "detected code",
                          "Conflicting messaging contracts: 1 operation(s) in a declared inconsistently across specs"));

  // One site seen twice is one item; the items sort by file, name, line as
  // a number, then symbol.
  const facts::Insight& undeclared = got[1];
  // Explain does not set the source itself; it is filled in by the code that runs the explainer.
  EXPECT_EQ(undeclared.source, "messaging-coverage");
  EXPECT_EQ(undeclared.confidence, 0.9);
  EXPECT_FALSE(undeclared.informational);
  EXPECT_TRUE(undeclared.metrics.empty());
  EXPECT_THAT(undeclared.actions,
              ElementsAre("Declare the operation in AsyncAPI or load the specification that owns it",
                          "Remove the call if the messaging operation is obsolete"));
  // The last two entries read alike but are separate items, because the item key includes the line
  // while the evidence line stays 0. Within src/z.ts audit precedes orders, since the name is
  // compared before line and symbol.
  EXPECT_THAT(mcovEvidence(undeclared),
              ElementsAre("src/m.ts|m.a|orders|publish orders has no matching AsyncAPI operation|0",
                          "src/m.ts|m.b|orders|publish orders has no matching AsyncAPI operation|0",
                          "src/z.ts|z.read|audit|subscribe audit has no matching AsyncAPI operation|0",
                          "src/z.ts|z.send|orders|publish orders has no matching AsyncAPI operation|0",
                          "src/z.ts|z.send|orders|publish orders has no matching AsyncAPI operation|0"));
  // Samples give one detail per item and do not merge equal texts, so the same sentence appears
  // four times for orders.
  EXPECT_EQ(undeclared.description,
            "Tarvo detected 5 static messaging call site(s) in a whose topic and direction match no AsyncAPI "
            "operation in the repository. Samples: publish orders has no matching AsyncAPI operation; publish "
            "orders has no matching AsyncAPI operation; subscribe audit has no matching AsyncAPI operation; "
            "publish orders has no matching AsyncAPI operation; publish orders has no matching AsyncAPI "
            "operation.");

  // The copy that names its canonical declaration is left out.
  const facts::Insight& unimplemented = got[3];
  EXPECT_EQ(unimplemented.confidence, 0.65);
  // The gap between the two bars is the symbol, which declarations do not carry. The first entry
  // has the form that a missing operationId gives, with the fact name in both places; the second
  // shows an operationId that differs from the name.
  EXPECT_THAT(mcovEvidence(unimplemented),
              ElementsAre("asyncapi/orders.yaml||orders.cancelled|AsyncAPI operation orders.cancelled (publish "
                          "orders.cancelled) has no detected implementation|0",
                          "asyncapi/orders.yaml||orders.created|AsyncAPI operation sendOrderCreated (publish "
                          "orders.created) has no detected implementation|0"));
  EXPECT_THAT(unimplemented.actions,
              ElementsAre("Verify each operation against wrappers and runtime topic configuration",
                          "Add the implementing repository or client library to the snapshot if it is missing"));

  // Only a list holding texts is a conflict.
  const facts::Insight& conflicting = got[4];
  // The other files are joined by a comma in the order of the property's list.
  EXPECT_EQ(conflicting.description,
            "Tarvo found 1 AsyncAPI operation(s) in a declared more than once with different content — a "
            "different operationId, message or schema — across the specs loaded. A binding to either cannot be "
            "resolved. Samples: publish refunds also declared, inconsistently, in asyncapi/y.yaml, "
            "asyncapi/z.yaml.");
  EXPECT_THAT(conflicting.actions, ElementsAre("Reconcile the conflicting spec files, or remove the stale one"));
}

TEST(MessagingCoverage, CapsSamplesAndEvidenceAtTwentyFive) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 30; i++) {
    facts::Fact f;
    f.kind = "storage";
    // Starting at 100 gives each name three digits, so text order matches number order. The names
    // run from t100 to t129, the 25th is t124 and five are left over, which the ending checked
    // below relies on.
    f.name = "t" + std::to_string(100 + i);
    f.file = "src/a.ts";
    f.line = i + 1;
    f.repo = "r";
    f.SetProp("messaging_contract_status", "undeclared");
    f.SetProp("messaging_operation", "publish");
    facts.push_back(std::move(f));
  }
  const std::vector<facts::Insight> got = linktest::ExplainWith<Explainer>(std::move(facts));
  ASSERT_EQ(got.size(), 1u);
  // The title counts all 30 items; the cap applies to samples and evidence only.
  EXPECT_EQ(got[0].title, "Undeclared messaging operations: 30 call site(s) in r have no AsyncAPI contract");
  EXPECT_THAT(got[0].description, ::testing::StartsWith("Tarvo detected 30 static"));
  EXPECT_THAT(got[0].description,
              EndsWith("; publish t124 has no matching AsyncAPI operation (+5 more)."));
  // The evidence is optional, so it is checked before being dereferenced.
  ASSERT_TRUE(got[0].evidence);
  EXPECT_EQ(got[0].evidence->size(), 25u);
}

TEST(MessagingCoverage, NothingWithoutTheBindersMarks) {
  facts::Fact f;
  f.kind = "storage";
  f.name = "orders";
  f.SetProp("storage_kind", "topic");
  // An empty list must not count as a conflict. With no status properties set either, none of the
  // three checks applies and a plain topic fact yields nothing.
  f.SetProp("messaging_duplicate_of", base::StringList{});
  EXPECT_THAT(linktest::ExplainWith<Explainer>({f}), IsEmpty());
}

// The binder's marks as this explainer reads them: the declaration no code
// sends to is the one gap.
TEST(MessagingCoverage, FollowsTheMessagingContractBinder) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/unbound.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  linktest::Plugins plugins;
  // The explainer reports only what is marked, so the binder has to run on these facts first; the
  // insight expected below depends on both stages.
  plugins.binders = {std::make_shared<binders::messagingcontract::Binder>()};
  plugins.explainers = {std::make_shared<Explainer>()};
  ::testing::internal::CaptureStderr();
  // What the stages print to stderr is captured around this call and dropped, so the test says
  // nothing about it.
  auto out = linktest::RunStages(**store, plugins);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok()) << out.error().message();
  // Asserted first because the next check reads insights[0].
  ASSERT_THAT(linktest::Titles(out->insights),
              ElementsAre("Unimplemented messaging contract candidates: 1 AsyncAPI operation(s) in shop have no "
                          "detected code"));
  // Here the operationId, sendOrderCancelled, leads the detail and the fact name follows in
  // brackets.
  EXPECT_THAT(mcovEvidence(out->insights[0]),
              ElementsAre("asyncapi/orders.yaml||orders.cancelled|AsyncAPI operation sendOrderCancelled (publish "
                          "orders.cancelled) has no detected implementation|0"));
}

}  // namespace
}  // namespace tarvo::explainers::messagingcoverage
