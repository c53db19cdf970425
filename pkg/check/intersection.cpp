/*
 * Grades an incomparable verdict again over only the producers both snapshots share.
 * RegradeIntersection drives it: it lists the producers one side lacks, builds a matcher for each,
 * removes the facts and findings they claim from both sides, then diffs and evaluates the rest.
 * The matchers are shared state: they point into the list of excluded producers, where they keep
 * counts, and their name and file sets are refilled for each side, so the order of the two
 * reductions matters. Where no partial grade can be reached, the caller's verdict is returned and
 * the decline stands.
 */
#include "pkg/check/intersection.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "internal/diff/diff.h"
#include "pkg/plugin/optional.h"

namespace tarvo::check {

namespace {

constexpr std::string_view kIntersectionKindExtractor = "extractor";
constexpr std::string_view kIntersectionKindProvider = "provider";

// An absent list counts as an empty one.
std::vector<std::string> intersectionNames(const facts::NullableStringList& list) {
  return list.value_or(std::vector<std::string>{});
}

std::vector<std::string> intersectionRanProviders(const facts::SnapshotMeta& meta) {
  return facts::RanProviders(meta.providers).value_or(std::vector<std::string>{});
}

void intersectionAddDisputed(std::vector<ExcludedProducer>& out, const std::vector<std::string>& names,
                             std::string_view kind, std::string_view lacked_by) {
  for (const std::string& name : names) {
    ExcludedProducer p;
    p.Name = name;
    p.Kind = std::string(kind);
    p.LackedBy = std::string(lacked_by);
    out.push_back(std::move(p));
  }
}

// The ownership test of one extractor, remembering its last answer: facts of
// one file usually come together, so a walk over a large snapshot asks the
// extractor once per run of equal files.
class intersectionFileMemo {
 public:
  explicit intersectionFileMemo(OwnsFileTest test) : test_(std::move(test)) {}
  bool operator()(const base::Str& file) {
    // known_ is needed because last_ starts out empty: without it, a first question about an empty
    // path would get false without the test being asked.
    if (!known_ || !(file == last_)) {
      last_ = file;
      answer_ = test_(file.view());
      known_ = true;
    }
    return answer_;
  }

