/*
 * Finds the revisions at which lines holding a pattern appeared or disappeared, by counting the
 * matching lines of each readable revision and comparing them with the last one read. BlameUnion
 * drives a BlameWalk, which has two ways to read: local revisions with a blob go through
 * SegmentReplay, which moves forward patch by patch, and the rest, or those whose local contents
 * are gone, are loaded whole. Both ways update the same previous counts, so they can alternate
 * within a walk. Facts hashes are checked in batches behind the replay, so the walk must end with
 * Finish before its events are returned.
 */
#include "pkg/history/blame.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "internal/base/cancel.h"
#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"
#include "internal/parallel/map_files.h"
#include "pkg/history/blobs.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {
namespace {

base::Error blameRevisionError(const UnionRevision& rev, base::Error cause) {
  return base::Error::wrap(fmt::format("revision {}", ShortID(rev.Entry.ID)), std::move(cause));
}

// A template so that owned strings and the replay's string views are counted by the same code. The
// lookup by view avoids building a string for a line that is already counted.
template <class Lines>
MatchCounts matchingOf(const Lines& lines, std::string_view needle) {
  MatchCounts out;
  for (const auto& line : lines) {
    if (!lineMatches(line, needle)) continue;
    auto it = out.find(std::string_view(line));
    if (it == out.end()) it = out.emplace(std::string(line), 0).first;
    ++it->second;
  }
  return out;
}

void appendCopies(std::vector<std::string>& out, const std::string& line, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out.push_back(line);
}

// The delta a signed change of counts stands for; drops the zeros from net.
MatchDelta deltaOfNet(const MatchCounts& net) {
  MatchDelta out;
  for (const auto& [line, n] : net) {
    // A line removed and added back nets to 0 and appears in neither list; a net of -2 puts two
    // copies in Removed. Map order leaves both lists sorted bytewise.
    if (n > 0) appendCopies(out.Added, line, n);
    if (n < 0) appendCopies(out.Removed, line, -n);
  }
  return out;
}

// Moves counts forward by a net change. A line whose count drops to zero is erased, so the map
// holds only lines that are present: a count of 1 with a net of -1 disappears.
void applyNet(MatchCounts& counts, const MatchCounts& net) {
  for (const auto& [line, n] : net) {
    if (n == 0) continue;
    auto it = counts.try_emplace(line, 0).first;
    it->second += n;
    if (it->second <= 0) counts.erase(it);
  }
}

// A walk's replay of one segment, carried from member to member: the next
// revision of the same segment costs only its own patches, not a replay of
// the segment from member 1. Every member's facts hash is still checked,
// in batches spread over the workers.
class SegmentReplay {
 public:
  explicit SegmentReplay(std::string_view root)
      : root_(root), batch_(std::max<size_t>(parallel::Parallelism(), 1)) {}

  // Whether (segment, member) lies ahead of the replayed member.
  bool CanAdvanceTo(int64_t segment, int64_t member) const {
    // Patches only lead forward, so the same member or an earlier one needs a Reset, as does
    // another segment.
    return valid_ && segment == segment_ && member > member_;
  }

  // Drops waiting hash checks without running them, so call Flush first if their result matters.
  // The line views may point into the files released here and must not be read until Reset has
  // rebuilt them.
  void Invalidate() {
    valid_ = false;
    pending_.clear();
    files_.clear();
  }

  // Replays the segment from member 1 (every member checked).
  base::Status Reset(int64_t segment, int64_t member) {
    Invalidate();
    auto lines = LoadLines(root_, segment, member);
    if (!lines) return lines.error();
    baseFacts_ = std::move(lines->FactLines);
    baseInsights_ = std::move(lines->InsightLines);
    // The views point into the base vectors, so they are built after the move, and those vectors
    // must stay unchanged while the replay is in use.
    facts_ = std::make_shared<const LineViews>(baseFacts_.begin(), baseFacts_.end());
    insights_ = LineViews(baseInsights_.begin(), baseInsights_.end());
    // Seeds the known hash with the loaded image, so later members that leave the facts alone need
    // no hashing of their own.
    checked_ = {facts_, lines->Last.FactsHash};
    segment_ = segment;
    member_ = member;
    valid_ = true;
    return {};
  }

