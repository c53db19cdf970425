/*
 * Judges five forms of declared rule against the facts of a snapshot and turns breaches into
 * insights. A verdict function looks up the component the rule names, gathers the offending facts,
 * words a description and evidence, and hands them to ruleVerdict. Four of the forms first test
 * whether the snapshot holds what they read and otherwise return one insight from unevaluableRule;
 * storage_stays_home returns nothing instead. The captures for cap_runtime are collected
 * beforehand with runtimeCaptures and passed in. The functions keep no results between calls.
 */
#include "internal/explainers/constraints/graphlaws.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/explainers/constraints/cuts.h"
#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/constraints/predicate.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

// Closing action of the storage, consumer and uniqueness verdicts; cap_runtime and
// require_governed word their own, because there a budget or a component can be adjusted.
constexpr std::string_view kGraphlawsAmend = "Amend the rule on its declaring page if the decision behind it changed";
// Compared with starts_with, so case, the colon and the blank after it all count.
constexpr std::string_view kGraphlawsCapturePrefix = "runtime-queries: ";

// The entry of the component a rule names; empty when it has none.
template <class T>
const T& graphlawsOf(const ByComponent<T>& by_component, std::string_view name) {
  // Static because the function returns a reference, which would dangle if it pointed at a local.
  // A component that is absent and one with no members look the same to callers.
  static const T kNone;
  auto it = by_component.find(name);
  return it == by_component.end() ? kNone : it->second;
}

// The line stays 0 unless the caller passes one; the consumer and uniqueness laws do, the other
// three leave it out.
facts::Evidence graphlawsEvidence(base::Str file, base::Str symbol, std::string fact, std::string detail,
                                  int32_t line = 0) {
  facts::Evidence e;
  e.file = std::move(file);
  e.symbol = std::move(symbol);
  e.fact = std::move(fact);
  e.detail = std::move(detail);
  e.line = line;
  return e;
}

// ---- storage_stays_home ----

// The model a relation target names: the part before its first "#" or
// ".", or the whole target when neither occurs or one leads.
std::string_view graphlawsStorageKey(std::string_view target) {
  // "Invoice#find" is cut at index 7 and gives "Invoice"; ".Ledger" has its first mark at index 0
  // and stays whole, as cutting there would leave an empty key. The result is a view into the
  // target's text.
  const size_t cut = target.find_first_of("#.");
  if (cut == std::string_view::npos || cut == 0) return target;
  return target.substr(0, cut);
}

struct graphlawsStorage {
  std::string table;
  std::string file;
};
using graphlawsStorageMap = std::unordered_map<std::string, graphlawsStorage, base::StrHash, base::StrEq>;

// Storage facts by model; a later fact of a model replaces an earlier one.
graphlawsStorageMap graphlawsStorageByModel(const factIndex& facts) {
  graphlawsStorageMap out;
  for (const Fact* f : facts.ofKind("storage")) {
    // A storage fact without a table text is still entered, with an empty table, so reaching its
    // model remains a breach.
    out.insert_or_assign(std::string(f->name.view()),
                         graphlawsStorage{std::string(f->PropString("table").view()), std::string(f->file.view())});
  }
  return out;
}

}  // namespace

// ---- cap_runtime ----

FactRefs runtimeCaptures(const factIndex& facts) {
  // The order of the kinds fixes the order of the verdicts: route captures come before symbol
  // captures wherever they stand in the store. The result holds pointers, so the facts must
  // outlive it.
  FactRefs out;
  for (std::string_view kind : {"route", "symbol", "dependency", "file_ref"}) {
    for (const Fact* f : facts.ofKind(kind)) {
      if (f->name.view().starts_with(kGraphlawsCapturePrefix)) out.push_back(f);
    }
  }
  return out;
}

