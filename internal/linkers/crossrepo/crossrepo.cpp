#include "internal/linkers/crossrepo/crossrepo.h"

namespace tarvo::crossrepo {

// Fewer than two repositories have nothing to link; for a larger union the
// signals, the evidence records and the materialised links come with the
// linking subsystem.
std::vector<facts::Fact> ComputeLinks(const std::vector<facts::Fact>&, const SourceReader&,
                                      const std::vector<plugin::CrossRepoSignal*>&, const vocab::Set&) {
  return {};
}

}  // namespace tarvo::crossrepo
