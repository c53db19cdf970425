// A repository's revisions as this machine and its team know them: the
// local log merged with the revision records of a shared store into one
// time-ordered list, each revision remembering where it was seen and
// whence its contents can be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/history/history.h"
#include "pkg/history/share.h"

namespace tarvo::history {

struct UnionLines {
  std::vector<std::string> FactLines;
  std::vector<std::string> InsightLines;
};

// A revision seen locally, in the shared store, or both.
struct UnionRevision {
  history::Entry Entry;
  // "local", "local (pulled from <source>)", "store:<source>", in the order found.
  std::vector<std::string> Origins;
  bool Local = false;
  // The first store record of the revision; absent when the store never had it.
  std::optional<ShareRecord> Record;

  // The revision's fact and insight lines: the local contents when they are
  // stored, else the store's payload; kErrContentsGone when neither has
  // them. A damaged local revision is an error, never a fall-back.
  base::Result<UnionLines> Lines(std::string_view root, const Share* share) const;
};

// The local entries (the first of each id) and the store's records of repo
// (every repository's when empty), sorted by time, origin, locality,
// sequence and id. share may be null.
std::vector<UnionRevision> BuildUnion(const std::vector<Entry>& local, const Share* share, std::string_view repo);

// The repository identity union work uses: repo when given, else the last
// local entry's that names one, else the store's only repository.
base::Result<std::string> UnionRepo(const std::vector<Entry>& local, const Share* share, std::string_view repo);

// Whether a sorts strictly before b in a union.
bool unionBefore(const UnionRevision& a, const UnionRevision& b);

}  // namespace tarvo::history
