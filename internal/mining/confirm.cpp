// The miner's last step: every candidate adopted as its YAML declares it and
// judged by the constraints evaluator on the store it was mined from, so a
// mined rule says what its adopted rule finds.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/constraints/witness.h"
#include "internal/facts/store.h"
#include "internal/intent/decode.h"
#include "internal/intent/intent.h"
#include "internal/mining/mining.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

// A rule no member passes, whose verdicts are therefore every member or
// edge the candidate's rule judges; its id marks it as the confirmation's.
constexpr std::string_view kSupportPrefix = "mined-confirm-support-";
constexpr std::string_view kNeverToken = "tarvo-mined-confirm-never";

// The declarations of every candidate, one per service, as a person
// adopting all of them would write them: each candidate's YAML decoded.
// Components of one name are one component (finalize keeps names apart).
struct adoption {
  std::map<std::string, intent::Declaration> byService;
  std::map<std::pair<std::string, std::string>, intent::ConstraintComponent> components;

  bool add(const Candidate& c) {
    auto decoded = intent::DecodeDeclaration(c.YAML());
    if (!decoded.ok()) return false;
    intent::Declaration& into = byService[c.Service];
    for (intent::ConstraintComponent& comp : decoded->components) {
      if (components.try_emplace({c.Service, comp.name}, comp).second) into.components.push_back(std::move(comp));
    }
    for (intent::ConstraintRule& r : decoded->rules) into.rules.push_back(std::move(r));
    return true;
  }
};

std::vector<facts::Fact> confirmStoreFacts(const facts::Store& store, std::map<std::string, intent::Declaration>& decls) {
  std::vector<facts::Fact> facts = store.All();
  for (auto& [service, decl] : decls) {
    decl.Normalize();
    decl.source = "tarvo-intent.yaml";
    for (facts::Fact& f : intent::CompileFacts(&decl)) {
      f.repo = service;
      facts.push_back(std::move(f));
    }
  }
  return facts;
}

// The verdicts of every rule, by rule id.
std::unordered_map<std::string, std::vector<facts::Insight>> confirmEvaluate(
    const facts::Store& store, std::map<std::string, intent::Declaration>& decls) {
  facts::Store judged;
  judged.Add(confirmStoreFacts(store, decls));
  auto evaluation = explainers::constraints::evaluate(judged, {}, true);
  std::unordered_map<std::string, std::vector<facts::Insight>> out;
  for (auto& [id, verdicts] : evaluation.verdictsByRule) out.emplace(id, std::move(verdicts));
  return out;
}

// What a verdict names: for an edge the exception's "source -> target",
// else the member.
std::string confirmKey(const facts::Insight& verdict, bool edge) {
  if (!verdict.evidence || verdict.evidence->empty()) return verdict.title;
  const facts::Evidence& ev = verdict.evidence->front();
  if (edge) return explainers::constraints::edgeEnds(ev.symbol.view(), ev.fact.view());
  return ev.symbol.str();
}

bool edgeFamily(const Candidate& c) { return c.Family == "forbid-edge" || c.Family == "allow-only"; }

// The keys of a rule's violations (its advisories left out).
std::set<std::string> confirmViolations(const std::vector<facts::Insight>* verdicts, std::string_view id, bool edge) {
  std::set<std::string> keys;
  if (verdicts == nullptr) return keys;
  const std::string violated = fmt::format("Advisory constraint {} violated: ", id);
  for (const facts::Insight& v : *verdicts) {
    if (v.title.starts_with(violated)) keys.insert(confirmKey(v, edge));
  }
  return keys;
}