namespace {

// The non-empty files of every fact that bears a member's name.
std::unordered_set<std::string, base::StrHash, base::StrEq> graphlawsMemberFiles(const factIndex& facts,
                                                                                 const NameSet& members) {
  std::unordered_set<std::string, base::StrHash, base::StrEq> files;
  for (const base::Str& name : members) {
    // An unnamed member says nothing about where the component lives, so it contributes no files.
    if (name.view().empty()) continue;
    // This visits facts that share a member's name even if they are not members themselves, so the
    // file set can be wider than the files of the members. A capture in such a file counts against
    // the component.
    facts.store().EachNamed(name.view(), [&](const Fact& f) {
      // Were an empty path let in, a capture without a file would match the component.
      if (!f.file.view().empty()) files.emplace(f.file.view());
    });
  }
  return files;
}

// The measured count truncated toward zero. A value no integer can hold
// (NaN, an infinity) is no count: the capture is skipped; finite values
// beyond the 64-bit range are held at its ends.
std::optional<int64_t> graphlawsCount(double v) {
  // This has to come first: NaN fails both range comparisons below and would reach the cast, whose
  // result is undefined for it.
  if (!std::isfinite(v)) return std::nullopt;
  const double t = std::trunc(v);
  // As a double this literal rounds up to 2^63, one more than INT64_MAX, so the comparison must
  // include equality to keep that value from the cast. The lower bound is exactly -2^63.
  if (t >= 9223372036854775807.0) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(t);
}

// ---- unique_across ----

// A member's value of the compared property: its name for "name", else a
// text prop; "" when it has none.
std::string_view graphlawsUniqueValue(const Fact& f, std::string_view by) {
  // With "name" as the compared property the fact's own name wins, and a property called name is
  // not consulted.
  if (by == "name") return f.name.view();
  return f.PropString(by).view();
}

// Labels a, b and c give "a and b and c". An empty label is kept, so "" and b give " and b".
std::string graphlawsJoinAnd(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += " and ";
    out += labels[i];
  }
  return out;
}

}  // namespace

// Fills the insight directly rather than through ruleVerdict, which is why the rule's mode changes
// neither title nor confidence. The reason is appended here, so callers pass a description that
// ends in a full stop and leaves the reason out.
Insight unevaluableRule(std::string_view cause, std::string_view problem, std::string_view description,
                        std::string_view action, const rule& r) {
  Insight in;
  in.title = fmt::format("Constraint rule {} cannot be evaluated: {}", r.id, problem);
  in.description = fmt::format("{} Because: {}", description, r.because);
  in.confidence = 1.0;
  facts::Evidence e;
  e.fact = "rule: " + r.id;
  e.detail = fmt::format("declared in {}; cause {}", r.source, cause);
  in.evidence = std::vector<facts::Evidence>{std::move(e)};
  in.actions = {std::string(action)};
  return in;
}

std::vector<Insight> verdictStorageStaysHome(const rule& r, const factIndex& facts, const ByComponent<FactRefs>&,
                                             const ByComponent<NameSet>& members, resolver& res) {
  const graphlawsStorageMap storage = graphlawsStorageByModel(facts);
  // With no storage facts no target can name a model, so the law stays silent rather than
  // reporting itself unevaluable.
  if (storage.empty()) return {};
  const std::string& home = r.storage_stays_home;
  // Holds the names of the members; if the component has no entry the set is empty and no model
  // counts as its own.
  const NameSet& own = graphlawsOf(members, home);
  std::vector<Insight> out;
  for (const Fact* src : res.sources(r, home)) {
    // The resolver lists candidate sources for the component, and the flag in the second half of
    // this answer decides whether one is judged.
    if (!res.source(r, *src, home).second) continue;
    for (const facts::Relation& rel : src->Rels()) {
      if (rel.kind.view() != "calls" && rel.kind.view() != "depends_on") continue;
      const std::string_view target = rel.target.view();
      const std::string_view key = graphlawsStorageKey(target);
      auto it = storage.find(key);
      // Both lookups use the cut key, not the target: "Order#save" is found as "Order" among the
      // members and passes.
      if (it == storage.end() || own.contains(key)) continue;
      const graphlawsStorage& reached = it->second;
      std::string description = fmt::format(
          "{} keeps to the storage it owns, and {} {} {}, whose model {} owns table {} outside the part. The rule "
          "is declared, the storage fact is measured, and membership is exact, so this is a decided-rule breach, "
          "not a heuristic. Because: {}",
          home, src->name.view(), rel.kind.view(), target, key, reached.table, r.because);
      std::vector<facts::Evidence> evidence{
          graphlawsEvidence(src->file, src->name, std::string(target),
                            fmt::format("reaches storage {} (table {}) declared in {}", key, reached.table,
                                        reached.file))};
      // The title names the model and not the full target, so calls to "Invoice#find" and
      // "Invoice.save" from one source get the same title. The deduplication at the end relies on
      // that to fold them into one verdict.
      out.push_back(ruleVerdict(
          r, fmt::format("{} reaches table {} through {}", src->name.view(), reached.table, key),
          std::move(description), std::move(evidence),
          {cutForStorage(res, key, reached.table, r), std::string(kGraphlawsAmend)}));
    }
  }
  return dedupVerdicts(std::move(out));
}

