/*
 * Turns each Kafka topic that a repository does not produce into an edge from that repository to
 * the one named by the topic's prefix.
 */
#include "internal/linkers/crossrepo/signals/kafka/signal.h"

#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"

namespace tarvo::signals::kafka {

std::string_view Signal::topicOwner(std::string_view topic) const {
  topic = base::trim_space(topic);
  const std::string& sep = v_->topic_owner_separator;
  // An empty separator cuts nothing (a configuration cannot make one).
  if (sep.empty()) return topic;
  return topic.substr(0, topic.find(sep));
}

void Signal::Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) {
  for (const facts::Fact& f : input.Facts()) {
    if (f.repo.empty() || f.kind != "storage" || f.PropString("storage_kind") != "topic") continue;
    const std::string_view messaging = f.PropString("messaging").view();
    // A topic without a messaging property counts as Kafka.
    if (!messaging.empty() && facts::MessagingProtocolFamily(messaging) != "kafka") continue;
    // Any role but producer passes, an unset one too.
    if (f.PropString("messaging_role") == "producer") continue;
    const std::string_view owner = topicOwner(f.name.view());
    if (owner.empty()) continue;
    auto [repo, ok] = input.ResolveRepo(owner);
    // An unknown owner gives no edge, nor does a repository that consumes its own topic.
    if (!ok || repo == f.repo.view()) continue;
    plugin::EdgeEvidence& edge = sink.Edge(f.repo.view(), repo);
    edge.Via("kafka");
    edge.Sample(kTopicsBucket, f.name.view());
  }
}

}  // namespace tarvo::signals::kafka