  // Applies the members after the replayed one up to member, adding the
  // matching lines of their patches (facts, or findings) to net. Errors are
  // named after the revision they were met for (rev, or an earlier one
  // whose hash check was waiting).
  base::Status Advance(const UnionRevision& rev, int64_t member, std::string_view needle, bool findings,
                       MatchCounts& net) {
    // From member 3 to member 6 this applies 4, 5 and 6, and net sums the changes of all three.
    for (int64_t k = member_ + 1; k <= member; ++k) {
      if (base::Status st = applyMember(rev, k, needle, findings, net); !st) {
        valid_ = false;
        // Checks still waiting belong to members applied earlier, so a mismatch among them is
        // reported ahead of this failure.
        if (base::Status checked = Flush(); !checked) return checked;
        return blameRevisionError(rev, st.error());
      }
    }
    return {};
  }

  // Checks the hashes still waiting; the first mismatch in walk order is
  // the error, named after the revision it was read for.
  base::Status Flush() {
    if (pending_.empty()) return {};
    std::vector<const LineViews*> images;
    for (const Pending& p : pending_) {
      const LineViews* image = p.image.get();
      // Members without fact changes share one image and stand next to each other, so comparing
      // with the last entry removes the repeats. With waiting images A, A, B, C, C and A already
      // checked, only B and C are hashed.
      if (image != checked_.first.get() && (images.empty() || images.back() != image)) images.push_back(image);
    }
    // The hashes come back in the order of images; the lookup below relies on that.
    auto hashes = parallel::MapFiles(base::Context::background(), images,
                                     [](const LineViews* image) { return hashLineViews(*image); });
    for (const Pending& p : pending_) {
      std::string got;
      // checked_ moves along with this loop, so a repeated image reuses the hash just matched. Its
      // recorded hash is still compared, since each member stores its own.
      if (p.image == checked_.first) {
        got = checked_.second;
      } else {
        const auto at = std::find(images.begin(), images.end(), p.image.get()) - images.begin();
        got = hashes[static_cast<size_t>(at)];
      }
      if (got != p.want) {
        base::Error err(fmt::format(
            "segment {} member {}: reconstruction does not match the recorded facts hash (got {}, want {}) — the "
            "stored history is damaged at this revision",
            segment_, p.member, ShortID(got), ShortID(p.want)));
        pending_.clear();
        valid_ = false;
        return base::Error::wrap(fmt::format("revision {}", p.revision), std::move(err));
      }
      checked_ = {p.image, std::move(got)};
    }
    pending_.clear();
    return {};
  }

  const LineViews& Facts() const { return *facts_; }
  const LineViews& Insights() const { return insights_; }

 private:
  struct Pending {
    std::string revision;  // short id of the revision being read
    int64_t member = 0;
    // Shared ownership keeps the image alive until its check, even after the replay has moved on
    // to a newer one.
    std::shared_ptr<const LineViews> image;
    std::string want;
  };