// The rule whose verdicts are everything the candidate's rule judges.
std::optional<intent::ConstraintRule> supportRule(const Candidate& c, std::string id) {
  intent::ConstraintRule r;
  r.id = std::move(id);
  r.mode = "advisory";
  r.because = "Everything the mined rule judges.";
  const MinedRule& m = c.Rule;
  if (!m.forbid.empty() || !m.allow.empty()) {
    // Every edge leaving the source's component, measured where it lands.
    r.allow = !m.forbid.empty() ? m.forbid : m.allow;
    r.only = {r.allow};
    r.via = m.via;
  } else if (!m.require_name.empty()) {
    // The members the pattern passes; with those it fails, all of them.
    r.forbid_name = m.require_name;
    r.pattern = m.pattern;
  } else if (!m.require.empty()) {
    r.require = m.require;
    r.when_prop_contains = m.when_prop_contains;
    r.must_prop_contain = intent::PropMatch{m.must_prop_contain ? m.must_prop_contain->prop : "name",
                                            std::string(kNeverToken)};
  } else if (!m.require_defines.empty()) {
    r.require_defines = m.require_defines;
    r.method = std::string(kNeverToken);
    std::replace(r.method.begin(), r.method.end(), '-', '_');
  } else {
    return std::nullopt;
  }
  return r;
}

// The statement with its leading "numerator/denominator" replaced.
std::string restatedStatement(const Candidate& c, int64_t numerator, int64_t denominator) {
  std::string_view s = c.Statement;
  std::string head;
  if (!c.Service.empty() && s.starts_with("[" + c.Service + "] ")) {
    head = "[" + c.Service + "] ";
    s.remove_prefix(head.size());
  }
  const size_t blank = s.find(' ');
  if (blank == std::string_view::npos) return c.Statement;
  return head + fmt::format("{}/{}", numerator, denominator) + std::string(s.substr(blank));
}

std::string_view componentDir(const MinedComponent& comp) {
  if (comp.match.empty()) return {};
  std::string_view m = comp.match.front();
  if (m.ends_with("/**")) m.remove_suffix(3);
  return m;
}

// The detail of an exception the evaluator found that the miner did not
// state.
std::string restatedDetail(const Candidate& c) {
  const MinedRule& r = c.Rule;
  if (c.Family == "forbid-edge" && c.Components.size() > 1) {
    return fmt::format("{} edge into {}", r.via, componentDir(c.Components[1]));
  }
  if (c.Family == "allow-only") return fmt::format("{} edge outside the allowed clusters", r.via);
  if (c.Family == "naming") return "name outside " + r.pattern;
  if (c.Family == "prop-implication" && r.must_prop_contain) {
    return fmt::format("missing {} {}", r.must_prop_contain->prop, r.must_prop_contain->value);
  }
  return c.Exceptions.empty() ? std::string() : c.Exceptions.front().Detail;
}

// The file an exception names, as the miner writes files: below the
// repository label of a scope of one repository among several.
std::string restatedFile(const Candidate& c, const facts::Insight& verdict) {
  if (!verdict.evidence || verdict.evidence->empty()) return {};
  std::string_view file = verdict.evidence->front().file.view();
  if (!c.Service.empty() && file.size() > c.Service.size() && file.starts_with(c.Service) &&
      file[c.Service.size()] == '/') {
    file.remove_prefix(c.Service.size() + 1);
  }
  return std::string(file);
}

familyIndex familyOf(std::string_view family) {
  for (size_t i = 0; i < std::size(kFamilies); ++i) {
    if (family == kFamilies[i]) return static_cast<familyIndex>(i);
  }
  return kAllowOnly;
}

}  // namespace

