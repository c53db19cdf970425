// Rule dates and allowed growth: the pass over a graded verdict that
// excuses breaches a dated rule found already in place (git's author date of
// the witness line decides) and cap breaches that stay within their allowed
// growth over the baseline. Grading knows neither; it runs before this pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/facts/snapshot.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {

// An instant to the second, and a calendar day as its first instant in UTC.
using Instant = std::chrono::sys_seconds;

// The recorded history's answer for a rule's date.
struct RevisionAtDate {
  // The newest revision at or before the end of the day, when one loaded.
  std::shared_ptr<const facts::Snapshot> Snapshot;
  std::string Date;      // that revision's date, YYYY-MM-DD; empty when none
  std::string Earliest;  // the oldest recorded revision's date; empty without history
  bool Found = false;    // a revision was found and loaded
};

// Given a rule's date (YYYY-MM-DD), what the history holds at its end.
using RevisionLookup = std::function<RevisionAtDate(std::string_view date)>;

// Git's answer for one witness line.
struct LineAge {
  Instant At{};       // the line's author time
  std::string Cause;  // empty when dated: "no_git", "uncommitted" or "shallow"
};

// Given a repository-relative file, a line number and the rule's date, the
// line's author time or why git cannot give one.
using LineDater = std::function<LineAge(std::string_view file, int64_t line, Instant rule_date)>;

// Revises the graded verdict by the rule dates and growth allowances its
// failures carry. baseline, revisions and dater may each be absent. Never
// fails and touches no file.
Verdict ApplyTime(Verdict v, const facts::Snapshot* baseline, const RevisionLookup& revisions,
                  const LineDater& dater);

// A calendar day written exactly YYYY-MM-DD, as its first instant in UTC.
std::optional<Instant> parseRuleDate(std::string_view text);
// The UTC calendar day of an instant, YYYY-MM-DD.
std::string ruleDateText(Instant at);
// A decimal integer with an optional sign, nothing before or after it;
// nullopt when it does not read or does not fit.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

// The growth allowance, the measured member count and the baseline's count
// of a cap failure.
std::optional<int64_t> growthOf(const Insight& finding);
std::optional<int64_t> countOf(const Insight& finding);
std::optional<int64_t> baselineCount(const Insight& finding, const facts::Snapshot& baseline);

}  // namespace tarvo::check
