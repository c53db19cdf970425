// The constraint ledger: the account of a repository's declared law in one
// snapshot. Every declared rule with its enforcement mode, the breaches it
// raised, how many an excuse (a suppression or an exemption of the rule)
// covered, and each excuse with its owner, reason, date and age. A rule
// whose breaches are mostly excused is a rule to reconsider; the ledger
// makes that visible across verdicts. A report, never a gate.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "pkg/check/suppressions.h"
#include "pkg/check/verdict.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::facts {
class Store;
}

namespace tarvo::check {

using LedgerClock = std::chrono::system_clock;

// One excuse of a rule: an exemption it declares or a suppression naming it.
struct LedgerExcuse {
  std::string Kind;     // "kind": "exemption" or "suppression"
  std::string Owner;    // "owner", left out when empty
  std::string Reason;   // "reason", left out when empty
  std::string Date;     // "date", left out when empty; as written
  int64_t AgeDays = 0;  // "age_days", left out when zero
  std::string Witness;  // "witness", left out when empty; exemptions only
  bool Matched = false;  // "matched": it excused something in this snapshot
};

struct LedgerRule {
  std::string ID;       // "id"
  std::string Mode;     // "mode": as declared, may be empty
  std::string Source;   // "source", left out when empty
  std::string Repo;     // "repo", left out when empty
  std::string Because;  // "because", left out when empty
  int64_t Breaches = 0;    // "breaches": suppressed ones included
  int64_t Suppressed = 0;  // "suppressed"
  int64_t Exempted = 0;    // "exempted": exemption matches
  std::vector<LedgerExcuse> Excuses;  // "excuses", left out when empty
};

// The ledger's totals; also the verdict's "law" member.
struct LedgerSummary {
  int64_t Rules = 0;                     // "rules"
  std::map<std::string, int64_t> ByMode;  // "by_mode", left out when empty; no mode counts as "ratchet"
  int64_t Breaches = 0;                  // "breaches"
  int64_t Suppressed = 0;                // "suppressed"
  int64_t Exempted = 0;                  // "exempted"
  int64_t Excused = 0;                   // "excused": Suppressed plus Exempted
  int64_t OldestExcuseDays = 0;          // "oldest_excuse_days", left out when zero
  int64_t UndatableExcuses = 0;          // "undatable_excuses", left out when zero
  int64_t IdleExcuses = 0;               // "idle_excuses", left out when zero

  // Excused over breaches plus exemption matches; 0 when there are none.
  double ExcusedShare() const;
  // The law line, "law: 1 rule · 1 breach · none excused"; "" without rules.
  std::string Line() const;
};

// Line of a summary that may be absent: "" for none.
std::string LawLine(const LedgerSummary* summary);

struct Ledger {
  LedgerSummary Summary;          // "summary"
  std::vector<LedgerRule> Rules;  // "rules", left out when empty; first-met order
};

// The ledger of the store's declared rules against the findings (only those
// of the "constraints" explainer count) and the suppressions. Never fails;
// an absent store gives the empty ledger.
Ledger ComputeLedger(const facts::Store* store, const std::vector<Suppression>& suppressions,
                     const std::vector<facts::Insight>& findings, LedgerClock::time_point now);

// The verdict with its Law set to the ledger's summary under the policy's
// suppressions; unchanged when no rule is declared.
Verdict AttachLedger(const facts::Store* store, const std::vector<facts::Insight>& findings,
                     LedgerClock::time_point now, Verdict v, const Policy& policy);

// "rules per mode" of the law line: "2 ratchet, 1 strict"; "" unless at
// least two of the known modes are present.
std::string modeBreakdown(const std::map<std::string, int64_t>& by_mode);
// Whole days from the first instant of the date (YYYY-MM-DD, UTC) to now;
// 0 for a text that is not a date and for a date in the future.
int64_t ageDays(std::string_view date, LedgerClock::time_point now);

void WriteJSON(base::JsonWriter& w, const LedgerSummary& s);
void WriteJSON(base::JsonWriter& w, const LedgerRule& r);
void WriteJSON(base::JsonWriter& w, const Ledger& l);
// The members of the ledger's object ("summary", then "rules"), for a
// document that adds members of its own after them.
void WriteLedgerMembers(base::JsonWriter& w, const Ledger& l);

// The text report of the ledger: staleness is the drift summary of a stale
// snapshot ("" when current), generated_at the snapshot's generation time.
std::string renderLedger(std::string_view staleness, const Ledger& ledger, std::string_view generated_at);

}  // namespace tarvo::check
