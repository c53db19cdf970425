/*
 * Checks the ledger from the counting of facts and findings through to its line, report and JSON.
 * Most tests share LedgerFixture, whose facts, suppressions and findings mix entries that count
 * with near misses that must be ignored. A fixed clock at noon keeps the ages and golden files the
 * same on each run. The law line and the age arithmetic are also tested alone, with values the
 * fixture doesn't reach.
 */
#include "pkg/check/ledger.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/facts/store.h"
#include "internal/intent/constraints.h"
#include "pkg/check/testutil.h"

namespace tarvo::check {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Noon of 2024-06-15 in UTC.
const LedgerClock::time_point kLedgerNow =
    LedgerClock::time_point(std::chrono::sys_days(std::chrono::year(2024) / 6 / 15)) + std::chrono::hours(12);

// Empty mode, reason and exemptions leave their property unset rather than set to an empty text,
// so the tests also cover facts that lack it. Exemptions go through EncodeExemptions, the
// counterpart of the decoder the ledger uses.
facts::Fact ledgerRule(const std::string& id, const std::string& mode, std::vector<intent::ConstraintExemption> exempt = {},
                       const std::string& because = "") {
  facts::Fact f;
  f.kind = "intent";
  f.name = "rule:" + id;
  f.repo = "shop";
  f.SetProp("intent_kind", base::Value(base::Str("rule")));
  f.SetProp("rule", base::Value(base::Str(id)));
  if (!mode.empty()) f.SetProp("mode", base::Value(base::Str(mode)));
  f.SetProp("source", base::Value(base::Str("tarvo/constraints.yaml")));
  if (!because.empty()) f.SetProp("because", base::Value(base::Str(because)));
  if (!exempt.empty()) f.SetProp("exempt", base::Value(base::Str(intent::EncodeExemptions(exempt))));
  return f;
}

// The default source is the one the ledger counts; another source makes a finding it must skip.
facts::Insight ledgerFinding(const std::string& title, const std::string& source = "constraints") {
  facts::Insight i;
  i.title = title;
  i.source = source;
  return i;
}

// Three rules: a strict one with two exemptions (one matched, one idle and
// undated), a ratchet one with two breaches, one suppressed by a
// suppression naming it, and a quiet one; plus facts the ledger ignores.
struct LedgerFixture {
  facts::Store store;
  std::vector<Suppression> suppressions;
  std::vector<facts::Insight> findings;