 private:
  OwnsFileTest test_;
  base::Str last_;
  bool answer_ = false;
  bool known_ = false;
};

// Links a finding to a removed producer through a fact name, a symbol, the file of a removed fact
// or file ownership. Empty strings are passed over. Matchers for providers have no ownsFile, and
// calling an empty std::function would throw, hence the check before the call.
bool intersectionEvidenceHit(const producerMatcher& m, const facts::Evidence& e) {
  if (!e.fact.empty() && m.factNames.contains(e.fact)) return true;
  if (!e.symbol.empty() && m.factNames.contains(e.symbol)) return true;
  if (e.file.empty()) return false;
  return m.factFiles.contains(e.file) || (m.ownsFile && m.ownsFile(e.file.view()));
}

// The first matcher, in order, that claims the finding; null when none does.
const producerMatcher* intersectionFindingOwner(const std::vector<producerMatcher>& matchers, const Insight& in) {
  for (const producerMatcher& m : matchers) {
    if (matchesInsight(m, in)) return &m;
  }
  return nullptr;
}

// Only the shared producers remain in the reduced snapshots' metadata.
void intersectionReduceMeta(facts::SnapshotMeta& meta, const std::vector<std::string>& extractors,
                            const std::vector<std::string>& providers) {
  meta.extractors = extractors;
  std::vector<facts::ProviderRecord> kept;
  for (facts::ProviderRecord& p : meta.providers) {
    if (p.skipped) continue;
    // The binary search needs sorted names; they come from sharedNames, which returns them in
    // order.
    if (!std::binary_search(providers.begin(), providers.end(), p.name)) continue;
    kept.push_back(std::move(p));
  }
  meta.providers = std::move(kept);
}

// True for an empty list as well; RegradeIntersection then still stops if no producer is in
// dispute.
bool intersectionOnlyProducerKinds(const Verdict& v) {
  return std::all_of(v.BlockingKinds.begin(), v.BlockingKinds.end(), [](const diff::WarningKind& k) {
    return k == diff::kExtractorSet || k == diff::kProviderSet;
  });
}

}  // namespace

// Maps each extractor's name to its ownership test, with FileOwner taking precedence when an
// extractor offers both interfaces. One with neither gets no entry, which later makes
// newProducerMatchers refuse if that extractor is in dispute.
FileOwnership OwnershipFromExtractors(const std::vector<std::shared_ptr<plugin::Extractor>>& extractors) {
  FileOwnership out;
  for (const std::shared_ptr<plugin::Extractor>& ex : extractors) {
    if (!ex) continue;
    OwnsFileTest test;
    // The test keeps its extractor alive for as long as the map is used.
    if (auto* owner = dynamic_cast<plugin::FileOwner*>(ex.get())) {
      test = [ex, owner](std::string_view path) { return owner->OwnsFile(path); };
    } else if (auto* fact_owner = dynamic_cast<plugin::FactFileOwner*>(ex.get())) {
      test = [ex, fact_owner](std::string_view path) { return fact_owner->OwnsFactFile(path); };
    } else {
      continue;
    }
    // When two extractors share a name, the later one's test replaces the earlier.
    out.insert_or_assign(ex->Name(), std::move(test));
  }
  return out;
}

// Const covers only the matcher itself: the count is written through the pointer into the
// ExcludedProducer entry. Any side name but the baseline's counts as current.
void producerMatcher::countFact(std::string_view side) const {
  if (side == kSideBaseline) {
    ++producer->BaselineFactsExcluded;
  } else {
    ++producer->CurrentFactsExcluded;
  }
}

void producerMatcher::countFinding(std::string_view side) const {
  if (side == kSideBaseline) {
    ++producer->BaselineFindingsExcluded;
  } else {
    ++producer->CurrentFindingsExcluded;
  }
}

// One hit is enough, so a finding goes even if the rest of its evidence comes from shared
// producers. A finding without evidence is never claimed.
bool matchesInsight(const producerMatcher& m, const Insight& finding) {
  if (!finding.evidence) return false;
  return std::any_of(finding.evidence->begin(), finding.evidence->end(),
                     [&m](const facts::Evidence& e) { return intersectionEvidenceHit(m, e); });
}

std::vector<std::string> namesMissingFrom(const std::vector<std::string>& first,
                                          const std::vector<std::string>& second) {
  // The views point into second, which outlives the set.
  const std::set<std::string_view> present(second.begin(), second.end());
  std::vector<std::string> out;
  for (const std::string& name : first) {
    if (!present.contains(name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The result is sorted and free of duplicates, and intersectionReduceMeta relies on that order.
std::vector<std::string> sharedNames(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  const std::set<std::string_view> present(second.begin(), second.end());
  std::set<std::string> shared;
  for (const std::string& name : first) {
    if (present.contains(name)) shared.insert(name);
  }
  return {shared.begin(), shared.end()};
}

// A name on one side only is in dispute and marked with the side that lacks it: with extractors a,
// b in the baseline and b, c in the current snapshot, a is lacked by current and c by baseline.
std::vector<ExcludedProducer> disputedProducers(const facts::SnapshotMeta& baseline,
                                                const facts::SnapshotMeta& current) {
  const std::vector<std::string> base_ex = intersectionNames(baseline.extractors);
  const std::vector<std::string> cur_ex = intersectionNames(current.extractors);
  const std::vector<std::string> base_pr = intersectionRanProviders(baseline);
  const std::vector<std::string> cur_pr = intersectionRanProviders(current);
  std::vector<ExcludedProducer> out;
  intersectionAddDisputed(out, namesMissingFrom(base_ex, cur_ex), kIntersectionKindExtractor, kSideCurrent);
  intersectionAddDisputed(out, namesMissingFrom(cur_ex, base_ex), kIntersectionKindExtractor, kSideBaseline);
  intersectionAddDisputed(out, namesMissingFrom(base_pr, cur_pr), kIntersectionKindProvider, kSideCurrent);
  intersectionAddDisputed(out, namesMissingFrom(cur_pr, base_pr), kIntersectionKindProvider, kSideBaseline);
  std::stable_sort(out.begin(), out.end(), [](const ExcludedProducer& a, const ExcludedProducer& b) {
    // "extractor" sorts before "provider". The matchers keep this order and the first to claim a
    // fact wins, so extractors claim before providers.
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    return a.Name < b.Name;
  });
  return out;
}

// Each matcher keeps a pointer to its entry in producers, so that vector must not grow, shrink or
// be reordered while the matchers are in use.
base::Result<std::vector<producerMatcher>> newProducerMatchers(std::vector<ExcludedProducer>& producers,
                                                               const FileOwnership& ownership) {
  std::vector<producerMatcher> out;
  out.reserve(producers.size());
  for (ExcludedProducer& p : producers) {
    producerMatcher m;
    m.producer = &p;
    if (p.Kind == kIntersectionKindProvider) {
      // A provider's facts are known by their "provider" property; a fact without it, or with one
      // that is not text, does not match. The name is copied into the test.
      m.matchesFact = [name = p.Name](const facts::Fact& f) {
        const base::Value* v = f.Prop("provider");
        const base::Str* text = v ? v->as_string() : nullptr;
        return text != nullptr && *text == name;
      };
    } else {
      const auto owner = ownership.find(p.Name);
      if (owner == ownership.end()) {
        // One extractor without a test stops the whole regrade, because its facts would otherwise
        // stay in and show up as differences.
        return base::Error(fmt::format(
            "cannot grade the intersection: extractor {} declares no file ownership, so its facts cannot be "
            "attributed — the decline stands",
            p.Name));
      }
      m.ownsFile = owner->second;
      // The lambda is mutable because the memo updates its last answer on each new file.
      m.matchesFact = [memo = intersectionFileMemo(owner->second)](const facts::Fact& f) mutable {
        return !f.file.empty() && memo(f.file);
      };
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Returns a copy of one side without what the matchers claim. Facts must go first: each removed
// fact leaves its name and file with its matcher, and the findings are then tested against those.
// If a removed fact is named X, a finding whose evidence cites X goes too.
facts::Snapshot excludeSide(const facts::Snapshot& side, std::string_view side_name,
                            std::vector<producerMatcher>& matchers) {
  // Names and files left from the other side would claim findings here that have nothing to do
  // with this side's removed facts. The counts are kept apart by side and are not reset.
  for (producerMatcher& m : matchers) {
    m.factNames.clear();
    m.factFiles.clear();
  }
  facts::Snapshot out;
  out.meta = side.meta;
  out.artifacts = side.artifacts;
  // An absent list stays absent in the copy instead of turning into an empty one.
  if (side.facts) {
    std::vector<facts::Fact> kept;
    kept.reserve(side.facts->size());
    for (const facts::Fact& f : *side.facts) {
      producerMatcher* owner = nullptr;
      for (producerMatcher& m : matchers) {
        if (m.matchesFact(f)) {
          owner = &m;
          // Stopping at the first match counts each fact once, for one producer.
          break;
        }
      }
      if (owner == nullptr) {
        kept.push_back(f);
        continue;
      }
      owner->countFact(side_name);
      if (!f.name.empty()) owner->factNames.insert(f.name);
      if (!f.file.empty()) owner->factFiles.insert(f.file);
    }
    out.facts = facts::FactList(std::move(kept));
  }
  if (side.insights) {
    std::vector<Insight> kept;
    for (const Insight& in : *side.insights) {
      if (const producerMatcher* owner = intersectionFindingOwner(matchers, in)) {
        owner->countFinding(side_name);
      } else {
        kept.push_back(in);
      }
    }
    out.insights = std::move(kept);
  }
  return out;
}

// Acts only on an incomparable verdict with both snapshots at hand whose blocking kinds all
// concern the sets of producers; anything else comes back as it was.
Verdict RegradeIntersection(Verdict verdict, const facts::Snapshot* baseline, const facts::Snapshot* current,
                            const FileOwnership& ownership, const std::vector<Insight>& current_findings,
                            std::string_view focus, const Policy& policy,
                            const std::vector<Measurement>& measurements, std::string_view other_session) {
  if (verdict.Status != kIncomparable || baseline == nullptr || current == nullptr ||
      !intersectionOnlyProducerKinds(verdict)) {
    return verdict;
  }
  auto grading = std::make_shared<IntersectionGrading>();
  grading->Excluded = disputedProducers(baseline->meta, current->meta);
  if (grading->Excluded.empty()) return verdict;

  auto matchers = newProducerMatchers(grading->Excluded, ownership);
  if (!matchers) {
    // The verdict stays incomparable and gains the reason why no partial grade was possible.
    verdict.ComparabilityWarnings.push_back(matchers.error().message());
    return verdict;
  }
  // The baseline must go first: each call refills the matchers' sets, and the filter on
  // current_findings below needs those of the current side.
  facts::Snapshot reduced_base = excludeSide(*baseline, kSideBaseline, *matchers);
  facts::Snapshot reduced_cur = excludeSide(*current, kSideCurrent, *matchers);

  grading->SharedExtractors =
      sharedNames(intersectionNames(baseline->meta.extractors), intersectionNames(current->meta.extractors));
  grading->SharedProviders = sharedNames(intersectionRanProviders(baseline->meta), intersectionRanProviders(current->meta));
  // Both sides get the same two name lists, so the disputed producers no longer make the reduced
  // snapshots differ in their metadata.
  intersectionReduceMeta(reduced_base.meta, grading->SharedExtractors, grading->SharedProviders);
  intersectionReduceMeta(reduced_cur.meta, grading->SharedExtractors, grading->SharedProviders);

  // The matchers now hold what was removed from the current side.
  std::vector<Insight> findings;
  // The caller's findings are a separate list from the snapshot's insights, so they need the same
  // filter.
  for (const Insight& in : current_findings) {
    if (intersectionFindingOwner(*matchers, in) == nullptr) findings.push_back(in);
  }

  // The renames git saw are the same over the shared producers.
  diff::SnapshotDiff delta = diff::ComputeChanged(&reduced_base, &reduced_cur, std::nullopt,
                                                  verdict.Diff ? verdict.Diff->Renames : diff::FileRenames{});
  if (!focus.empty()) delta = delta.Focused(focus);
  // The reduced metadata cannot show that another session pinned the
  // baseline, so the caller's finding is carried into the new delta.
  if (!other_session.empty()) {
    delta.AddWarningKind(diff::kOtherSession, other_session);
    delta.Comparability.Comparable = false;
  }

  Verdict regraded =
      EvaluateCurrent(std::make_shared<const diff::SnapshotDiff>(std::move(delta)), findings, measurements, policy);
  // The partial statuses show that the grade covers shared producers only. With any other outcome
  // the original verdict is returned and the new one is dropped.
  if (regraded.Status == kClean) {
    regraded.Status = std::string(kPartialClean);
  } else if (regraded.Status == kRegression) {
    regraded.Status = std::string(kPartialRegression);
  } else {
    return verdict;
  }
  // Attached only on success. Moving the shared pointer leaves the grading object in place, so the
  // matchers' pointers into it stay valid.
  regraded.Intersection = std::move(grading);
  return regraded;
}

}  // namespace tarvo::check
