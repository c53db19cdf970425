/*
 * Moves failures that a rule's own marks excuse out of the graded list and into the advisories.
 * ApplyTime hands the failures one by one to RuleDatesPass, which reads prefixed marks from their
 * evidence: a since date is weighed against git's date for the witness line and, failing that, a
 * growth allowance against the baseline's count. The reasons are appended to the failure's
 * description, while notes about undatable lines or early dates go to the verdict's descriptive
 * list. Once no failure is left and no breach is fatal, a regression status turns into its clean
 * counterpart.
 */
#include "pkg/check/ruledates.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "pkg/check/dates.h"

namespace tarvo::check {

namespace {

constexpr std::string_view kRuleDatesSince = "since: ";
constexpr std::string_view kRuleDatesGrowth = "growth: ";
constexpr std::string_view kRuleDatesCount = "count: ";

struct RuleDatesCause {
  std::string_view Short;
  std::string_view Long;
};

const std::map<std::string, RuleDatesCause, std::less<>>& ruleDatesCauses() {
  static const std::map<std::string, RuleDatesCause, std::less<>> causes{
      {"no_git",
       {"no git history",
        "The repository is not a git checkout, git is not on PATH, or the witness file is not tracked, so no "
        "author date exists to compare with the rule's date. The breach grades as a rule without a date would."}},
      {"uncommitted",
       {"the witness line is uncommitted",
        "The witness line has no commit yet, so it has no author date. Commit it, or accept that it grades as "
        "introduced after the date."}},
      {"shallow",
       {"the clone is shallow",
        "The witness line reaches the boundary of a shallow clone whose boundary commit is newer than the rule's "
        "date, so its real author date is not in this checkout. Deepen the clone to date it; until then it grades "
        "as introduced after the date."}},
  };
  return causes;
}

// The rest of the fact of the first evidence entry that begins with prefix.
std::optional<std::string_view> ruleDatesMark(const Insight& f, std::string_view prefix) {
  if (!f.evidence) return std::nullopt;
  // The first match decides, even if its value later turns out unreadable.
  for (const facts::Evidence& e : *f.evidence) {
    std::string_view fact = e.fact.view();
    if (fact.starts_with(prefix)) return fact.substr(prefix.size());
  }
  return std::nullopt;
}

// The first group of " has (\d+) members over a cap of " in the title.
std::optional<int64_t> ruleDatesTitleCount(std::string_view title) {
  constexpr std::string_view kHas = " has ";
  constexpr std::string_view kTail = " members over a cap of ";
  // A " has " that is not followed by digits and the tail is passed over: in "A has B has 12
  // members over a cap of 10" the second one gives 12. Digits too large for int64_t end the search
  // without a count.
  for (size_t at = title.find(kHas); at != std::string_view::npos; at = title.find(kHas, at + 1)) {
    const size_t digits = at + kHas.size();
    size_t end = digits;
    while (end < title.size() && title[end] >= '0' && title[end] <= '9') ++end;
    if (end == digits || title.substr(end, kTail.size()) != kTail) continue;
    return parseSignedDecimal(title.substr(digits, end - digits));
  }
  return std::nullopt;
}

Insight ruleDatesNote(std::string title, std::string_view description) {
  Insight n;
  n.title = std::move(title);
  n.description = std::string(description);
  n.confidence = 1.0;
  n.informational = true;
  return n;
}

// One pass over the failures; keys keep the descriptive notes from repeating.
class RuleDatesPass {
 public:
  // The verdict, revisions and dater are held by reference and must outlive the pass. The baseline
  // may be null and the two functions empty; the checks that need them are then skipped.
  RuleDatesPass(Verdict& v, const facts::Snapshot* baseline, const RevisionLookup& revisions,
                const LineDater& dater)
      : v_(v), baseline_(baseline), revisions_(revisions), dater_(dater) {}

  // Whether the failure moves to the advisories.
  bool excuse(Insight& f) {
    // The date is tried first and growth is the fallback, also when the date does not parse, the
    // witness cannot be dated or the line is newer. remarkHistory adds text only; it has no say in
    // the result.
    if (auto text = ruleDatesMark(f, kRuleDatesSince)) {
      if (auto date = parseRuleDate(*text)) {
        remarkHistory(f, *text);
        if (ageDecides(f, *text, *date)) return true;
      }
    }
    return withinGrowth(f);
  }

 private:
  void remarkHistory(Insight& f, std::string_view date_text) {
    if (!revisions_) return;
    const RevisionAtDate at = revisions_(date_text);
    if (at.Found) {
      bool present = false;
      if (at.Snapshot && at.Snapshot->insights) {
        const auto& old = *at.Snapshot->insights;
        // A revision without a snapshot or insights counts as absent. Titles are compared in full
        // here, while baselineCount goes by the part before " has ".
        present = std::any_of(old.begin(), old.end(), [&](const Insight& o) { return o.title == f.title; });
      }
      f.description += present ? fmt::format(
                                     " Present in the revision of {}, before the rule's date — reported, not "
                                     "graded: git's author date of the witness line decides.",
                                     at.Date)
                               : fmt::format(" Absent from the revision of {}, the newest at or before the rule's date.",
                                             at.Date);
      return;
    }
    // The key holds the date, so several failures under one date share a single note, and its
    // prefix sets it apart from the keys of noteCause.
    if (at.Earliest.empty() || !keys_.insert("first:" + std::string(date_text)).second) return;
    v_.Descriptive.push_back(ruleDatesNote(
        fmt::format("Rules dated {} predate the first architecture revision ({})", date_text, at.Earliest),
        "A rule holds since a date the history does not reach. Git's author date of each witness line decides "
        "whether a breach was there before the date; a line git cannot date grades as introduced after it."));
  }

