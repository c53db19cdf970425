// The Kafka topic signal: links a repository that consumes a topic to the
// repository that owns it, read from the topic's name, which by convention
// begins with the owning service's name and the vocabulary's separator.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/linkers/vocab/vocab.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::kafka {

inline const plugin::Bucket kTopicsBucket{"topics", "topic_count", "topic_samples", ""};

class Signal : public plugin::CrossRepoSignal {
 public:
  explicit Signal(std::shared_ptr<const vocab::Set> v) : v_(std::move(v)) {}
  explicit Signal(vocab::Set v) : v_(std::make_shared<const vocab::Set>(std::move(v))) {}

  void Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) override;
  std::string Name() override { return "kafka"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }

  // The topic name trimmed and cut before the first separator; the whole
  // trimmed name when it has none.
  std::string_view topicOwner(std::string_view topic) const;

 private:
  std::shared_ptr<const vocab::Set> v_;
};

}  // namespace tarvo::signals::kafka
