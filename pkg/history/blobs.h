// Reading stored revision contents: the segment layout, the replay of a
// patch chain and the rebuilding of a recorded snapshot.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/history.h"
#include "pkg/history/patch.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {

// "this revision's contents are no longer stored".
inline const base::ErrorTag kErrContentsGone{"this revision's contents are no longer stored"};

// Segments hold up to this many members.
inline constexpr int64_t kMembersPerSegment = 64;

// Fact lines that several revisions share (the members of a union record
// one text): views of bytes the record holds, and HashLines of the lines
// when it is the bytes' digest.
struct SharedLines {
  std::string bytes;
  // What the lines view when it is not bytes.
  std::shared_ptr<const void> owner;
  LineViews lines;
  // Whether bytes are exactly the lines, each ended by a line feed: their
  // digest is then HashLines of the lines.
  bool exact = false;
  // The digest of bytes ("sha256:" + hex), worked out on a thread of its
  // own while the lines are put to use. Declared after bytes, so that it
  // goes first and waits for that thread before the bytes do.
  std::shared_future<std::string> digest;
};

// What a writer hands in for one revision.
struct Contents {
  std::vector<std::string> FactLines;
  std::vector<std::string> InsightLines;
  facts::Receipt Receipt;
  // When set, the fact lines in place of FactLines.
  std::shared_ptr<const SharedLines> SharedFactLines;
};

// <root>/seg/%06d and <root>/seg/%06d/%04d.rev.gz.
std::string SegmentDir(std::string_view root, int64_t segment);
std::string RevisionPath(std::string_view root, int64_t segment, int64_t member);

struct ReplayedLines {
  std::vector<std::string> FactLines;     // sorted bytewise
  std::vector<std::string> InsightLines;  // sorted bytewise
  Revision Last;                          // the last member's revision
  // The Size of member 1's facts patch: the segment's full image, which
  // decides when a new segment starts.
  int64_t BaseSize = 0;
};
// The lines of segment s up to member m, each member's facts hash checked.
base::Result<ReplayedLines> LoadLines(std::string_view root, int64_t segment, int64_t member);
// LoadLines without copying a line: the lines are views into the inflated
// member files the record keeps.
struct ReplayedLineViews {
  std::vector<RevisionFileView> Members;  // the bytes the views point into
  LineViews FactLines;                    // sorted bytewise
  LineViews InsightLines;                 // sorted bytewise
  std::string FactsHash;                  // the last member's, checked against its lines
  int64_t BaseSize = 0;                   // as in ReplayedLines
};
base::Result<ReplayedLineViews> loadLineViews(std::string_view root, int64_t segment, int64_t member);

// The recorded snapshot of an entry; kErrContentsGone without a blob.
base::Result<std::shared_ptr<facts::Snapshot>> Load(std::string_view root, const Entry& entry);

base::Result<std::vector<facts::Fact>> decodeFactLines(const std::vector<std::string>& lines);
base::Result<std::vector<facts::Insight>> decodeInsightLines(const std::vector<std::string>& lines);
// Every insight as one compact JSON line, sorted bytewise.
base::Result<std::vector<std::string>> InsightLines(const std::vector<facts::Insight>& insights);

// The segment numbers under <root>/seg, ascending; empty when none.
base::Result<std::vector<int64_t>> Segments(std::string_view root);

}  // namespace tarvo::history
