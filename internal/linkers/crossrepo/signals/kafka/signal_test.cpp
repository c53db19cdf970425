/*
 * Checks which topic facts become edges when the Kafka signal runs alone through
 * crossrepo::ComputeLinks. Topic and Repo build the facts, and Edges prints each dependency with
 * its topic samples, count and signal name.
 */
#include "internal/linkers/crossrepo/signals/kafka/signal.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/linkers/crossrepo/crossrepo.h"

namespace tarvo::signals::kafka {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An empty role or messaging leaves that property unset, which the signal treats differently from
// "producer" or another protocol.
facts::Fact Topic(std::string_view repo, std::string_view name, std::string_view role = "consumer",
                  std::string_view messaging = "kafka") {
  facts::Fact f;
  f.kind = "storage";
  f.name = name;
  f.repo = repo;
  f.SetProp("storage_kind", "topic");
  if (!role.empty()) f.SetProp("messaging_role", base::Str(role));
  if (!messaging.empty()) f.SetProp("messaging", base::Str(messaging));
  return f;
}

facts::Fact Repo(std::string_view label) {
  facts::Fact f;
  f.kind = "module";
  f.name = ".";
  f.repo = label;
  return f;
}

// The same vocabulary goes to the signal and to ComputeLinks, so a changed separator holds for the
// whole run.
std::vector<std::string> Edges(const std::vector<facts::Fact>& facts, vocab::Set v = vocab::Default()) {
  Signal signal(v);
  std::vector<plugin::CrossRepoSignal*> signals = {&signal};
  std::vector<std::string> out;
  for (const auto& f : crossrepo::ComputeLinks(facts, {}, signals, v)) {
    if (f.kind != "dependency") continue;
    out.push_back(f.name.str() + ": " + base::format_value(f.PropAny("topic_samples")) + " " +
                  base::format_value(f.PropAny("topic_count")) + " " + base::format_value(f.PropAny("via")));
  }
  return out;
}

TEST(KafkaSignal, ConsumerLinksToTheRepositoryNamedByTheTopicPrefix) {
  // The prefix matches Billing-Service despite case and hyphen. Spaces are trimmed for the owner
  // but kept in the sample, so " billingservice.invoice.paid " and the unpadded name count as two
  // of the three topics.
  EXPECT_THAT(Edges({Repo("Billing-Service"), Topic("orders", "billingservice.invoice.created"),
                     Topic("orders", "billingservice.invoice.paid", "", ""),
                     Topic("orders", " billingservice.invoice.paid ", "listener", "Kafka-Secure")}),
              ElementsAre("orders -> Billing-Service: [ billingservice.invoice.paid  "
                          "billingservice.invoice.created billingservice.invoice.paid] 3 [kafka]"));
}

TEST(KafkaSignal, ProducersOtherProtocolsOwnTopicsAndUnknownOwnersLinkNothing) {
  // In order: a producer, another protocol, a topic of the consumer itself, an owner that is no
  // loaded repository, and a name whose part before the first "." is empty.
  EXPECT_THAT(Edges({Repo("billing"), Topic("orders", "billing.invoice.created", "producer"),
                     Topic("orders", "billing.invoice.created", "consumer", "rabbitmq"),
                     Topic("billing", "billing.invoice.created"), Topic("orders", "shipping.sent"),
                     Topic("orders", ".leading")}),
              IsEmpty());
}

TEST(KafkaSignal, ANameWithoutSeparatorIsItsOwnOwnerAndTheSeparatorIsConfigurable) {
  EXPECT_THAT(Edges({Repo("billing"), Topic("orders", "billing")}),
              ElementsAre("orders -> billing: [billing] 1 [kafka]"));
  vocab::Set dash = vocab::Default();
  // With "-" as separator, "billing-invoices" is cut to "billing".
  dash.topic_owner_separator = "-";
  EXPECT_THAT(Edges({Repo("billing"), Topic("orders", "billing-invoices")}, dash),
              ElementsAre("orders -> billing: [billing-invoices] 1 [kafka]"));
}

}  // namespace
}  // namespace tarvo::signals::kafka
