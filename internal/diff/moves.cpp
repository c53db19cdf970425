#include "internal/diff/moves.h"

#include <optional>
#include <tuple>
#include <utility>

#include <algorithm>

#include "internal/base/path.h"
#include "internal/diff/diff.h"
#include "internal/explainers/constraints/membership.h"

namespace tarvo::diff {
namespace {

// The path components a rename kept at its end decide the directory it
// moved: "a/b/x.ts" -> "c/b/x.ts" moved "a" to "c". A rename that changed
// the base name moved no directory.
std::pair<std::string_view, std::string_view> movedDirectory(std::string_view from, std::string_view to) {
  size_t i = from.size(), j = to.size();
  size_t kept_from = i, kept_to = j;  // where the kept tail begins
  while (i > 0 && j > 0 && from[i - 1] == to[j - 1]) {
    --i;
    --j;
    if (from[i] == '/') {
      kept_from = i;
      kept_to = j;
    }
  }
  if (kept_from == from.size() || kept_from == 0 || kept_to == 0) return {};
  return {from.substr(0, kept_from), to.substr(0, kept_to)};
}

std::string_view withoutExtension(std::string_view path) {
  return path.substr(0, path.size() - base::path::ext(path).size());
}

using SiteKey = std::tuple<std::string, std::string, std::string>;
struct SiteRef {
  size_t entry;
  size_t site;
};

}  // namespace

RenameMap::RenameMap(const FileRenames& renames) {
  std::map<std::string, std::string, std::less<>> dirs;
  std::map<std::string, bool, std::less<>> conflicting;
  for (const auto& [from, to] : renames) {
    if (from.empty() || to.empty() || from == to) continue;
    files_.insert_or_assign(from, to);
    const std::string_view from_stem = withoutExtension(from), to_stem = withoutExtension(to);
    if (from_stem.size() < from.size() && !renames.contains(from_stem)) {
      files_.try_emplace(std::string(from_stem), std::string(to_stem));
    }
    const auto [dir_from, dir_to] = movedDirectory(from, to);
    if (dir_from.empty()) continue;
    auto [it, fresh] = dirs.try_emplace(std::string(dir_from), std::string(dir_to));
    if (!fresh && it->second != dir_to) conflicting[it->first] = true;
  }
  for (auto& [from, to] : dirs) {
    if (!conflicting.contains(from)) dirs_.emplace(from, std::move(to));
  }
}

std::string RenameMap::map(std::string_view name) const {
  if (auto it = files_.find(name); it != files_.end()) return it->second;
  if (!dirs_.empty()) {
    // The longest moved directory the name lies in, or names a member of
    // ("dir.Type").
    for (size_t cut = name.size(); cut > 0; --cut) {
      if (cut < name.size() && name[cut] != '/' && name[cut] != '.') continue;
      if (auto it = dirs_.find(name.substr(0, cut)); it != dirs_.end()) {
        return it->second + std::string(name.substr(cut));
      }
    }
  }
  return std::string(name);
}

BreachMoves matchBreachMoves(const std::vector<BreachSites>& lost, const std::vector<BreachSites>& added,
                             const RenameMap& renames, const std::function<bool(std::string_view)>& new_path) {
  BreachMoves out;
  out.moved.resize(added.size());
  out.origin.assign(added.size(), static_cast<size_t>(-1));
  out.consumed.resize(lost.size());
  for (size_t i = 0; i < added.size(); ++i) out.moved[i].assign(added[i].sites.size(), false);
  for (size_t j = 0; j < lost.size(); ++j) out.consumed[j].assign(lost[j].sites.size(), false);
  if (lost.empty() || added.empty()) return out;

  // Each pass indexes the lost sites not yet taken under its key, in list
  // order, and takes them in that order.
  const auto pass = [&](auto&& lostKey, auto&& addedKey) {
    std::map<SiteKey, std::vector<SiteRef>> open;
    for (size_t j = 0; j < lost.size(); ++j) {
      for (size_t k = 0; k < lost[j].sites.size(); ++k) {
        if (!out.consumed[j][k]) open[lostKey(lost[j].rule, lost[j].sites[k])].push_back({j, k});
      }
    }
    std::map<SiteKey, size_t> next;
    for (size_t i = 0; i < added.size(); ++i) {
      for (size_t k = 0; k < added[i].sites.size(); ++k) {
        if (out.moved[i][k]) continue;
        std::optional<SiteKey> key = addedKey(added[i].rule, added[i].sites[k]);
        if (!key) continue;
        auto it = open.find(*key);
        if (it == open.end()) continue;
        size_t& at = next[*key];
        if (at == it->second.size()) continue;
        const SiteRef from = it->second[at++];
        out.consumed[from.entry][from.site] = true;
        out.moved[i][k] = true;
        if (out.origin[i] == static_cast<size_t>(-1)) out.origin[i] = from.entry;
      }
    }
  };
  // Followed by git, or the same file towards the same target.
  pass(
      [&](const std::string& rule, const facts::Evidence& e) {
        return SiteKey{rule, renames.map(e.file.view()), renames.map(e.fact.view())};
      },
      [](const std::string& rule, const facts::Evidence& e) -> std::optional<SiteKey> {
        return SiteKey{rule, e.file.str(), e.fact.str()};
      });
  // The same symbol and target in a file the baseline did not have.
  pass(
      [](const std::string& rule, const facts::Evidence& e) {
        return SiteKey{rule, e.symbol.str(), e.fact.str()};
      },
      [&](const std::string& rule, const facts::Evidence& e) -> std::optional<SiteKey> {
        if (e.symbol.empty() || !new_path(e.file.view())) return std::nullopt;
        return SiteKey{rule, e.symbol.str(), e.fact.str()};
      });
  return out;
}

}  // namespace tarvo::diff