  bool ageDecides(Insight& f, std::string_view date_text, Instant date) {
    if (!dater_ || !f.evidence) return false;
    const auto witness = std::find_if(f.evidence->begin(), f.evidence->end(),
                                      [](const facts::Evidence& e) { return !e.file.empty() && e.line > 0; });
    if (witness == f.evidence->end()) return false;
    const LineAge age = dater_(witness->file.view(), witness->line, date);
    if (!age.Cause.empty()) {
      noteCause(age.Cause, date_text);
      std::string spoken = age.Cause;
      std::replace(spoken.begin(), spoken.end(), '_', ' ');
      f.description += fmt::format(" Git could not date the witness line ({}), so the breach grades as undated.", spoken);
      return false;
    }
    // The rule's date stands for the start of its day and the test is strict. With a rule dated
    // 2024-03-01, a line last changed late on 2024-02-29 is excused, and one changed at midnight
    // or later on 2024-03-01 is not.
    if (age.At < date) {
      f.description += fmt::format(
          " Last changed {} by git's author date, before the rule's date, so it is reported rather than graded.",
          ruleDateText(age.At));
      return true;
    }
    f.description += fmt::format(
        " Last changed {} by git's author date, after the rule's date, so it was introduced after the date.",
        ruleDateText(age.At));
    return false;
  }

  void noteCause(const std::string& cause, std::string_view date_text) {
    if (!keys_.insert(cause + ":" + std::string(date_text)).second) return;
    const auto& causes = ruleDatesCauses();
    const auto known = causes.find(cause);
    const std::string_view short_text = known != causes.end() ? known->second.Short : std::string_view(cause);
    const std::string_view long_text = known != causes.end() ? known->second.Long : std::string_view();
    v_.Descriptive.push_back(
        ruleDatesNote(fmt::format("Rules dated {} could not be dated by git: {}", date_text, short_text), long_text));
  }

  bool withinGrowth(Insight& f) const {
    const auto growth = growthOf(f);
    if (!growth || !baseline_) return false;
    const auto count = countOf(f);
    const auto before = baselineCount(f, *baseline_);
    if (!count || !before) return false;
    // Wide enough that a huge allowance cannot overflow.
    if (static_cast<__int128>(*count) > static_cast<__int128>(*before) + *growth) return false;
    f.description += fmt::format(
        " The count is {} against {} in the baseline, within the allowed growth of {}, so it is reported rather "
        "than graded.",
        *count, *before, *growth);
    return true;
  }

  Verdict& v_;
  const facts::Snapshot* baseline_;
  const RevisionLookup& revisions_;
  const LineDater& dater_;
  std::set<std::string, std::less<>> keys_;
};

}  // namespace

std::optional<int64_t> parseSignedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  // The sign is already gone and from_chars takes none for an unsigned type, so -+5 is rejected,
  // as is text with a trailing character such as 12x.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A negative number may be one larger in magnitude, which lets the lowest int64_t through. It is
  // negated as unsigned below, since negating that value as int64_t would overflow.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<Instant> parseRuleDate(std::string_view text) {
  const auto day = ParseCalendarDate(text);
  if (!day) return std::nullopt;
  return Instant(*day);
}

std::string ruleDateText(Instant at) {
  // floor moves to the earlier day also before 1970, where a plain cast would round towards zero
  // and name the next day.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(at)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::optional<int64_t> growthOf(const Insight& finding) {
  const auto mark = ruleDatesMark(finding, kRuleDatesGrowth);
  return mark ? parseSignedDecimal(*mark) : std::nullopt;
}

std::optional<int64_t> countOf(const Insight& finding) {
  // A count mark that does not read means no count: the title is then not
  // consulted.
  if (const auto mark = ruleDatesMark(finding, kRuleDatesCount)) return parseSignedDecimal(*mark);
  return ruleDatesTitleCount(finding.title);
}

std::optional<int64_t> baselineCount(const Insight& finding, const facts::Snapshot& baseline) {
  if (!baseline.insights) return std::nullopt;
  std::string_view key = finding.title;
  // The count in the title may differ between the two snapshots, so the match uses the part before
  // it: "Foo has 12 members" looks for titles from the same source that start with Foo. An old
  // entry without a count is passed over and the search goes on.
  if (const size_t has = key.find(" has "); has != std::string_view::npos && has > 0) key = key.substr(0, has);
  for (const Insight& old : *baseline.insights) {
    if (old.source != finding.source || !std::string_view(old.title).starts_with(key)) continue;
    if (const auto n = countOf(old)) return n;
  }
  return std::nullopt;
}

Verdict ApplyTime(Verdict v, const facts::Snapshot* baseline, const RevisionLookup& revisions,
                  const LineDater& dater) {
  RuleDatesPass pass(v, baseline, revisions, dater);
  std::vector<Insight> failures;
  failures.reserve(v.Failures.size());
  // excuse writes its sentences into f and its notes into v.Descriptive, so it must run before the
  // move, and v.Failures is not resized while it is walked.
  for (Insight& f : v.Failures) {
    if (pass.excuse(f)) {
      v.Advisories.push_back(std::move(f));
    } else {
      failures.push_back(std::move(f));
    }
  }
  v.Failures = std::move(failures);
  // Breaches are not touched by the dates, so a fatal one keeps a regression in place even after
  // the last failure has moved to the advisories. Statuses other than the two regressions stay as
  // they are.
  const bool fatal = std::any_of(v.Breaches.begin(), v.Breaches.end(), [](const Breach& b) { return b.Fatal; });
  if (v.Failures.empty() && !fatal) {
    if (v.Status == kRegression) {
      v.Status = Status(kClean);
    } else if (v.Status == kPartialRegression) {
      v.Status = Status(kPartialClean);
    }
  }
  return v;
}

}  // namespace tarvo::check
