/*
 * Builds the ledger of declared rules from a snapshot's facts, the suppressions and the findings,
 * then gives it out as one line, a text report or JSON. ComputeLedger does the counting in a fixed
 * order: rules are collected first, then suppressions are attached to them, then findings are
 * counted, and last each excuse is marked as matched or idle and the totals are summed. The
 * writers and renderLedger just read the finished ledger, and AttachLedger keeps its summary alone
 * for the verdict.
 */
#include "pkg/check/ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/membership.h"
#include "internal/facts/store.h"
#include "internal/intent/constraints.h"
#include "pkg/check/dates.h"
#include "pkg/check/render.h"

namespace tarvo::check {
namespace {

// Must agree with the titles given to exempted findings: ComputeLedger recognises an exemption
// match by this text alone.
constexpr std::string_view kLedgerExemptedPrefix = "Exempted from constraint ";
// Stands in for an empty mode in the totals and the text report. The rule itself keeps its empty
// mode, and the JSON shows it that way.
constexpr std::string_view kLedgerDefaultMode = "ratchet";

// The first instant of a YYYY-MM-DD day in UTC; none for any other text.
std::optional<LedgerClock::time_point> ledgerDayStart(std::string_view text) {
  const auto day = ParseCalendarDate(text);
  if (!day) return std::nullopt;
  return LedgerClock::time_point(*day);
}

// Copies the property into a string of its own, so the ledger doesn't depend on the store after it
// is built.
std::string ledgerText(const facts::Fact& f, std::string_view key) { return std::string(f.PropString(key).view()); }

}  // namespace

int64_t ageDays(std::string_view date, LedgerClock::time_point now) {
  const auto start = ledgerDayStart(date);
  if (!start) return 0;
  const std::chrono::duration<double, std::ratio<3600>> hours = now - *start;
  const auto days = static_cast<int64_t>(hours.count() / 24.0);
  return days < 0 ? 0 : days;
}

// Suppressed findings are already part of Breaches but exempted ones are not, so Exempted is added
// to the total. With 2 breaches, 1 of them suppressed, and 1 exemption match, the share is 2 / 3.
double LedgerSummary::ExcusedShare() const {
  const int64_t total = Breaches + Exempted;
  return total == 0 ? 0.0 : static_cast<double>(Excused) / static_cast<double>(total);
}

std::string modeBreakdown(const std::map<std::string, int64_t>& by_mode) {
  std::vector<std::string> parts;
  // The fixed list sets the order of the output and drops modes it doesn't name. {advisory 1,
  // custom 4, notify 1} gives "1 advisory, 1 notify", so the numbers may add up to less than the
  // rule count.
  for (std::string_view mode : {"ratchet", "strict", "advisory", "notify"}) {
    auto it = by_mode.find(std::string(mode));
    if (it != by_mode.end() && it->second > 0) parts.push_back(fmt::format("{} {}", it->second, mode));
  }
  // A single mode would only repeat the rule count that stands before it.
  if (parts.size() < 2) return "";
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Reads the stored totals and computes only the share, so Excused must already be the sum of
// Suppressed and Exempted.
std::string LedgerSummary::Line() const {
  if (Rules == 0) return "";
  std::vector<std::string> parts;
  std::string rules = plural(Rules, "rule", "rules");
  if (std::string modes = modeBreakdown(ByMode); !modes.empty()) rules += " (" + modes + ")";
  parts.push_back(std::move(rules));
  const int64_t total = Breaches + Exempted;
  if (total > 0) {
    parts.push_back(plural(total, "breach", "breaches"));
    if (Excused > 0) {
      parts.push_back(fmt::format("{} excused ({:.0f}%)", Excused, 100 * ExcusedShare()));
      // Shown only beside an excused count: with nothing excused, the age of an idle excuse stays
      // out of the line.
      if (OldestExcuseDays > 0) parts.push_back("oldest excuse " + plural(OldestExcuseDays, "day", "days"));
    } else {
      parts.push_back("none excused");
    }
  } else {
    parts.push_back("no breaches");
  }
  // Idle and undatable excuses are reported even when there are no breaches, since they concern
  // the excuses and not the findings.
  if (IdleExcuses > 0) parts.push_back(plural(IdleExcuses, "excuse matched nothing", "excuses matched nothing"));
  if (UndatableExcuses > 0) {
    parts.push_back(plural(UndatableExcuses, "excuse with an unreadable date", "excuses with an unreadable date"));
  }
  return fmt::format("law: {}", fmt::join(parts, " · "));
}

std::string LawLine(const LedgerSummary* summary) { return summary == nullptr ? std::string() : summary->Line(); }

Ledger ComputeLedger(const facts::Store* store, const std::vector<Suppression>& suppressions,
                     const std::vector<facts::Insight>& findings, LedgerClock::time_point now) {
  Ledger ledger;
  if (store == nullptr) return ledger;

  // Holds positions rather than pointers, because ledger.Rules may move its elements while it
  // grows.
  std::unordered_map<std::string, size_t> index;  // rule id -> position in ledger.Rules
  for (const facts::Fact& f : store->ByKind("intent")) {
    if (f.PropString("intent_kind").view() != "rule") continue;
    std::string id = ledgerText(f, "rule");
    // The first fact of an id wins; later ones are dropped whole, with their mode and exemptions.
    if (id.empty() || index.contains(id)) continue;
    LedgerRule rule;
    rule.ID = id;
    rule.Mode = ledgerText(f, "mode");
    rule.Source = ledgerText(f, "source");
    rule.Because = ledgerText(f, "because");
    rule.Repo = std::string(f.repo.view());
    for (const intent::ConstraintExemption& e : intent::DecodeExemptions(f.PropString("exempt").view())) {
      // Matched starts as false and is settled in the last pass, once the findings have been read.
      rule.Excuses.push_back({"exemption", e.owner, e.because, e.since, ageDays(e.since, now), e.witness, false});
    }
    // The size is read before the push, so it is the position the rule is about to take. The id
    // can be moved because rule.ID already has its copy.
    index.emplace(std::move(id), ledger.Rules.size());
    ledger.Rules.push_back(std::move(rule));
  }
  if (ledger.Rules.empty()) return ledger;

  // The pointer it returns stays good because no rule is added from here on. An id that isn't
  // declared gives null, and the callers skip it.
  auto ruleNamed = [&](std::string_view id) -> LedgerRule* {
    auto it = index.find(std::string(id));
    return it == index.end() ? nullptr : &ledger.Rules[it->second];
  };

  for (const Suppression& s : suppressions) {
    // Without a rule name there is no rule to list it under, but such a suppression can still
    // cover a finding in the loop below.
    if (s.Rule.empty()) continue;
    if (LedgerRule* rule = ruleNamed(s.Rule)) {
      rule->Excuses.push_back({"suppression", s.Owner, s.Reason, s.Date, ageDays(s.Date, now), "", false});
    }
  }

  std::set<std::pair<std::string, std::string>> matchedWitnesses;
  std::set<std::string> usedRules;
  for (const facts::Insight& finding : findings) {
    if (finding.source != "constraints") continue;
    std::string_view title = finding.title;
    // Exemption matches are taken out before the breach count. "Exempted from constraint
    // every-route-used: GET /legacy" gives the id "every-route-used" and the witness "GET
    // /legacy".
    if (title.starts_with(kLedgerExemptedPrefix)) {
      std::string_view rest = title.substr(kLedgerExemptedPrefix.size());
      // The first separator ends the id, so a witness may contain ": " itself. A title without one
      // is counted nowhere.
      const size_t colon = rest.find(": ");
      if (colon == std::string_view::npos) continue;
      std::string id(rest.substr(0, colon));
      if (LedgerRule* rule = ruleNamed(id)) {
        ++rule->Exempted;
        matchedWitnesses.emplace(std::move(id), std::string(rest.substr(colon + 2)));
      }
      continue;
    }
    const std::string id = explainers::constraints::RuleIDFromTitle(title);
    LedgerRule* rule = id.empty() ? nullptr : ruleNamed(id);
    if (rule == nullptr) continue;
    ++rule->Breaches;
    // The first suppression that covers the finding ends the search, so a finding counts once
    // however many cover it, and Suppressed can't exceed Breaches.
    for (const Suppression& s : suppressions) {
      if (!s.suppresses(finding)) continue;
      ++rule->Suppressed;
      if (!s.Rule.empty()) usedRules.insert(s.Rule);
      break;
    }
  }

  LedgerSummary& sum = ledger.Summary;
  for (LedgerRule& rule : ledger.Rules) {
    // "exemption" sorts before "suppression", and exemptions then go by witness. Suppressions have
    // no witness, so the stable sort keeps them in the order they were given.
    std::stable_sort(rule.Excuses.begin(), rule.Excuses.end(), [](const LedgerExcuse& a, const LedgerExcuse& b) {
      if (a.Kind != b.Kind) return a.Kind < b.Kind;
      return a.Witness < b.Witness;
    });
    for (LedgerExcuse& e : rule.Excuses) {
      // An exemption needs its exact witness among the matches of its own rule. A suppression is
      // judged by rule name, so several naming the same rule are matched or idle together.
      e.Matched = e.Kind == "exemption" ? matchedWitnesses.contains({rule.ID, e.Witness}) : usedRules.contains(rule.ID);
      if (!e.Matched) ++sum.IdleExcuses;
      // The date is parsed again because an age of 0 doesn't tell an unreadable date from today's.
      // Idle excuses with a readable date count towards the oldest age too.
      if (!ledgerDayStart(e.Date)) {
        ++sum.UndatableExcuses;
      } else {
        sum.OldestExcuseDays = std::max(sum.OldestExcuseDays, e.AgeDays);
      }
    }
    ++sum.ByMode[rule.Mode.empty() ? std::string(kLedgerDefaultMode) : rule.Mode];
    sum.Breaches += rule.Breaches;
    sum.Suppressed += rule.Suppressed;
    sum.Exempted += rule.Exempted;
  }
  sum.Rules = static_cast<int64_t>(ledger.Rules.size());
  sum.Excused = sum.Exempted + sum.Suppressed;
  return ledger;
}

// Takes the verdict by value and hands it back, so the caller's copy changes only if the result is
// assigned to it. The per-rule detail is dropped here.
Verdict AttachLedger(const facts::Store* store, const std::vector<facts::Insight>& findings,
                     LedgerClock::time_point now, Verdict v, const Policy& policy) {
  Ledger ledger = ComputeLedger(store, policy.Suppressions, findings, now);
  if (ledger.Summary.Rules == 0) return v;
  v.Law = std::make_shared<const LedgerSummary>(std::move(ledger.Summary));
  return v;
}

void WriteJSON(base::JsonWriter& w, const LedgerSummary& s) {
  w.begin_object();
  w.field("rules", s.Rules);
  if (!s.ByMode.empty()) {
    w.key("by_mode");
    w.begin_object();
    // Includes modes that the law line leaves out, in the map's sorted order.
    for (const auto& [mode, n] : s.ByMode) w.field(mode, n);
    w.end_object();
  }
  w.field("breaches", s.Breaches);
  w.field("suppressed", s.Suppressed);
  w.field("exempted", s.Exempted);
  w.field("excused", s.Excused);
  w.field_omitempty("oldest_excuse_days", s.OldestExcuseDays);
  w.field_omitempty("undatable_excuses", s.UndatableExcuses);
  w.field_omitempty("idle_excuses", s.IdleExcuses);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const LedgerRule& r) {
  w.begin_object();
  w.field("id", r.ID);
  w.field("mode", r.Mode);
  w.field_omitempty("source", r.Source);
  w.field_omitempty("repo", r.Repo);
  w.field_omitempty("because", r.Because);
  w.field("breaches", r.Breaches);
  w.field("suppressed", r.Suppressed);
  w.field("exempted", r.Exempted);
  if (!r.Excuses.empty()) {
    w.key("excuses");
    w.begin_array();
    for (const LedgerExcuse& e : r.Excuses) {
      w.begin_object();
      w.field("kind", e.Kind);
      w.field_omitempty("owner", e.Owner);
      w.field_omitempty("reason", e.Reason);
      w.field_omitempty("date", e.Date);
      // Left out for an excuse dated today, in the future or unreadably; the date as written still
      // appears above.
      w.field_omitempty("age_days", e.AgeDays);
      w.field_omitempty("witness", e.Witness);
      w.field("matched", e.Matched);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// Opens no object of its own: the caller must have one open and close it afterwards.
void WriteLedgerMembers(base::JsonWriter& w, const Ledger& l) {
  w.key("summary");
  WriteJSON(w, l.Summary);
  if (!l.Rules.empty()) {
    w.key("rules");
    w.begin_array();
    for (const LedgerRule& r : l.Rules) WriteJSON(w, r);
    w.end_array();
  }
}

void WriteJSON(base::JsonWriter& w, const Ledger& l) {
  w.begin_object();
  WriteLedgerMembers(w, l);
  w.end_object();
}

// A staleness text takes precedence over the plain note on the generation time, and with both
// empty neither is printed.
std::string renderLedger(std::string_view staleness, const Ledger& ledger, std::string_view generated_at) {
  if (ledger.Rules.empty()) {
    return "No rules declared — nothing to excuse.\n\nThis repository has not stated a law, so it is unasked rather "
           "than clean.\nSee docs/CONSTRAINTS.md to declare one.\n";
  }
  std::string out = ledger.Summary.Line() + "\n";
  if (!staleness.empty()) {
    out += fmt::format(
        "read from the snapshot generated {}, which is STALE relative to the working tree: {}\nRe-snapshot before "
        "trusting these counts — `tarvo check` re-extracts and will not agree with them.\n",
        generated_at, staleness);
  } else if (!generated_at.empty()) {
    out += fmt::format("read from the snapshot generated {} — a rule declared since then is not counted here\n",
                       generated_at);
  }

  // Sorts pointers, so the ledger keeps its own order and no rule is copied.
  std::vector<const LedgerRule*> rules;
  for (const LedgerRule& r : ledger.Rules) rules.push_back(&r);
  // Most excused first, then most breaches, then id. Ids are unique in a computed ledger, so the
  // order doesn't depend on how the rules were met.
  std::stable_sort(rules.begin(), rules.end(), [](const LedgerRule* a, const LedgerRule* b) {
    const int64_t ea = a->Suppressed + a->Exempted, eb = b->Suppressed + b->Exempted;
    if (ea != eb) return ea > eb;
    if (a->Breaches != b->Breaches) return a->Breaches > b->Breaches;
    return a->ID < b->ID;
  });

  int64_t quiet = 0;
  bool first = true;
  for (const LedgerRule* r : rules) {
    // Suppressed needs no test, as suppressed findings are among the breaches. A rule with only
    // idle excuses is still printed, so they can be seen.
    if (r->Breaches == 0 && r->Exempted == 0 && r->Excuses.empty()) {
      ++quiet;
      continue;
    }
    // One blank line parts the heading from the first rule printed, and is absent when all rules
    // are quiet.
    if (first) out += '\n';
    first = false;
    out += fmt::format("{} [{}] — {} reported, {} excused", r->ID, r->Mode.empty() ? kLedgerDefaultMode : r->Mode,
                       plural(r->Breaches, "breach", "breaches"), r->Suppressed + r->Exempted);
    if (!r->Source.empty()) out += fmt::format(" · declared in {}", r->Source);
    out += '\n';
    if (!r->Because.empty()) out += fmt::format("    because: {}\n", r->Because);
    for (const LedgerExcuse& e : r->Excuses) {
      std::string date;
      // An age below one day adds nothing, so the date stands as written; this also covers future
      // and unreadable dates. Otherwise it reads like "2024-06-01, 14 days ago".
      if (e.Date.empty()) {
        date = "undated";
      } else if (e.AgeDays < 1) {
        date = e.Date;
      } else {
        date = fmt::format("{}, {} ago", e.Date, plural(e.AgeDays, "day", "days"));
      }
      out += fmt::format("    {} by {} ({})", e.Kind, e.Owner.empty() ? "unnamed" : e.Owner, date);
      if (!e.Witness.empty()) out += fmt::format(" — {}", e.Witness);
      if (!e.Matched) out += " [matched nothing in this snapshot]";
      out += '\n';
      if (!e.Reason.empty()) out += fmt::format("        {}\n", base::quote(e.Reason));
    }
  }
  if (quiet > 0) out += fmt::format("\n{} with no breaches and no excuses.\n", plural(quiet, "rule", "rules"));
  if (ledger.Summary.Excused > 0) {
    out += "\nA rule whose breaches are mostly excused is a rule to reconsider, not a\nteam to chase: the excuse "
           "rate is what makes that judgement available.\n";
  }
  return out;
}

}  // namespace tarvo::check
