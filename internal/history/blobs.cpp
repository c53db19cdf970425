#include "internal/history/blobs.h"

namespace tarvo::history {

base::Result<BlobRef> writeBlob(std::string_view, const std::vector<Entry>&, int64_t, const Entry&, const Contents&) {
  return base::Error("not built yet");
}
base::Status pruneSegments(std::string_view, int64_t) { return {}; }

}  // namespace tarvo::history
