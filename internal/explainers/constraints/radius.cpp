/*
 * Works out how a store's constraint violations change when the facts of given files are left out.
 * Paths are normalised first, because the exclusion compares text exactly. BlastRadiusFor
 * evaluates the store with and without those facts, while BlastRadiusAgainst takes the verdicts of
 * the full store from its caller and runs only the reduced evaluation. Both end in compareRadius,
 * which matches violations rule by rule on their titles and sets aside rules that failed on either
 * side.
 */
#include "internal/explainers/constraints/radius.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/membership.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

// Matches strict and advisory violations too, since only the title's opening differs, but not a
// title such as "protocol rule ordered skipped: ...", so skips never enter the comparison.
constexpr std::string_view kRadiusViolated = " violated: ";

bool radiusIsViolation(const Insight& in) { return in.title.find(kRadiusViolated) != std::string::npos; }

// Excludes the facts that lie in one of the files: the fact's file is one of
// them as written, or once its repository label and "/" are taken off.
FactFilter radiusExclusion(const std::vector<std::string>& files) {
  // The set holds views into the caller's strings, so files must stay unchanged until the
  // evaluation using the filter is over. Sharing it by pointer keeps copies of the filter cheap.
  auto set = std::make_shared<const std::unordered_set<std::string_view>>(files.begin(), files.end());
  return [set](const Fact& f) {
    const std::string_view file = f.file.view();
    // A fact with no file belongs to none of the files and always stays in.
    if (file.empty()) return false;
    if (set->contains(file)) return true;
    const std::string_view repo = f.repo.view();
    // With repository "api", the fact file "api/app/x.rb" is matched by "app/x.rb". The slash test
    // keeps "apiary/x.rb" from being cut in the middle of a name.
    return !repo.empty() && file.size() > repo.size() + 1 && file.starts_with(repo) && file[repo.size()] == '/' &&
           set->contains(file.substr(repo.size() + 1));
  };
}

RadiusVerdict radiusEntry(const std::string& rule_id, const std::string& because, const Insight& in) {
  RadiusVerdict v;
  v.Rule = rule_id;
  v.Title = in.title;
  v.Because = because;
  if (!in.actions.empty()) v.Cut = in.actions.front();
  if (in.evidence) v.Evidence = *in.evidence;
  return v;
}

// The violations of one side that the other side's titles lack.
void radiusMissingFrom(const std::vector<Insight>& side, const std::vector<Insight>& other, const std::string& rule_id,
                       const std::string& because, std::vector<RadiusVerdict>& out) {
  // The title is a violation's whole identity: if its wording changes between the sides, the old
  // title vanishes and the new one appears.
  std::unordered_set<std::string_view> titles;
  for (const Insight& in : other) titles.insert(in.title);
  for (const Insight& in : side) {
    if (radiusIsViolation(in) && !titles.contains(in.title)) out.push_back(radiusEntry(rule_id, because, in));
  }
}

void radiusSortByTitle(std::vector<RadiusVerdict>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const RadiusVerdict& a, const RadiusVerdict& b) { return a.Title < b.Title; });
}

BlastRadius radiusAgainstMap(const facts::Store& store, std::vector<std::string> files,
                             ByComponent<std::vector<Insight>> baseline) {
  // The filter views the strings in files, so files may be moved only after this evaluation.
  const evaluation counterfactual = evaluate(store, radiusExclusion(files), true);
  evaluation given;
  given.verdictsByRule = std::move(baseline);
  // The caller's baseline brings verdicts but no rules, and compareRadius walks the baseline's
  // rules, so the counterfactual's are used. Verdicts under any other id are not compared.
  given.rules = counterfactual.rules;
  return compareRadius(std::move(files), given, counterfactual);
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const RadiusVerdict& v) {
  w.begin_object();
  w.field("rule", v.Rule);
  w.field("title", v.Title);
  w.field_omitempty("because", v.Because);
  w.field_omitempty("cut", v.Cut);
  if (!v.Evidence.empty()) {
    w.key("evidence");
    w.begin_array();
    for (const facts::Evidence& e : v.Evidence) facts::WriteEvidence(w, e);
    w.end_array();
  }
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const BlastRadius& r) {
  w.begin_object();
  w.key("files");
  base::write_strings(w, r.Files, true);
  w.field("rules_run", r.RulesRun);
  w.key("appear");
  base::write_list(w, r.Appear, true);
  w.key("vanish");
  base::write_list(w, r.Vanish, true);
  // Unlike appear and vanish, which are written even when empty, this key is present only when
  // some rule failed.
  if (!r.NotComputed.empty()) {
    w.key("not_computed");
    base::write_list(w, r.NotComputed, true);
  }
  w.end_object();
}

