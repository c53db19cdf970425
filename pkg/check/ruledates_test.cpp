/*
 * Checks how ApplyTime excuses or annotates failures, and how the small readers behind it parse
 * dates, integers and counts in titles. The helpers build failures whose evidence is either a
 * mark, a bare fact such as "since: 2024-06-01", or a witness with a file and a line. Each
 * ApplyTime test wraps such failures in a verdict and passes it on with a baseline, a history
 * lookup and a dater, leaving out those it does not need. An excused failure is then expected in
 * Advisories, one that still counts in Failures, and a remark on a whole date in Descriptive.
 */
#include "pkg/check/ruledates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>


namespace tarvo::check {
namespace {

using ::testing::EndsWith;

// A mark has no file or line; its "key: value" text is the whole message to ApplyTime.
facts::Evidence ruleDatesMarkOf(std::string fact) {
  facts::Evidence e;
  e.fact = std::move(fact);
  return e;
}

facts::Evidence ruleDatesWitness(std::string file, int32_t line) {
  facts::Evidence e;
  e.file = std::move(file);
  e.line = line;
  return e;
}

// The description is fixed to "Breach.", so whatever follows it in a result is exactly the text
// that ApplyTime appended.
Insight ruleDatesFailure(std::string title, std::vector<facts::Evidence> evidence) {
  Insight f;
  f.title = std::move(title);
  f.source = "constraints";
  f.description = "Breach.";
  f.confidence = 1;
  f.evidence = std::move(evidence);
  return f;
}

Verdict ruleDatesVerdict(std::vector<Insight> failures, Status status = Status(kRegression)) {
  Verdict v;
  v.Status = std::move(status);
  v.Failures = std::move(failures);
  return v;
}

// A dater that answers from a table of "file:line" and counts its calls.
struct RuleDatesFakeDater {
  std::map<std::string, LineAge> ages;
  int calls = 0;
  // The returned function holds a pointer to this object, so the fake must outlive it. The rule's
  // date is ignored, and a line missing from the table answers "no_git" instead of failing the
  // test.
  LineDater dater() {
    return [this](std::string_view file, int64_t line, Instant) {
      ++calls;
      const auto it = ages.find(std::string(file) + ":" + std::to_string(line));
      return it == ages.end() ? LineAge{Instant{}, "no_git"} : it->second;
    };
  }
};

// The date is dereferenced unchecked, so text must be a valid YYYY-MM-DD. The hour moves the
// author time within that UTC day.
LineAge ruleDatesAt(std::string_view text, std::chrono::hours hour = std::chrono::hours(0)) {
  return LineAge{*parseRuleDate(text) + hour, ""};
}

// Runs one failure at a time, so its bucket, its added text and the final status can be traced to
// its own marks.
TEST(ApplyTimeTest, DecidesEachFailureByItsMarks) {
  facts::Snapshot baseline;
  // The orders count can be read from a mark, but users has no count mark, so its 11 has to come
  // from the title.
  baseline.insights = std::vector<Insight>{
      ruleDatesFailure("rule cap: orders has 10 members over a cap of 8", {ruleDatesMarkOf("count: 10")}),
      ruleDatesFailure("rule cap: users has 11 members over a cap of 8", {}),
  };
  RuleDatesFakeDater git;
  // These two times bracket the boundary. 23:00 on May 31 is an hour before the rule's first
  // instant and is excused; 00:00 on June 1 is that very instant and already counts as after it.
  git.ages["src/old.ts:3"] = ruleDatesAt("2024-05-31", std::chrono::hours(23));
  git.ages["src/today.ts:3"] = ruleDatesAt("2024-06-01", std::chrono::hours(0));
  git.ages["src/new.ts:4"] = {Instant{}, "uncommitted"};
  const auto dated = [](std::string file) {
    return std::vector<facts::Evidence>{ruleDatesMarkOf("since: 2024-06-01"), ruleDatesMarkOf("rule: r"),
                                        ruleDatesWitness(std::move(file), 3)};
  };
  struct Case {
    std::string name;
    Insight failure;
    bool excused;
    std::string note;  // what the description gains
  };
  // Growth is measured against the baseline, not the cap: 12 - 10 = 2 fits a growth of 2, while 13
  // - 10 = 3 does not and adds no text. A count mark outranks the title, so users is 12 against 11
  // although its title says 99. A mark that does not read ends the matter: "count: ten" is not
  // replaced by the 10 in the title. In the last case the date refuses the excuse first, then the
  // growth grants it, and both notes stay in that order.
  const std::vector<Case> cases{
      {"no marks", ruleDatesFailure("plain", {ruleDatesWitness("src/old.ts", 3)}), false, ""},
      {"a day before the rule", ruleDatesFailure("old", dated("src/old.ts")), true,
       " Last changed 2024-05-31 by git's author date, before the rule's date, so it is reported rather than "
       "graded."},
      {"on the rule's day", ruleDatesFailure("today", dated("src/today.ts")), false,
       " Last changed 2024-06-01 by git's author date, after the rule's date, so it was introduced after the date."},
      {"uncommitted", ruleDatesFailure("new", {ruleDatesMarkOf("since: 2024-06-01"), ruleDatesWitness("src/new.ts", 4)}),
       false, " Git could not date the witness line (uncommitted), so the breach grades as undated."},
      {"a date that is no date", ruleDatesFailure("bad", {ruleDatesMarkOf("since: 2024-02-30"), ruleDatesWitness("src/old.ts", 3)}),
       false, ""},
      {"no located witness", ruleDatesFailure("nowhere", {ruleDatesMarkOf("since: 2024-06-01"), ruleDatesWitness("src/old.ts", 0)}),
       false, ""},
      {"within the growth",
       ruleDatesFailure("rule cap: orders has 12 members over a cap of 8", {ruleDatesMarkOf("growth: 2")}), true,
       " The count is 12 against 10 in the baseline, within the allowed growth of 2, so it is reported rather than "
       "graded."},
      {"past the growth",
       ruleDatesFailure("rule cap: orders has 13 members over a cap of 8", {ruleDatesMarkOf("growth: +2")}), false, ""},
      {"baseline count from its title",
       ruleDatesFailure("rule cap: users has 99 members over a cap of 8",
                        {ruleDatesMarkOf("count: 12"), ruleDatesMarkOf("growth: 1")}),
       true,
       " The count is 12 against 11 in the baseline, within the allowed growth of 1, so it is reported rather than "
       "graded."},
      {"a count mark that does not read",
       ruleDatesFailure("rule cap: orders has 10 members over a cap of 8",
                        {ruleDatesMarkOf("count: ten"), ruleDatesMarkOf("growth: 5")}),
       false, ""},
      {"a dated line after the rule, then within the growth",
       ruleDatesFailure("rule cap: orders has 10 members over a cap of 8",
                        {ruleDatesMarkOf("since: 2024-06-01"), ruleDatesWitness("src/today.ts", 3),
                         ruleDatesMarkOf("growth: 0")}),
       true,
       " Last changed 2024-06-01 by git's author date, after the rule's date, so it was introduced after the date."
       " The count is 10 against 10 in the baseline, within the allowed growth of 0, so it is reported rather than "
       "graded."},
  };
  for (const Case& c : cases) {
    Verdict v = ApplyTime(ruleDatesVerdict({c.failure}), &baseline, {}, git.dater());
    // An excused failure is moved, not copied or dropped: it has to be the sole entry of
    // Advisories, with its note attached.
    const auto& bucket = c.excused ? v.Advisories : v.Failures;
    ASSERT_EQ(bucket.size(), 1u) << c.name;
    EXPECT_EQ(bucket[0].description, "Breach." + c.note) << c.name;
    // With its one failure excused, a regression becomes clean; otherwise the status is left as it
    // was.
    EXPECT_EQ(v.Status, c.excused ? kClean : kRegression) << c.name;
  }
}

// Three failures over two dates give two remarks, since a and b share 2024-06-01, yet each failure
// still gets its own note. With neither baseline nor history given, the dater alone is at work.
TEST(ApplyTimeTest, EachCauseAndDateIsExplainedOnce) {
  const auto dated = [](std::string title, std::string date) {
    return ruleDatesFailure(std::move(title), {ruleDatesMarkOf("since: " + date), ruleDatesWitness("a.ts", 1)});
  };
  RuleDatesFakeDater git;  // knows no line: every one is "no_git"
  Verdict v = ApplyTime(
      ruleDatesVerdict({dated("a", "2024-06-01"), dated("b", "2024-06-01"), dated("c", "2024-07-01")}), nullptr,
      {}, git.dater());
  ASSERT_EQ(v.Failures.size(), 3u);
  // The cause "no_git" is shown to readers with a blank in place of the underscore.
  EXPECT_THAT(v.Failures[0].description, EndsWith("(no git), so the breach grades as undated."));
  ASSERT_EQ(v.Descriptive.size(), 2u);
  EXPECT_EQ(v.Descriptive[0].title, "Rules dated 2024-06-01 could not be dated by git: no git history");
  EXPECT_EQ(v.Descriptive[1].title, "Rules dated 2024-07-01 could not be dated by git: no git history");
  EXPECT_TRUE(v.Descriptive[0].informational);
  EXPECT_EQ(v.Descriptive[0].confidence, 1.0);
  EXPECT_EQ(v.Status, kRegression);
}

// A past revision adds text but never excuses: all four failures stay and the status holds, even
// for the one that the old snapshot already contained. There is no dater here and no witness line,
// so nothing else can decide.
TEST(ApplyTimeTest, TheHistoryOnlyRemarks) {
  auto old = std::make_shared<facts::Snapshot>();
  old->insights = std::vector<Insight>{ruleDatesFailure("there before", {})};
  std::vector<std::string> asked;
  const RevisionLookup history = [&](std::string_view date) {
    asked.emplace_back(date);
    if (date == "2024-06-01") return RevisionAtDate{old, "2024-05-20", "2024-01-01", true};
    // No revision is that old, but Earliest is still filled in; the remark about rules predating
    // the history takes its 2024-01-01 from there.
    return RevisionAtDate{nullptr, "", "2024-01-01", false};
  };
  const auto dated = [](std::string title, std::string date) {
    return ruleDatesFailure(std::move(title), {ruleDatesMarkOf("since: " + date)});
  };
  Verdict v = ApplyTime(ruleDatesVerdict({dated("there before", "2024-06-01"), dated("new", "2024-06-01"),
                                          dated("x", "2023-01-01"), dated("y", "2023-01-01")}),
                        nullptr, history, {});
  ASSERT_EQ(v.Failures.size(), 4u);
  EXPECT_EQ(v.Failures[0].description,
            "Breach. Present in the revision of 2024-05-20, before the rule's date — reported, not graded: git's "
            "author date of the witness line decides.");
  EXPECT_EQ(v.Failures[1].description,
            "Breach. Absent from the revision of 2024-05-20, the newest at or before the rule's date.");
  // For a date before the history the failure itself gains no text. The two failures of 2023-01-01
  // share the single remark checked below.
  EXPECT_EQ(v.Failures[2].description, "Breach.");
  ASSERT_EQ(v.Descriptive.size(), 1u);
  EXPECT_EQ(v.Descriptive[0].title, "Rules dated 2023-01-01 predate the first architecture revision (2024-01-01)");
  EXPECT_EQ(v.Status, kRegression);
}

// Covers what holds a status back once failures are excused.
TEST(ApplyTimeTest, StatusRelaxesOnlyWhenNothingFailsAnyMore) {
  // Excused in each case below: 3 members against 2 in the baseline is a growth of 1, within the
  // allowed 5.
  const Insight excused = ruleDatesFailure("rule cap: a has 3 members over a cap of 1", {ruleDatesMarkOf("growth: 5")});
  facts::Snapshot baseline;
  baseline.insights = std::vector<Insight>{ruleDatesFailure("rule cap: a has 2 members over a cap of 1", {})};
  const Insight stays = ruleDatesFailure("other", {});
  struct Case {
    Status before;
    std::vector<Insight> failures;
    bool fatal_breach;
    Status after;
  };
  // A partial status relaxes to its partial counterpart. A fatal breach or one remaining failure
  // keeps the status, and an incomparable verdict stays so whatever is excused. The last row has
  // no failures at all and still turns clean, so the outcome depends on what is left and not on
  // whether something was moved.
  const std::vector<Case> cases{
      {Status(kRegression), {excused}, false, Status(kClean)},
      {Status(kPartialRegression), {excused}, false, Status(kPartialClean)},
      {Status(kRegression), {excused}, true, Status(kRegression)},
      {Status(kPartialRegression), {excused, stays}, false, Status(kPartialRegression)},
      {Status(kIncomparable), {excused}, false, Status(kIncomparable)},
      {Status(kRegression), {}, false, Status(kClean)},
  };
  for (const Case& c : cases) {
    Verdict v = ruleDatesVerdict(c.failures, c.before);
    if (c.fatal_breach) v.Breaches.push_back({Measurement{"spillover_packages", "", 3}, true});
    EXPECT_EQ(ApplyTime(v, &baseline, {}, {}).Status, c.after) << c.before << " " << c.failures.size();
  }
}

TEST(RuleDatesTest, ReadsDatesAndNumbersExactly) {
  // One way to go wrong each: a month without its zero, a trailing blank, month 13, February 29
  // outside a leap year, a letter among the digits, and nothing at all.
  for (const char* bad : {"2024-6-01", "2024-06-01 ", "2024-13-01", "2023-02-29", "x024-06-01", ""}) {
    EXPECT_FALSE(parseRuleDate(bad).has_value()) << bad;
  }
  EXPECT_EQ(ruleDateText(*parseRuleDate("2024-02-29")), "2024-02-29");
  // The last entry is one more than the largest int64_t. The smallest value, whose magnitude is
  // that same number, must still read, so negating a parsed positive would not do.
  for (const char* bad : {"", "+", "1 ", " 1", "1.5", "9223372036854775808"}) {
    EXPECT_FALSE(parseSignedDecimal(bad).has_value()) << bad;
  }
  EXPECT_EQ(parseSignedDecimal("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseSignedDecimal("+7"), 7);
}

// The phrase must be complete to count. Of 4 and 5 the first wins, "has many" is passed over in
// favour of the later 6, and "has 4 members" without a cap gives nothing.
TEST(RuleDatesTest, CountOfReadsTheFirstCapPhraseOfTheTitle) {
  EXPECT_EQ(countOf(ruleDatesFailure("x has 4 members over a cap of 2 and has 5 members over a cap of 1", {})), 4);
  EXPECT_EQ(countOf(ruleDatesFailure("x has many; y has 6 members over a cap of 2", {})), 6);
  EXPECT_FALSE(countOf(ruleDatesFailure("x has 4 members", {})).has_value());
}

}  // namespace
}  // namespace tarvo::check