  // Moves the replay on by one member: patches both line sets, adds the matching patch lines to
  // net and queues the hash check.
  base::Status applyMember(const UnionRevision& rev, int64_t k, std::string_view needle, bool findings,
                           MatchCounts& net) {
    auto file = readRevisionFileView(RevisionPath(root_, segment_, k));
    if (!file) return file.error();
    const RevisionView& view = file->rev;
    if (!view.Facts.Empty()) {
      // Patches into a new image because waiting checks may still hold the old one. An empty patch
      // keeps the pointer, which lets Flush recognise an unchanged image.
      auto next = std::make_shared<LineViews>();
      if (base::Status st = applySorted(*facts_, view.Facts.Del, view.Facts.Add, *next); !st) {
        return base::Error::wrap(fmt::format("segment {} member {}", segment_, k), st.error());
      }
      facts_ = std::move(next);
    }
    if (!view.Insights.Empty()) {
      // Findings are not queued for a hash check, so they need no shared image.
      LineViews next;
      if (base::Status st = applySorted(insights_, view.Insights.Del, view.Insights.Add, next); !st) {
        return base::Error::wrap(fmt::format("segment {} member {} insights", segment_, k), st.error());
      }
      insights_ = std::move(next);
    }
    const PatchView& patch = findings ? view.Insights : view.Facts;
    for (std::string_view line : patch.Del) {
      if (lineMatches(line, needle)) net[std::string(line)] -= 1;
    }
    for (std::string_view line : patch.Add) {
      if (lineMatches(line, needle)) net[std::string(line)] += 1;
    }
    // The facts image is queued even when findings are searched: the check covers the revision,
    // not the search.
    pending_.push_back({ShortID(rev.Entry.ID), k, facts_, std::string(view.FactsHash)});
    // Patched images hold views into this file, so it is kept until Invalidate. The move comes
    // last because view and patch refer to the file being moved.
    files_.push_back(std::move(*file));
    member_ = k;
    if (pending_.size() >= batch_) return Flush();
    return {};
  }

  std::string root_;
  // Waiting checks that trigger a Flush, one per worker. A larger batch keeps more images in
  // memory.
  size_t batch_;
  bool valid_ = false;
  int64_t segment_ = 0;
  int64_t member_ = 0;
  // The lines the views point into: the replayed start and the member files.
  std::vector<std::string> baseFacts_;
  std::vector<std::string> baseInsights_;
  std::vector<RevisionFileView> files_;
  std::shared_ptr<const LineViews> facts_;
  LineViews insights_;
  // The last image whose hash is known to match, and that hash.
  std::pair<std::shared_ptr<const LineViews>, std::string> checked_;
  std::vector<Pending> pending_;
};

// Only Read fills the delta and moves the previous counts. After Skipped or Pruned the next
// readable revision is compared with the one before the gap.
enum class ReadOutcome { Read, Skipped, Pruned };

// One walk over revisions; prev holds the matching lines of the last
// revision read.
class BlameWalk {
 public:
  // The needle must already be in canonical form, because matching folds the case of the line
  // only. share is kept as a pointer and must outlive the walk.
  BlameWalk(std::string_view root, const Share* share, std::string needle, bool findings)
      : root_(root), share_(share), needle_(std::move(needle)), findings_(findings), replay_(root) {}

  // The delta of rev against the last revision read, or why it was not read.
  base::Result<ReadOutcome> Read(const UnionRevision& rev, MatchDelta& delta) {
    if (rev.Local && rev.Entry.Blob) {
      auto served = readReplayed(rev, delta);
      if (!served) return served.error();
      if (*served) return ReadOutcome::Read;
    }
    return readWhole(rev, delta);
  }

  // Checks the hashes of the last, incomplete batch. Without this call a mismatch there would go
  // unnoticed.
  base::Status Finish() { return replay_.Flush(); }

 private:
  // false when the local contents are gone, so that the revision's other
  // sources decide.
  base::Result<bool> readReplayed(const UnionRevision& rev, MatchDelta& delta) {
    const BlobRef blob = *rev.Entry.Blob;
    if (replay_.CanAdvanceTo(blob.Segment, blob.Member)) {
      MatchCounts net;
      base::Status st = replay_.Advance(rev, blob.Member, needle_, findings_, net);
      // Advance may have filled net in part. That is dropped, and prev_ still describes the last
      // revision read.
      if (!st) return goneOr(rev, st.error(), true);
      // When the previous counts belong to the replay's last member, the net change is the delta
      // and no full count is needed. After a whole read in between they do not, and the code falls
      // through to counting the current lines.
      if (prevIsReplay_) {
        delta = deltaOfNet(net);
        applyNet(prev_, net);
        return true;
      }
    } else {
      // Reset discards waiting checks, so they have to run before it.
      if (base::Status st = replay_.Flush(); !st) return st.error();
      if (base::Status st = replay_.Reset(blob.Segment, blob.Member); !st) return goneOr(rev, st.error(), false);
    }
    MatchCounts cur = matchingOf(findings_ ? replay_.Insights() : replay_.Facts(), needle_);
    // For the first revision read prev_ is empty, so all its matching lines count as added.
    delta = matchDelta(prev_, cur);
    prev_ = std::move(cur);
    prevIsReplay_ = true;
    return true;
  }