  // The facts are added so that the ids are met as every-route-used, no-db-in-views and
  // quiet-rule. The second no-db-in-views, the empty id and the component must leave no rule
  // behind.
  LedgerFixture() {
    facts::Fact component;
    component.kind = "intent";
    component.name = "component:views";
    component.SetProp("intent_kind", base::Value(base::Str("component")));
    facts::Fact bad_exempt = ledgerRule("quiet-rule", "");
    // The text isn't valid JSON, so the rule must survive with no excuses.
    bad_exempt.SetProp("exempt", base::Value(base::Str("{not json")));
    store.Add({component,
               ledgerRule("every-route-used", "strict",
                          {{"GET /old", "", "", ""}, {"GET /legacy", "ann", "kept for the \"v1\" app", "2024-06-01"}},
                          "routes nobody calls rot"),
               ledgerRule("no-db-in-views", ""), bad_exempt, ledgerRule("no-db-in-views", "strict"),
               ledgerRule("", "strict")});
    // In turn: a rule that has no breach, a rule and title that fit a finding, a title without a
    // rule, and a rule that isn't declared. The third covers a breach but can't be listed as an
    // excuse, and the fourth has no effect.
    suppressions = {{"", "every-route-used", "eve", "", "2024-06-10"},
                    {"Constraint no-db-in-views violated: src/views/a", "no-db-in-views", "bob", "migration underway",
                     "2024-06-15"},
                    {"Constraint no-db-in-views violated: src/views/b", "", "cy", "prefix only", "2024-01-01"},
                    {"", "unknown-rule", "dee", "names nothing declared", "2024-01-01"}};
    // Two breaches and one exemption match count. The other three don't: one title has no witness
    // part, one names an undeclared rule, and one comes from another source.
    findings = {ledgerFinding("Constraint no-db-in-views violated: src/views/a"),
                ledgerFinding("Constraint no-db-in-views violated: src/views/b"),
                ledgerFinding("Exempted from constraint every-route-used: GET /legacy"),
                ledgerFinding("Exempted from constraint every-route-used"),
                ledgerFinding("Constraint undeclared violated: x"),
                ledgerFinding("Constraint no-db-in-views violated: other source", "cycles")};
  }
};

// The findings give 2 breaches, both suppressed, and 1 exemption match, so 3 of 3 are excused, or
// 100%.
TEST(ComputeLedger, CountsBreachesExcusesAndTheirMatches) {
  LedgerFixture f;
  const Ledger l = ComputeLedger(&f.store, f.suppressions, f.findings, kLedgerNow);
  ASSERT_EQ(l.Rules.size(), 3u);
  EXPECT_EQ(l.Rules[0].ID, "every-route-used");
  EXPECT_EQ(l.Rules[1].ID, "no-db-in-views");
  EXPECT_EQ(l.Rules[1].Mode, "");  // the first fact of an id wins
  EXPECT_THAT(l.Rules[2].Excuses, IsEmpty());  // a malformed exempt prop exempts nothing

  const LedgerRule& routes = l.Rules[0];
  EXPECT_EQ(routes.Exempted, 1);
  ASSERT_EQ(routes.Excuses.size(), 3u);
  EXPECT_EQ(routes.Excuses[0].Witness, "GET /legacy");  // exemptions by witness, then suppressions
  EXPECT_TRUE(routes.Excuses[0].Matched);
  // From the start of 1 June to noon on 15 June is 14.5 days, cut to 14.
  EXPECT_EQ(routes.Excuses[0].AgeDays, 14);
  EXPECT_FALSE(routes.Excuses[1].Matched);
  EXPECT_EQ(routes.Excuses[2].Kind, "suppression");
  EXPECT_FALSE(routes.Excuses[2].Matched);  // names a rule nothing breaches

  const LedgerRule& views = l.Rules[1];
  EXPECT_EQ(views.Breaches, 2);
  EXPECT_EQ(views.Suppressed, 2);  // the prefix-only entry excuses without an excuse line
  ASSERT_EQ(views.Excuses.size(), 1u);
  EXPECT_EQ(views.Excuses[0].Kind, "suppression");
  EXPECT_TRUE(views.Excuses[0].Matched);

  const LedgerSummary& s = l.Summary;
  EXPECT_EQ(s.Rules, 3);
  EXPECT_EQ(s.ByMode, (std::map<std::string, int64_t>{{"ratchet", 2}, {"strict", 1}}));
  EXPECT_EQ(s.Breaches, 2);
  EXPECT_EQ(s.Exempted, 1);
  EXPECT_EQ(s.Excused, 3);
  // The dated excuses are 14, 5 and 0 days old. The suppression dated 2024-01-01 is far older but
  // isn't listed under a rule, so it doesn't count.
  EXPECT_EQ(s.OldestExcuseDays, 14);
  // The exemption for "GET /old" has no date, and an empty date counts as unreadable.
  EXPECT_EQ(s.UndatableExcuses, 1);
  // The unmatched exemption for "GET /old" and the suppression naming every-route-used, which has
  // an exemption match but no breach.
  EXPECT_EQ(s.IdleExcuses, 2);
  EXPECT_EQ(s.Line(),
            "law: 3 rules (2 ratchet, 1 strict) · 3 breaches · 3 excused (100%) · oldest excuse 14 days · 2 excuses "
            "matched nothing · 1 excuse with an unreadable date");
}

// Fills summaries directly, which reaches singular and plural forms and a mode outside the known
// four. In the last case 1 suppressed and 1 exempted stand against 2 + 1 breaches, so 2 / 3 rounds
// to 67%, and the 4 custom rules show only in the total of 6.
TEST(LedgerSummary, LawLines) {
  struct Case {
    const char* name;
    int64_t rules;
    std::vector<std::pair<std::string, int64_t>> modes;
    int64_t breaches, suppressed, exempted, oldest, idle, undatable;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"one rule one breach", 1, {{"ratchet", 1}}, 1, 0, 0, 0, 0, 0, "law: 1 rule · 1 breach · none excused"},
      {"no breaches", 2, {{"strict", 2}}, 0, 0, 0, 0, 0, 0, "law: 2 rules · no breaches"},
      {"two thirds excused", 6, {{"advisory", 1}, {"notify", 1}, {"custom", 4}}, 2, 1, 1, 1, 2, 2,
       "law: 6 rules (1 advisory, 1 notify) · 3 breaches · 2 excused (67%) · oldest excuse 1 day · 2 excuses matched "
       "nothing · 2 excuses with an unreadable date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerSummary s;
    s.Rules = c.rules;
    for (const auto& [mode, n] : c.modes) s.ByMode[mode] = n;
    s.Breaches = c.breaches;
    s.Suppressed = c.suppressed;
    s.Exempted = c.exempted;
    // Line doesn't derive this sum, so the test must fill it as ComputeLedger would.
    s.Excused = c.suppressed + c.exempted;
    s.OldestExcuseDays = c.oldest;
    s.IdleExcuses = c.idle;
    s.UndatableExcuses = c.undatable;
    EXPECT_EQ(s.Line(), c.line);
  }
  EXPECT_EQ(LedgerSummary{}.Line(), "");
  EXPECT_EQ(LawLine(nullptr), "");
}

// Noon puts half a day on each age, so rounding up would show. The year before gives 366 because
// it spans 29 February 2024, and a future day, a day that doesn't exist and another date format
// give 0.
TEST(AgeDays, WholeDaysNeverNegative) {
  EXPECT_EQ(ageDays("2024-06-15", kLedgerNow), 0);
  EXPECT_EQ(ageDays("2024-06-14", kLedgerNow), 1);
  EXPECT_EQ(ageDays("2023-06-15", kLedgerNow), 366);
  EXPECT_EQ(ageDays("2024-07-01", kLedgerNow), 0);
  EXPECT_EQ(ageDays("2024-02-30", kLedgerNow), 0);
  EXPECT_EQ(ageDays("15/06/2024", kLedgerNow), 0);
}

// Both an empty store and an absent one must leave Law unset, even though findings and
// suppressions are present.
TEST(AttachLedger, SetsLawOnlyWhenRulesAreDeclared) {
  LedgerFixture f;
  Policy policy;
  policy.Suppressions = f.suppressions;
  Verdict v = AttachLedger(&f.store, f.findings, kLedgerNow, Verdict{}, policy);
  ASSERT_TRUE(v.Law);
  EXPECT_EQ(v.Law->Suppressed, 2);
  facts::Store empty;
  EXPECT_FALSE(AttachLedger(&empty, f.findings, kLedgerNow, Verdict{}, policy).Law);
  EXPECT_FALSE(AttachLedger(nullptr, f.findings, kLedgerNow, Verdict{}, policy).Law);
}

// The first two reports differ only in the staleness text, so their golden files show the two
// forms of the snapshot note. The empty ledger has its own message and no law line.
TEST(RenderLedger, GoldenReports) {
  LedgerFixture f;
  const Ledger l = ComputeLedger(&f.store, f.suppressions, f.findings, kLedgerNow);
  testing::ExpectGolden("ledger/report.txt", renderLedger("", l, "2024-06-15T10:00:00Z"));
  testing::ExpectGolden("ledger/stale.txt", renderLedger("1 modified (e.g. src/a.ts)", l, "2024-06-15T10:00:00Z"));
  EXPECT_EQ(renderLedger("", Ledger{}, ""),
            "No rules declared — nothing to excuse.\n\nThis repository has not stated a law, so it is unasked rather "
            "than clean.\nSee docs/CONSTRAINTS.md to declare one.\n");
}

// The golden file shows the indented form of a filled ledger. The empty one is written in the
// default compact style: its five counts stay at zero, while by_mode, the three optional totals
// and the list of rules disappear.
TEST(LedgerJSON, KeysAndOmissions) {
  LedgerFixture f;
  const Ledger l = ComputeLedger(&f.store, f.suppressions, f.findings, kLedgerNow);
  std::string text;
  base::JsonWriter w(text, base::JsonStyle::Indented);
  WriteJSON(w, l);
  ASSERT_TRUE(w.ok());
  testing::ExpectGolden("ledger/ledger.json", text + "\n");

  std::string empty;
  base::JsonWriter e(empty);
  WriteJSON(e, Ledger{});
  EXPECT_EQ(empty, R"({"summary":{"rules":0,"breaches":0,"suppressed":0,"exempted":0,"excused":0}})");
}

}  // namespace
}  // namespace tarvo::check