std::vector<Insight> verdictCapRuntime(const rule& r, const FactRefs& captures, const factIndex& facts,
                                       const ByComponent<NameSet>& members) {
  // This asks about the snapshot as a whole. If captures exist but none lies in the component's
  // files, the result is simply empty.
  if (captures.empty()) {
    return {unevaluableRule(
        "no_runtime_capture", "no runtime capture in this snapshot",
        "cap_runtime reads the frames a runtime capture measured, and no runtime provider contributed any to this "
        "snapshot. The rule emitted no verdict: a budget nobody measured must not read as kept. Produce a capture "
        "with the runtime provider's spec-suite runner, configure the provider, then regenerate.",
        "Run the capture and configure the runtime provider, then regenerate the snapshot", r)};
  }
  const std::string& capped = r.cap_runtime;
  const auto files = graphlawsMemberFiles(facts, graphlawsOf(members, capped));
  std::vector<Insight> out;
  for (const Fact* capture : captures) {
    // A capture is tied to the component through its file, since its own name is the prefixed
    // frame and not a member's name.
    if (!files.contains(capture->file.view())) continue;
    const std::optional<double> measured = propNumber(r.metric, *capture);
    if (!measured) continue;
    const std::optional<int64_t> n = graphlawsCount(*measured);
    // The truncated count is compared and the budget itself is allowed: with max 5, a measured 5.9
    // becomes 5 and passes, while 6.0 is a breach.
    if (!n || *n <= r.max) continue;
    const std::string_view frame = capture->PropString("frame_label").view();
    std::string description = fmt::format(
        "A runtime capture measured {} {} in the frame {}, and {} keeps each frame within {}. The count is "
        "observed, not estimated, so this is a decided-rule breach. Because: {}",
        *n, r.metric, frame, capped, r.max, r.because);
    std::vector<facts::Evidence> evidence{graphlawsEvidence(
        capture->file, base::Str(frame), std::string(capture->name.view()),
        fmt::format("{} {} observed via {}", *n, r.metric, capture->PropString("observed_via").view()))};
    out.push_back(ruleVerdict(r, fmt::format("{} issues {} {} against a budget of {}", frame, *n, r.metric, r.max),
                                   std::move(description), std::move(evidence),
                                   {"Batch or preload what the frame queries so it fits the budget",
                                    "Raise max on the declaring page if the decision behind it changed"}));
  }
  return out;
}

std::vector<Insight> verdictRequireConsumer(const rule& r, const factIndex& facts,
                                            const ByComponent<FactRefs>& member_facts) {
  // Counts the repositories of the snapshot, not those of the members, and comes before the member
  // lookup so that an empty component is also reported as unevaluable.
  if (facts.repoLabels().size() < 2) {
    return {unevaluableRule(
        "no_counterparty", "no counterparty in this snapshot",
        "require_consumer asks whether a client elsewhere in the cluster calls each route, and this snapshot holds "
        "one repository. The rule emitted no verdict: a route with no client in a snapshot that loaded no clients "
        "must not read as unconsumed.",
        "Generate the snapshot over the cluster that holds the route's clients", r)};
  }
  const std::string& served = r.require_consumer;
  std::vector<Insight> out;
  for (const Fact* route : graphlawsOf(member_facts, served)) {
    // The flag must be a true boolean; a route without it, or with the text "true", gives no
    // verdict.
    if (route->kind.view() != "route" || !route->PropBool("unmatched_by_clients")) continue;
    const std::string_view method = route->PropString("method").view();
    std::string description = fmt::format(
        "Every route in {} must have a client, and the cross-repository match found none for {} {} across the "
        "loaded repositories. The rule is declared and the match is measured, so this is a decided-rule breach. "
        "Because: {}",
        served, method, route->name.view(), r.because);
    std::vector<facts::Evidence> evidence{
        graphlawsEvidence(route->file, route->name, "", "unmatched by every loaded client", route->line)};
    out.push_back(ruleVerdict(r, fmt::format("{} {} has no consumer in the cluster", method, route->name.view()),
                                   std::move(description), std::move(evidence),
                                   {"Retire the route if nothing calls it, or load the repository that does into "
                                    "the snapshot",
                                    std::string(kGraphlawsAmend)}));
  }
  return out;
}

