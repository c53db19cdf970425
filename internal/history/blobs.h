// Writing stored revision contents: the segment choice, the atomic write of
// a revision file and the pruning of old segments. Called by the writer
// while it holds the log's lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/history/blobs.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// Stores the contents of entry (not yet in the log) after the entries read
// from the log; returns where they went. blob_keep: 0 means 200, negative
// prunes nothing.
base::Result<BlobRef> writeBlob(std::string_view root, const std::vector<Entry>& entries, int64_t blob_keep,
                                const Entry& entry, const Contents& contents);
base::Status pruneSegments(std::string_view root, int64_t blob_keep);

}  // namespace tarvo::history
