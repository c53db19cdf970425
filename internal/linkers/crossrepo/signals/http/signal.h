// The cross-repository signal "http": resolves every HTTP client call of the
// union to the repository that serves it, through the route matcher, and
// reports consumer-to-provider evidence and per-repository coverage of the
// edge type "http_client".
#pragma once

#include <string>

#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::http {

class Signal : public plugin::CrossRepoSignal {
 public:
  explicit Signal(routeindex::Matcher m) : m_(std::move(m)) {}

  void Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) override;
  std::string Name() override { return "http"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }

 private:
  routeindex::Matcher m_;
};

}  // namespace tarvo::signals::http
