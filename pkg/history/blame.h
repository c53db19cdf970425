// Blame: when lines matching a pattern entered and left a repository's
// recorded facts (or findings), found by walking its revisions oldest first
// and comparing each readable revision's matching lines with those of the
// last readable one before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/history/history.h"
#include "pkg/history/share.h"
#include "pkg/history/union.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::history {

// One revision whose matching lines changed.
struct BlameEvent {
  history::Entry Entry;              // "Entry"
  std::vector<std::string> Added;    // "Added", null when empty; sorted bytewise
  std::vector<std::string> Removed;  // "Removed", null when empty; sorted bytewise
  std::vector<std::string> Origins;  // "origins", left out when empty
};

// The result of one search.
struct Blame {
  std::string Pattern;             // "Pattern": as the caller gave it
  std::vector<BlameEvent> Events;  // "Events": in walk order, null when none
  int64_t Scanned = 0;             // "Scanned": revisions whose lines were read
  int64_t Skipped = 0;             // "Skipped": revisions whose contents are gone
  int64_t Pruned = 0;              // "Pruned": revisions the store's retention removed

  // The entry of the first event that adds lines; nullopt when none does.
  std::optional<history::Entry> Introduced() const;
  // Whether more matching lines were added than removed over all events.
  bool Present() const;
};

// Searches the revisions in the order given. findings searches the finding
// lines instead of the fact lines; first stops at the first event that adds
// lines. share may be null. Fails for an empty pattern and for a revision
// that cannot be read for a reason other than contents gone, pruned or
// missing from the store.
base::Result<Blame> BlameUnion(std::string_view root, const std::vector<UnionRevision>& revisions, const Share* share,
                               std::string_view pattern, bool findings, bool first);
// BlameUnion over local entries only.
base::Result<Blame> BlameLines(std::string_view root, const std::vector<Entry>& entries, std::string_view pattern,
                               bool findings, bool first);

// The blame result as JSON, keys in field order.
void WriteJSON(base::JsonWriter& w, const Blame& b);

// Matching lines (as stored) and how often each occurs.
using MatchCounts = std::map<std::string, int64_t, std::less<>>;

struct MatchDelta {
  std::vector<std::string> Added;
  std::vector<std::string> Removed;
};

// The pattern in the form the stored lines are searched for: "<", ">" and
// "&" as the JSON writer escapes them, then lower-cased.
std::string canonicalNeedle(std::string_view pattern);
// Whether a stored line holds the needle, ignoring case.
bool lineMatches(std::string_view line, std::string_view needle);
// The lines that hold the needle, counted.
MatchCounts matching(const std::vector<std::string>& lines, std::string_view needle);
// Each line once per occurrence it gained (Added) or lost (Removed) from
// prev to cur; both sorted bytewise.
MatchDelta matchDelta(const MatchCounts& prev, const MatchCounts& cur);

}  // namespace tarvo::history