namespace tarvo::diff {
namespace {

// The located items of a constraint verdict, under its rule id; no sites
// for any other finding.
BreachSites sitesOf(const facts::Insight& in) {
  BreachSites out;
  out.sites = newBreachEvidence(facts::Insight(), in);
  if (!out.sites.empty()) out.rule = explainers::constraints::RuleIDFromTitle(in.title);
  return out;
}

std::vector<facts::Evidence> unmoved(const std::vector<facts::Evidence>& sites, const std::vector<bool>& moved) {
  std::vector<facts::Evidence> out;
  for (size_t k = 0; k < sites.size(); ++k) {
    if (!moved[k]) out.push_back(sites[k]);
  }
  return out;
}

bool allOf(const std::vector<bool>& marks) {
  return !marks.empty() && std::all_of(marks.begin(), marks.end(), [](bool b) { return b; });
}

}  // namespace

SettledFindings settleBreachMoves(const std::vector<std::pair<const facts::Insight*, const facts::Insight*>>& pairs,
                                  const std::vector<const facts::Insight*>& fresh,
                                  const std::vector<const facts::Insight*>& gone, const RenameMap& renames,
                                  const std::function<bool(std::string_view)>& new_path) {
  SettledFindings out;
  out.growth.reserve(pairs.size());
  // Lost sites: those of the pairs first, then the gone findings'; added
  // likewise. Their origins point back at the baseline findings.
  std::vector<BreachSites> lost, added;
  std::vector<const facts::Insight*> lost_from;
  for (const auto& [before, after] : pairs) {
    out.growth.push_back(splitBreachGrowth(*before, *after));
    BreachSites l{explainers::constraints::RuleIDFromTitle(before->title), newBreachEvidence(*after, *before)};
    lost.push_back(std::move(l));
    lost_from.push_back(before);
    BreachSites a;
    if (out.growth.back().added) a = {lost.back().rule, out.growth.back().added->evidence.value_or(
                                                            std::vector<facts::Evidence>{})};
    added.push_back(std::move(a));
  }
  for (const facts::Insight* in : gone) {
    lost.push_back(sitesOf(*in));
    lost_from.push_back(in);
  }
  for (const facts::Insight* in : fresh) added.push_back(sitesOf(*in));

  const BreachMoves moves = matchBreachMoves(lost, added, renames, new_path);
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (std::none_of(moves.moved[i].begin(), moves.moved[i].end(), [](bool b) { return b; })) continue;
    out.growth[i] = breachGrowthOf(*pairs[i].first, *pairs[i].second, unmoved(added[i].sites, moves.moved[i]));
  }
  for (size_t f = 0; f < fresh.size(); ++f) {
    const size_t i = pairs.size() + f;
    const std::vector<bool>& moved = moves.moved[i];
    out.moved_from.push_back(moves.origin[i] == static_cast<size_t>(-1) ? nullptr : lost_from[moves.origin[i]]);
    if (allOf(moved)) {
      out.fresh.emplace_back();
      continue;
    }
    facts::Insight rest = *fresh[f];
    if (std::any_of(moved.begin(), moved.end(), [](bool b) { return b; })) {
      // The items that are no site stay; of the sites, those that did not move.
      std::vector<facts::Evidence> kept;
      size_t next = 0;
      for (const facts::Evidence& e : *rest.evidence) {
        if (next < added[i].sites.size() && e == added[i].sites[next]) {
          if (!moved[next]) kept.push_back(e);
          ++next;
        } else {
          kept.push_back(e);
        }
      }
      rest.evidence = std::move(kept);
    }
    out.fresh.push_back(std::move(rest));
  }
  for (size_t g = 0; g < gone.size(); ++g) out.gone_moved.push_back(allOf(moves.consumed[pairs.size() + g]));
  return out;
}

}  // namespace tarvo::diff