std::vector<std::string> radiusFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) {
    std::string_view path = p;
    // "./b.ts" and "b.ts" become one entry, and a bare "./" becomes empty and is dropped.
    if (path.size() >= 2 && path.starts_with("./")) path.remove_prefix(2);
    if (!path.empty()) out.emplace_back(path);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

BlastRadius BlastRadiusAgainst(const facts::Store& store, const std::vector<std::string>& files,
                               const std::vector<Insight>& baseline) {
  ByComponent<std::vector<Insight>> by_rule;
  for (const Insight& in : baseline) {
    // Insights from other sources and skips are dropped; the rest are keyed by rule id, as
    // compareRadius looks them up.
    if (in.source != "constraints" || !radiusIsViolation(in)) continue;
    by_rule[RuleIDFromTitle(in.title)].push_back(in);
  }
  return radiusAgainstMap(store, radiusFiles(files), std::move(by_rule));
}

BlastRadius BlastRadiusFor(const facts::Store& store, const std::vector<std::string>& files) {
  std::vector<std::string> normalised = radiusFiles(files);
  // Both evaluations read one store: what they share is built once.
  evaluationContext context(store);
  const evaluation counterfactual = evaluate(context, radiusExclusion(normalised), true);
  const evaluation baseline = evaluate(context, {}, true);
  return compareRadius(std::move(normalised), baseline, counterfactual);
}

BlastRadius compareRadius(std::vector<std::string> files, const evaluation& baseline,
                          const evaluation& counterfactual) {
  BlastRadius out;
  out.Files = std::move(files);
  // Counts declarations, so two rules sharing an id count twice here though they are compared
  // once.
  out.RulesRun = static_cast<int64_t>(counterfactual.rules.size());

  std::unordered_set<std::string_view> failed;
  for (const auto* side : {&baseline.notComputed, &counterfactual.notComputed}) {
    for (const NotComputed& nc : *side) {
      // When a rule failed on both sides, the baseline's entry is the one kept.
      if (failed.insert(nc.Rule).second) out.NotComputed.push_back(nc);
    }
  }
  std::stable_sort(out.NotComputed.begin(), out.NotComputed.end(),
                   [](const NotComputed& a, const NotComputed& b) { return a.Rule < b.Rule; });

  // Two repositories of a cluster may each declare a rule of the same id:
  // their verdicts are filed together, so each id is compared once, with the
  // first declaration's because.
  std::vector<const rule*> rules;
  std::unordered_set<std::string_view> seen;
  for (const rule& r : baseline.rules) {
    if (seen.insert(r.id).second) rules.push_back(&r);
  }
  std::stable_sort(rules.begin(), rules.end(), [](const rule* a, const rule* b) { return a->id < b->id; });

  // The lambda returns a reference, so the empty list must outlive the call.
  static const std::vector<Insight> kNone;
  const auto verdicts = [](const evaluation& e, const std::string& id) -> const std::vector<Insight>& {
    auto it = e.verdictsByRule.find(id);
    return it == e.verdictsByRule.end() ? kNone : it->second;
  };
  for (const rule* r : rules) {
    // A failed side may lack verdicts, which would otherwise read as violations appearing or
    // vanishing.
    if (failed.contains(r->id)) continue;
    const std::vector<Insight>& before = verdicts(baseline, r->id);
    const std::vector<Insight>& after = verdicts(counterfactual, r->id);
    radiusMissingFrom(after, before, r->id, r->because, out.Appear);
    radiusMissingFrom(before, after, r->id, r->because, out.Vanish);
  }
  // The sort is stable, so equal titles keep the rule id order.
  radiusSortByTitle(out.Appear);
  radiusSortByTitle(out.Vanish);
  return out;
}

}  // namespace tarvo::explainers::constraints