  // Turns contents gone into false, so that Read tries the other sources, and passes other errors
  // on. named tells whether err already carries its revision; if not, it is added here.
  base::Result<bool> goneOr(const UnionRevision& rev, base::Error err, bool named) {
    replay_.Invalidate();
    prevIsReplay_ = false;
    if (err.is(kErrContentsGone)) return false;
    if (named) return err;
    return blameRevisionError(rev, std::move(err));
  }

  base::Result<ReadOutcome> readWhole(const UnionRevision& rev, MatchDelta& delta) {
    auto lines = rev.Lines(root_, share_);
    if (!lines) {
      const base::Error& err = lines.error();
      if (err.is(kErrPruned)) return ReadOutcome::Pruned;
      if (err.is(kErrGap) || err.is(kErrContentsGone)) return ReadOutcome::Skipped;
      // Waiting checks concern revisions earlier in the walk, so their mismatch takes precedence
      // over this error.
      if (base::Status st = replay_.Flush(); !st) return st.error();
      return blameRevisionError(rev, err);
    }
    MatchCounts cur = matching(findings_ ? lines->InsightLines : lines->FactLines, needle_);
    delta = matchDelta(prev_, cur);
    prev_ = std::move(cur);
    // The replay keeps its position and can still advance later, but its net change would no
    // longer start from prev_.
    prevIsReplay_ = false;
    return ReadOutcome::Read;
  }

  std::string root_;
  const Share* share_;
  std::string needle_;
  bool findings_;
  SegmentReplay replay_;
  MatchCounts prev_;
  // Whether prev_ holds the matching lines of the replay's current member.
  bool prevIsReplay_ = false;
};

void writeLinesOrNull(base::JsonWriter& w, const std::vector<std::string>& lines) {
  if (lines.empty()) {
    w.null();
    return;
  }
  w.begin_array();
  for (const auto& line : lines) w.string(line);
  w.end_array();
}

}  // namespace

std::string canonicalNeedle(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (char c : pattern) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return base::ascii_lower(out);
}

// Expects a lower-case needle: only A to Z in the line are folded, and other bytes must match
// exactly.
bool lineMatches(std::string_view line, std::string_view needle) {
  if (needle.size() > line.size()) return false;
  // Needed for an empty line too: there the search would return the end and report no match.
  if (needle.empty()) return true;
  auto lowerEq = [](char a, char b) {
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    return a == b;
  };
  return std::search(line.begin(), line.end(), needle.begin(), needle.end(), lowerEq) != line.end();
}

MatchCounts matching(const std::vector<std::string>& lines, std::string_view needle) {
  return matchingOf(lines, needle);
}

// Goes over cur for gains and over prev for losses, with an absent line counting as 0. From {x: 3}
// to {x: 1, y: 2} gives y twice in Added and x twice in Removed.
MatchDelta matchDelta(const MatchCounts& prev, const MatchCounts& cur) {
  MatchDelta out;
  for (const auto& [line, n] : cur) {
    auto it = prev.find(line);
    const int64_t before = it == prev.end() ? 0 : it->second;
    if (n > before) appendCopies(out.Added, line, n - before);
  }
  for (const auto& [line, n] : prev) {
    auto it = cur.find(line);
    const int64_t after = it == cur.end() ? 0 : it->second;
    if (n > after) appendCopies(out.Removed, line, n - after);
  }
  // Map order is bytewise already; the sort keeps that promise explicit.
  std::sort(out.Added.begin(), out.Added.end());
  std::sort(out.Removed.begin(), out.Removed.end());
  return out;
}