std::vector<Insight> verdictUniqueAcross(const rule& r, const ByComponent<FactRefs>& member_facts) {
  const std::string& scope = r.unique_across;
  const std::string& by = r.by;
  const FactRefs& members = graphlawsOf(member_facts, scope);
  // value -> repository label -> the members holding it, in member order.
  std::map<std::string, std::map<std::string, FactRefs, std::less<>>, std::less<>> holders;
  std::set<std::string_view> labels;
  for (const Fact* f : members) {
    // The label is recorded before the value is tested, so a member without the property still
    // shows that its repository is present.
    labels.insert(f->repo.view());
    const std::string_view value = graphlawsUniqueValue(*f, by);
    // Without this skip, members lacking the property would all appear to share the empty value.
    if (value.empty()) continue;
    holders[std::string(value)][std::string(f->repo.view())].push_back(f);
  }
  // Here the members' own labels count. A second repository in the snapshot does not help if no
  // member comes from it.
  if (labels.size() < 2) {
    return {unevaluableRule("no_counterparty", "no counterparty in this snapshot",
                            "unique_across compares the members of different repositories, and the members of " +
                                scope +
                                " come from one. The rule emitted no verdict: a property nobody else could share "
                                "must not read as unique.",
                            "Generate the snapshot over the cluster that holds the other repositories", r)};
  }
  std::vector<Insight> out;
  for (const auto& [value, by_repo] : holders) {
    // A value held twice inside one repository is no breach, because the inner map then has a
    // single label.
    if (by_repo.size() < 2) continue;
    std::vector<std::string> repos;
    std::vector<facts::Evidence> evidence;
    // One verdict covers the whole value: "orders" held twice in a and once each in b and c gives
    // four evidence items and three owners.
    for (const auto& [label, held] : by_repo) {
      repos.push_back(label);
      for (const Fact* f : held) {
        evidence.push_back(
            graphlawsEvidence(f->file, f->name, "", fmt::format("{} {} in {}", by, value, label), f->line));
      }
    }
    const std::string owners = graphlawsJoinAnd(repos);
    std::string description = fmt::format(
        "No two repositories may share a {} among {}, and {} is declared in {}. The rule is declared and every "
        "owner is measured, so this is a decided-rule breach. Because: {}",
        by, scope, value, owners, r.because);
    out.push_back(ruleVerdict(
        r, fmt::format("{} {} is owned by {}", by, value, owners), std::move(description), std::move(evidence),
        {"Give the " + by + " one owner and have the others read it through that owner's interface",
         std::string(kGraphlawsAmend)}));
  }
  return out;
}

std::pair<anchorKeySet, bool> anchoredFiles(const factIndex& facts) {
  // Decides whether a target is also keyed by its path without the leading label; with several
  // repositories that shorter path could mean a file in another one.
  const bool one_repo = facts.repoLabels().size() == 1;
  anchorKeySet keys;
  bool pages = false;
  for (const Fact* f : facts.ofKind("intent")) {
    const std::string_view kind = f->PropString("intent_kind").view();
    if (kind == "page") {
      pages = true;
    } else if (kind == "anchor") {
      // An anchor adds its keys whether or not a fact exists for the page it came from.
      for (const facts::Relation& rel : f->Rels()) {
        if (rel.kind.view() == "depends_on") anchorKeys(keys, rel.target.view(), one_repo);
      }
    }
  }
  return {std::move(keys), pages};
}

std::vector<Insight> verdictRequireGoverned(const rule& r, const factIndex& facts,
                                            const ByComponent<FactRefs>& member_facts) {
  const auto [keys, pages] = anchoredFiles(facts);
  // Tests for pages, not for keys: pages without anchors still let the rule be judged, and then
  // each member file is ungoverned.
  if (!pages) {
    return {unevaluableRule(
        "no_compiled_pages", "no compiled pages in this snapshot",
        "require_governed reads the anchors compiled from knowledge pages, and this snapshot carries none. The rule "
        "emitted no verdict: a file with no page in a snapshot that compiled no pages must not read as ungoverned.",
        "Index the repository that carries the pages beside this one, then regenerate", r)};
  }
  const std::string& governed = r.require_governed;
  // Ungoverned file -> its first member fact.
  std::map<std::string, const Fact*, std::less<>> ungoverned;
  for (const Fact* f : graphlawsOf(member_facts, governed)) {
    // A fact without a file has nothing to anchor, so it is passed over instead of being reported.
    if (f->file.view().empty() || governedMember(keys, *f)) continue;
    // Keeps the first fact entered for a file, so several members in one file yield one verdict
    // with the first as evidence.
    ungoverned.try_emplace(std::string(f->file.view()), f);
  }
  std::vector<Insight> out;
  for (const auto& [file, f] : ungoverned) {
    std::string description = fmt::format(
        "Every file of {} must be anchored by a knowledge page, and no compiled page anchors {}. The rule is "
        "declared and the anchors are compiled from the pages themselves, so this is a decided-rule breach. "
        "Because: {}",
        governed, file, r.because);
    std::vector<facts::Evidence> evidence{
        graphlawsEvidence(f->file, f->name, "", "no anchor from any compiled page")};
    out.push_back(ruleVerdict(r, fmt::format("{} has no governing page", file), std::move(description),
                                   std::move(evidence),
                                   {"Write or extend the page that decides this file and anchor it",
                                    "Narrow the component if the file is not meant to be governed"}));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