Confirmed Confirm(Report& report, const facts::Store& store) {
  Confirmed out;
  if (report.Candidates.empty()) return out;
  adoption all;
  std::vector<bool> adopted(report.Candidates.size(), false);
  for (size_t i = 0; i < report.Candidates.size(); ++i) adopted[i] = all.add(report.Candidates[i]);
  const auto verdicts = confirmEvaluate(store, all.byService);
  auto verdictsOf = [](const auto& by, const std::string& id) -> const std::vector<facts::Insight>* {
    auto it = by.find(id);
    return it == by.end() ? nullptr : &it->second;
  };

  // The candidates whose rule finds other exceptions than they state.
  std::vector<size_t> differing;
  for (size_t i = 0; i < report.Candidates.size(); ++i) {
    const Candidate& c = report.Candidates[i];
    if (!adopted[i]) {
      differing.push_back(i);
      continue;
    }
    const std::set<std::string> found = confirmViolations(verdictsOf(verdicts, c.Rule.id), c.Rule.id, edgeFamily(c));
    std::set<std::string> stated;
    for (const Exception& e : c.Exceptions) stated.insert(e.Name);
    if (found != stated || found.size() != c.Exceptions.size()) differing.push_back(i);
  }
  if (differing.empty()) return out;

  // What each differing rule judges, from a rule of the same scope that
  // every judged member or edge breaks.
  std::map<std::string, intent::Declaration> supportDecls;
  std::vector<std::string> supportIds(report.Candidates.size());
  for (size_t i : differing) {
    const Candidate& c = report.Candidates[i];
    if (!adopted[i]) continue;
    auto rule = supportRule(c, fmt::format("{}{}", kSupportPrefix, i));
    if (!rule) continue;
    intent::Declaration& into = supportDecls[c.Service];
    if (into.components.empty()) {
      for (const auto& [key, comp] : all.components) {
        if (key.first == c.Service) into.components.push_back(comp);
      }
    }
    supportIds[i] = rule->id;
    into.rules.push_back(std::move(*rule));
  }
  const auto support = confirmEvaluate(store, supportDecls);

  const Config& cfg = report.Config;
  std::vector<bool> dropped(report.Candidates.size(), false);
  for (size_t i : differing) {
    Candidate& c = report.Candidates[i];
    const familyIndex family = familyOf(c.Family);
    if (!adopted[i] || supportIds[i].empty()) {
      dropped[i] = true;
      continue;
    }
    const bool edge = edgeFamily(c);
    const std::vector<facts::Insight>* found = verdictsOf(verdicts, c.Rule.id);
    std::set<std::string> judged = confirmViolations(verdictsOf(support, supportIds[i]), supportIds[i], edge);
    std::vector<Exception> exceptions;
    std::set<std::string> seen;
    const std::string violated = fmt::format("Advisory constraint {} violated: ", c.Rule.id);
    if (found != nullptr) {
      for (const facts::Insight& v : *found) {
        if (!v.title.starts_with(violated)) continue;
        std::string key = confirmKey(v, edge);
        if (!seen.insert(key).second) continue;
        judged.insert(key);
        auto stated = std::find_if(c.Exceptions.begin(), c.Exceptions.end(),
                                   [&](const Exception& e) { return e.Name == key; });
        if (stated != c.Exceptions.end()) {
          exceptions.push_back(*stated);
        } else {
          exceptions.push_back(Exception{key, restatedFile(c, v), restatedDetail(c)});
        }
      }
    }
    if (c.Family == "naming") {
      // forbid_name's verdicts are the members the pattern passes; the
      // judged members are those and the exceptions.
      for (const Exception& e : exceptions) judged.insert(e.Name);
    }
    std::stable_sort(exceptions.begin(), exceptions.end(),
                     [](const Exception& x, const Exception& y) { return x.Name < y.Name; });
    const int64_t n = static_cast<int64_t>(judged.size());
    const int64_t k = static_cast<int64_t>(exceptions.size());
    if (n < cfg.MinSupport || n == 0) {
      ++report.Suppressed[family].BelowSupportFloor;
      dropped[i] = true;
      continue;
    }
    if (k > cfg.MaxExceptions) {
      ++report.Suppressed[family].OverExceptionCeiling;
      dropped[i] = true;
      continue;
    }
    const double confidence = static_cast<double>(n - k) / static_cast<double>(n);
    if (confidence < cfg.MinConfidence) {
      dropped[i] = true;
      continue;
    }
    ++out.Restated;
    c.Statement = restatedStatement(c, n - k, n);
    c.Numerator = n - k;
    c.Denominator = n;
    c.Confidence = confidence;
    c.Exceptions = std::move(exceptions);
  }

  std::vector<Candidate> kept;
  kept.reserve(report.Candidates.size());
  for (size_t i = 0; i < report.Candidates.size(); ++i) {
    if (dropped[i]) {
      ++out.Dropped;
    } else {
      kept.push_back(std::move(report.Candidates[i]));
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.Score() > b.Score(); });
  report.Candidates = std::move(kept);
  return out;
}

}  // namespace tarvo::mining
