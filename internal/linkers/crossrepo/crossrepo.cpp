#include "internal/linkers/crossrepo/crossrepo.h"

#include "internal/linkers/crossrepo/input.h"
#include "internal/linkers/crossrepo/sink.h"

namespace tarvo::crossrepo {

std::vector<facts::Fact> ComputeLinks(const std::vector<facts::Fact>& facts, const SourceReader& reader,
                                      const std::vector<plugin::CrossRepoSignal*>& signals,
                                      const vocab::Set& vocab) {
  Input input(facts, reader);
  // Labels that differ only in case, blanks, hyphens and underscores are one
  // repository: such a store has nothing to link.
  if (input.RepoList().size() < 2) return {};

  Sink sink(vocab.thresholds.max_samples);
  for (const plugin::SignalPhase phase : {plugin::kPhaseDirectional, plugin::kPhaseSymmetric}) {
    sink.SetPhase(phase);
    for (plugin::CrossRepoSignal* signal : signals) {
      if (signal != nullptr && signal->Phase() == phase) signal->Contribute(input, sink);
    }
  }
  return sink.Materialize(input.RepoList());
}

}  // namespace tarvo::crossrepo
