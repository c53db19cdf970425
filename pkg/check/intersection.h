// Partial grading over shared producers. When the baseline and the current
// snapshot were produced by different extractors or providers, the delta as
// a whole is declined; this regrades it over what both sides share: the
// facts and findings of producers present on one side only are removed from
// both snapshots, the rest is graded as usual and the outcome is marked
// partial. A regression among an excluded producer's facts is not seen.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "pkg/check/verdict.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::check {

// Whether a repository-relative path is a file whose facts an extractor
// produces.
using OwnsFileTest = std::function<bool(std::string_view path)>;
// Extractor name to its file-ownership test.
using FileOwnership = std::map<std::string, OwnsFileTest, std::less<>>;

// The ownership tests of the registered extractors, in order: OwnsFile of a
// FileOwner, else OwnsFactFile of a FactFileOwner; an extractor offering
// neither gets no entry, and a later one of the same name replaces an
// earlier one.
FileOwnership OwnershipFromExtractors(const std::vector<std::shared_ptr<plugin::Extractor>>& extractors);

// verdict unchanged unless it is incomparable only for its producer sets;
// else the partial verdict graded over the producers both snapshots share
// (the delta of the reduced snapshots, narrowed by a non-empty focus, with
// the other-session reason added when non-empty), or the decline with a
// warning when a disputed extractor's facts cannot be attributed.
Verdict RegradeIntersection(Verdict verdict, const facts::Snapshot* baseline, const facts::Snapshot* current,
                            const FileOwnership& ownership, const std::vector<Insight>& current_findings,
                            std::string_view focus, const Policy& policy,
                            const std::vector<Measurement>& measurements, std::string_view other_session);

// ---------------------------------------------------------------------------
// The pieces the package-metric attachment reuses to reduce its stores the
// same way.

inline constexpr std::string_view kSideBaseline = "baseline";
inline constexpr std::string_view kSideCurrent = "current";

using ProducerNameSet = std::unordered_set<base::Str, base::StrHash, base::StrEq>;

// Attributes facts and findings to one disputed producer and counts what it
// claims in that producer's record.
struct producerMatcher {
  ExcludedProducer* producer = nullptr;
  std::function<bool(const facts::Fact&)> matchesFact;
  OwnsFileTest ownsFile;  // empty for a provider
  // Names and files of the facts removed on the side being reduced.
  ProducerNameSet factNames;
  ProducerNameSet factFiles;

  void countFact(std::string_view side) const;
  void countFinding(std::string_view side) const;
};

// A finding belongs to the matcher when an evidence item names one of its
// removed facts or symbols, one of its removed files, or a file it owns.
bool matchesInsight(const producerMatcher& m, const Insight& finding);

// The producers present on one side only, sorted by kind, then name; every
// counter zero.
std::vector<ExcludedProducer> disputedProducers(const facts::SnapshotMeta& baseline,
                                                const facts::SnapshotMeta& current);
// The names of first absent from second, duplicates kept, sorted bytewise.
std::vector<std::string> namesMissingFrom(const std::vector<std::string>& first,
                                          const std::vector<std::string>& second);
// The names in both lists, each once, sorted bytewise.
std::vector<std::string> sharedNames(const std::vector<std::string>& first, const std::vector<std::string>& second);

// One matcher per producer, in order, each counting into its entry of
// producers (which must outlive them). Fails for an extractor without an
// ownership test.
base::Result<std::vector<producerMatcher>> newProducerMatchers(std::vector<ExcludedProducer>& producers,
                                                               const FileOwnership& ownership);
// A copy of side without the facts and findings the matchers claim, each
// counted against the first matcher that claims it; the matchers' name and
// file sets hold what was removed.
facts::Snapshot excludeSide(const facts::Snapshot& side, std::string_view side_name,
                            std::vector<producerMatcher>& matchers);

}  // namespace tarvo::check