base::Result<Blame> BlameUnion(std::string_view root, const std::vector<UnionRevision>& revisions, const Share* share,
                               std::string_view pattern, bool findings, bool first) {
  // An empty needle matches any line, so the search would only report all changes.
  if (pattern.empty()) return base::Error("blame needs something to look for");
  Blame out;
  out.Pattern = std::string(pattern);
  BlameWalk walk(root, share, canonicalNeedle(pattern), findings);
  for (const UnionRevision& rev : revisions) {
    MatchDelta delta;
    auto outcome = walk.Read(rev, delta);
    if (!outcome) return outcome.error();
    // Changes made in an unread revision are not lost: they show up in the event of the next
    // readable one.
    if (*outcome == ReadOutcome::Pruned) {
      ++out.Pruned;
      continue;
    }
    if (*outcome == ReadOutcome::Skipped) {
      ++out.Skipped;
      continue;
    }
    ++out.Scanned;
    if (delta.Added.empty() && delta.Removed.empty()) continue;
    // Taken before the lists are moved into the event, after which they can no longer be asked.
    const bool adds = !delta.Added.empty();
    out.Events.push_back({rev.Entry, std::move(delta.Added), std::move(delta.Removed), rev.Origins});
    if (first && adds) break;
  }
  // Also reached after an early stop. A hash mismatch fails the whole search instead of returning
  // events built on damaged history.
  if (base::Status st = walk.Finish(); !st) return st.error();
  return out;
}

base::Result<Blame> BlameLines(std::string_view root, const std::vector<Entry>& entries, std::string_view pattern,
                               bool findings, bool first) {
  std::vector<UnionRevision> revisions;
  revisions.reserve(entries.size());
  for (const Entry& e : entries) {
    // An entry pulled from "ci" gets the origin "local (pulled from ci)", and one without an
    // origin plain "local".
    std::string origin = e.Origin.empty() ? std::string("local") : "local (pulled from " + e.Origin + ")";
    revisions.push_back({e, {std::move(origin)}, true, std::nullopt});
  }
  return BlameUnion(root, revisions, nullptr, pattern, findings, first);
}

// Relies on events being in walk order, so it is the earliest addition only when the revisions
// were given oldest first.
std::optional<Entry> Blame::Introduced() const {
  for (const BlameEvent& e : Events) {
    if (!e.Added.empty()) return e.Entry;
  }
  return std::nullopt;
}

// The walk starts from nothing and each delta follows the last revision read, so after a full walk
// the sum is the number of matching lines in the last one. Two added and one removed leave 1,
// which is present.
bool Blame::Present() const {
  int64_t net = 0;
  for (const BlameEvent& e : Events) {
    net += static_cast<int64_t>(e.Added.size()) - static_cast<int64_t>(e.Removed.size());
  }
  return net > 0;
}

// Lists without entries become null rather than an empty array, except origins, whose key is left
// out.
void WriteJSON(base::JsonWriter& w, const Blame& b) {
  w.begin_object();
  w.field("Pattern", b.Pattern);
  w.key("Events");
  if (b.Events.empty()) {
    w.null();
  } else {
    w.begin_array();
    for (const BlameEvent& e : b.Events) {
      w.begin_object();
      w.key("Entry");
      WriteJSON(w, e.Entry);
      w.key("Added");
      writeLinesOrNull(w, e.Added);
      w.key("Removed");
      writeLinesOrNull(w, e.Removed);
      if (!e.Origins.empty()) {
        w.key("origins");
        w.begin_array();
        for (const auto& o : e.Origins) w.string(o);
        w.end_array();
      }
      w.end_object();
    }
    w.end_array();
  }
  w.field("Scanned", b.Scanned);
  w.field("Skipped", b.Skipped);
  w.field("Pruned", b.Pruned);
  w.end_object();
}

}  // namespace tarvo::history
