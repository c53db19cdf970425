/*
 * Compares the dependencies a project declares as intent with the packages its manifests carry,
 * and turns each difference into an insight. One pass over the facts groups declarations by owner
 * and a second groups measured packages by repository; the two groups are then matched in both
 * directions. Packages without a declaration are pooled into one insight per owner, while each
 * declaration without a package gets its own, at a lower confidence.
 */
#include "internal/explainers/intentcheck/dependencies.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/intentcheck/support.h"

namespace tarvo::explainers::intentcheck {
namespace {

// Evidence items listed before the rest is only counted.
constexpr size_t kDepEvidenceCap = 25;

// A declaration without an ecosystem matches the name in any of them, so a bare "redis" covers
// both a Python and a JavaScript package of that name. The rule is one-sided: a measured package
// without an ecosystem does not match a declaration that names one. Both directions of the
// comparison use this test, so they cannot disagree about a pair.
bool depMatches(const declaredPackage& d, const measuredPackage& m) {
  return d.name == m.name && (d.ecosystem.empty() || d.ecosystem == m.ecosystem);
}

declaredPackage depDeclared(const facts::Fact& f) {
  const base::Value* safety = f.Prop("safety_path");
  const bool* is_true = safety == nullptr ? nullptr : safety->as_bool();
  // Values fill the struct by position, and most are strings, so reordering its fields would swap
  // them without a compile error. The safety flag is true just for a boolean true; a missing
  // property or another type gives false.
  return {f.PropString("package_name").str(), f.PropString("ecosystem").str(), f.PropString("purpose").str(),
          is_true != nullptr && *is_true, f.PropString("source").str()};
}

facts::Insight depUndeclared(std::string_view owner, size_t declared, size_t measured,
                             std::vector<measuredPackage> undeclared) {
  // Sorting by fact name comes before the evidence is built, because the cap keeps the first
  // items. Without it the listed packages would depend on the order of facts in the store. The
  // vector is taken by value so it can be sorted here.
  std::stable_sort(undeclared.begin(), undeclared.end(),
                   [](const measuredPackage& a, const measuredPackage& b) { return a.fact < b.fact; });
  const int64_t n = static_cast<int64_t>(undeclared.size());
  facts::Insight in;
  in.title = fmt::format("Undeclared dependencies: {} pulls in {} nothing declares", owner,
                         plural(n, "package", "packages"));
  in.description = fmt::format(
      "{} declares {} and its manifests carry {}. Nothing declares the {} named below \u2014 set difference "
      "between what the declaration states and what the manifests say, which either holds or it does not. "
      "Declare each with the purpose it serves, or remove it.",
      owner, plural(static_cast<int64_t>(declared), "dependency", "dependencies"),
      plural(static_cast<int64_t>(measured), "package", "packages"), plural(n, "package", "packages"));
  in.confidence = 1.0;
  in.evidence = dependencyEvidence(undeclared);
  in.actions = {"Add each package to dependencies: with the purpose it serves", "Remove the ones nothing needs"};
  return in;
}

facts::Insight depNotMeasured(std::string_view owner, const declaredPackage& d) {
  return factInsight(
      fmt::format("Declared dependency not measured: {} ({})", d.name, owner),
      fmt::format("The declaration names {} in {} and no manifest tarvo read declares it. Two readings reach that "
                  "and the facts cannot tell them apart: the dependency was removed and the declaration went "
                  "stale, or its manifest form is one the extractor does not read. Hence 0.8 \u2014 an absence is "
                  "never presented as a certainty.",
                  base::quote(d.name), d.ecosystem.empty() ? std::string_view("any ecosystem") : d.ecosystem),
      0.8, "depends on " + d.name, "declared in " + d.source,
      {"Remove the declaration if the dependency is gone",
       "Check whether the manifest form is one tarvo reads (docs/INTENT.md)"});
}

}  // namespace

// Keeps the caller's order and adds one closing item when the cap is exceeded. With 30 packages it
// returns 26 items, the last reading "and 5 more not listed"; with exactly 25 there is no closing
// item.
std::vector<facts::Evidence> dependencyEvidence(const std::vector<measuredPackage>& undeclared) {
  std::vector<facts::Evidence> out;
  const size_t listed = std::min(undeclared.size(), kDepEvidenceCap);
  out.reserve(listed + 1);
  for (size_t i = 0; i < listed; ++i) {
    facts::Evidence e;
    e.fact = undeclared[i].fact;
    e.detail = "declared in " + undeclared[i].manifest;
    out.push_back(std::move(e));
  }
  if (undeclared.size() > kDepEvidenceCap) {
    facts::Evidence more;
    more.detail = fmt::format("and {} more not listed", undeclared.size() - kDepEvidenceCap);
    out.push_back(std::move(more));
  }
  return out;
}

plugin::InsightList dependencyVerdicts(const facts::Store& store) {
  plugin::InsightList out;
  const facts::FactList all = store.FactsRef();
  // An ordered map, so insights come out by ascending owner whatever order the facts have. The
  // measured packages can sit in an unordered map because they are looked up by key and not
  // iterated.
  std::map<std::string, std::vector<declaredPackage>, std::less<>> declared;
  for (const facts::Fact& f : all) {
    if (f.kind != "intent" || f.PropString("intent_kind") != "dependency") continue;
    const base::Str& owner = f.PropString("intent_owner");
    // A declaration without an owner falls to the repository its fact came from. Measured packages
    // are keyed by repository, so an explicit owner must equal a repository name to find any.
    declared[owner.empty() ? f.repo.str() : owner.str()].push_back(depDeclared(f));
  }
  if (declared.empty()) return out;

  std::unordered_map<std::string, std::vector<measuredPackage>, base::StrHash, base::StrEq> measured;
  for (const facts::Fact& f : all) {
    // The type check matters because the dependency kind also covers facts about imports between
    // files, which carry no package.
    if (f.kind != "dependency" || f.PropString("type") != "package") continue;
    measured[f.repo.str()].push_back({f.name.str(), f.PropString("package_name").str(),
                                      f.PropString("ecosystem").str(), f.PropString("manifest").str()});
  }

  for (const auto& [owner, wanted] : declared) {
    auto it = measured.find(owner);
    // An owner without measured packages gets no verdict at all, not even that its declarations
    // were not measured.
    if (it == measured.end()) continue;
    const std::vector<measuredPackage>& carried = it->second;
    std::vector<measuredPackage> undeclared;
    for (const measuredPackage& m : carried) {
      const bool named = std::any_of(wanted.begin(), wanted.end(), [&](const declaredPackage& d) { return depMatches(d, m); });
      if (!named) undeclared.push_back(m);
    }
    // The measured count passed here is one per package fact, so a package carried by two
    // manifests as two facts counts twice.
    if (!undeclared.empty()) out.push_back(depUndeclared(owner, wanted.size(), carried.size(), std::move(undeclared)));
    // The reverse direction, run after the undeclared insight so that one comes first for each
    // owner. Verdicts follow the order in which the declarations were read, and a dependency
    // declared twice is reported twice.
    for (const declaredPackage& d : wanted) {
      const bool found = std::any_of(carried.begin(), carried.end(), [&](const measuredPackage& m) { return depMatches(d, m); });
      if (!found) out.push_back(depNotMeasured(owner, d));
    }
  }
  return out;
}

}  // namespace tarvo::explainers::intentcheck
