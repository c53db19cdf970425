#include "pkg/history/blobs.h"

namespace tarvo::history {

std::string SegmentDir(std::string_view, int64_t) { return {}; }
std::string RevisionPath(std::string_view, int64_t, int64_t) { return {}; }
base::Result<ReplayedLines> LoadLines(std::string_view, int64_t, int64_t) { return kErrContentsGone; }
base::Result<std::shared_ptr<facts::Snapshot>> Load(std::string_view, const Entry&) { return kErrContentsGone; }
base::Result<std::vector<facts::Fact>> decodeFactLines(const std::vector<std::string>&) {
  return std::vector<facts::Fact>{};
}
base::Result<std::vector<facts::Insight>> decodeInsightLines(const std::vector<std::string>&) {
  return std::vector<facts::Insight>{};
}
base::Result<std::vector<std::string>> InsightLines(const std::vector<facts::Insight>&) {
  return std::vector<std::string>{};
}
base::Result<std::vector<int64_t>> Segments(std::string_view) { return std::vector<int64_t>{}; }

}  // namespace tarvo::history
