// explore's module view: the module's symbols, what it depends on, what
// depends on it, the modules nested under it, and at depth 2 either the
// per-symbol relations or a summary of what is architecturally significant.
// Also the substring path that finds a module from part of its name.

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/markdown.h"
#include "internal/facts/lower.h"
#include "internal/resolve/scoped.h"
#include "internal/server/resolve.h"
#include "internal/server/server.h"
#include "internal/server/tools_explore.h"
#include "internal/server/tools_insights.h"

namespace tarvo::server {

namespace {

// These limits shorten what is listed, not what is counted: the candidate and nested module
// headings still report full totals.
constexpr size_t kMaxCandidates = 15;
constexpr size_t kMaxNestedKeys = 50;
constexpr size_t kMaxRelationSymbols = 20;
constexpr size_t kMaxRankings = 5;

// Facts without a label belong to every repository.
bool SameRepo(const facts::Fact& f, const facts::Fact& module) {
  // The test is symmetrical, so a module without a label also accepts facts of any repository. It
  // fails only for two different non-empty labels, such as "svc" and "web".
  return f.repo.empty() || module.repo.empty() || f.repo == module.repo;
}

std::string Capitalised(std::string_view s) {
  std::string out(s);
  // Changes an ASCII first letter and nothing else, independent of locale: "depends_on" becomes
  // "Depends_on".
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

// The unprefixed name is tried before any label, so a module whose real name begins with a label
// is still found under that name. Facts of other kinds sharing the name are passed over.
std::optional<facts::Fact> Explorer::LookupModule(std::string_view name) const {
  for (facts::Fact& f : store_.LookupByExactName(name)) {
    if (f.kind == "module") return std::move(f);
  }
  for (const std::string& label : s_.RepoLabels()) {
    // The size test demands at least one byte after the slash and also keeps the index in bounds.
    // With the label "svc", "svc/api" looks up "api", while "svc/" and "svcx/api" are skipped.
    if (name.size() <= label.size() + 1 || !name.starts_with(label) || name[label.size()] != '/') continue;
    for (facts::Fact& f : store_.LookupByExactName(name.substr(label.size() + 1))) {
      // Stricter than SameRepo: the label was spelled out in the focus, so an unlabelled module
      // does not qualify.
      if (f.kind == "module" && f.repo == label) return std::move(f);
    }
  }
  return std::nullopt;
}

// The lookup is the sole way to fail and happens before anything is written, which lets Explore
// try the next view. From the heading onwards the answer is true, even for a module with no
// symbols or relations.
bool Explorer::ExploreModule(std::string_view name, int depth, std::string_view mode) {
  const std::optional<facts::Fact> found = LookupModule(name);
  if (!found) return false;
  const facts::Fact& m = *found;
  auto out = std::back_inserter(out_);

  fmt::format_to(out, "# Module: {}\n\n", base::printable_text(m.name.view()));
  if (const base::Str* lang = TextProp(m, "language"))
    fmt::format_to(out, "- Language: {}\n", base::printable_text(lang->view()));
  if (const base::Str* pkg = TextProp(m, "package"))
    fmt::format_to(out, "- Package: {}\n", base::printable_text(pkg->view()));
  out_ += "\n";

  std::vector<facts::Fact> symbols;
  // Symbols are found backwards, from facts whose "declares" relation targets this name. Different
  // repositories can use one module name, for instance ".", so the label filter keeps foreign
  // symbols out.
  for (facts::Fact& f : store_.ReverseLookup(m.name, "declares")) {
    if (SameRepo(f, m)) symbols.push_back(std::move(f));
  }
  std::stable_sort(symbols.begin(), symbols.end(), BySourcePosition);
  if (!symbols.empty()) {
    fmt::format_to(out, "## Symbols ({})\n\n", symbols.size());
    out_ += "| Name | Kind | File | Line | Exported |\n";
    out_ += "|------|------|------|------|----------|\n";
    for (const facts::Fact& f : symbols) {
      fmt::format_to(out, "| {} | {} | {} | {} | {} |\n", base::md_cell(f.name.view()),
                     base::md_cell(f.PropString("symbol_kind").view()), base::md_cell(f.file.view()), f.line,
                     f.PropBool("exported") ? "yes" : "no");
    }
    out_ += "\n";
  }

  // What the module imports is recorded on dependency facts of its files,
  // and on the module itself.
  std::vector<facts::Fact> deps = AllMatching(store_, {.kind = "dependency", .file_prefix = m.name.str() + "/"});
  // A module's name need not be its path: one named "." with file "svc" needs the prefix "svc/" as
  // well as "./". When both are equal the second query would only repeat the first.
  if (!m.file.empty() && m.file != m.name) {
    for (facts::Fact& f : AllMatching(store_, {.kind = "dependency", .file_prefix = m.file.str() + "/"})) {
      deps.push_back(std::move(f));
    }
  }
  DependencyMap dep_map;
  // Holds views, not copies, so the facts they point into must stay unchanged while this set is in
  // use.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  size_t total = 0;
  const auto add_relations = [&](const facts::Fact& f) {
    for (const facts::Relation& r : f.Rels()) {
      // Duplicates are judged by kind and target together. Two files importing the same target add
      // one entry, but a target reached by both "imports" and "depends_on" adds two.
      if (!seen.emplace(r.kind.view(), r.target.view()).second) continue;
      dep_map[r.kind.str()].push_back(r.target.str());
      ++total;
    }
  };
  for (const facts::Fact& f : deps) add_relations(f);
  add_relations(m);
  // Targets were gathered in the order of the files that name them, so they are sorted here to
  // list them by text.
  for (auto& [kind, targets] : dep_map) std::sort(targets.begin(), targets.end());
  if (total > 0) {
    fmt::format_to(out, "## Dependencies ({})\n\n", total);
    // These kinds are printed in this fixed order, not the map's. Relations of other kinds stay in
    // dep_map, count towards the total and reach the insights.
    for (const std::string_view kind : {"depends_on", "imports", "implements"}) {
      const auto it = dep_map.find(std::string(kind));
      if (it == dep_map.end() || it->second.empty()) continue;
      fmt::format_to(out, "### {} ({})\n\n", Capitalised(kind), it->second.size());
      for (const std::string& target : it->second) fmt::format_to(out, "- {}\n", base::printable_text(target));
      out_ += "\n";
    }
  }

  std::vector<facts::Fact> dependents;
  for (const std::string_view kind : {"imports", "depends_on"}) {
    for (facts::Fact& f : store_.ReverseLookup(m.name, kind)) {
      if (SameRepo(f, m)) dependents.push_back(std::move(f));
    }
  }
  std::stable_sort(dependents.begin(), dependents.end(), ByName);
  if (!dependents.empty()) {
    fmt::format_to(out, "## Dependents ({})\n\n", dependents.size());
    // One name can occur several times, for example when a fact both imports and depends on the
    // module; the set prints it once. The sort by name above settles the order of the list.
    std::unordered_set<std::string_view> listed;
    for (const facts::Fact& f : dependents) {
      if (listed.insert(f.name.view()).second) fmt::format_to(out, "- {}\n", base::printable_text(f.name.view()));
    }
    out_ += "\n";
  }

  WriteNestedModules(m.name, symbols.size());

  if (depth == 2) {
    // In this view "compact" and "full" give the same relation list, and any other mode falls
    // through to the insights.
    if (mode == "compact" || mode == "full") {
      WriteSymbolRelations(symbols);
    } else {
      WriteModuleInsights(m.name, symbols, dep_map, dependents);
    }
  }
  return true;
}

// Summarises what lies below the module by its next path segment, so a deep tree stays a short
// list that can be explored step by step.
void Explorer::WriteNestedModules(std::string_view module, size_t declared) {
  const std::string prefix = std::string(module) + "/";
  // One fact is requested because just the count in second is used.
  const int64_t subtree_symbols =
      store_.QueryAdvanced({.kind = "symbol", .file_prefix = prefix, .limit = 1}).second;
  // The module's own symbols are taken off the subtree count. Some may be declared outside the
  // prefix, so with 3 in the subtree and 5 declared the result is held at 0. The signed cast
  // matters, as an unsigned subtraction would wrap instead.
  const int64_t extra = std::max<int64_t>(0, subtree_symbols - static_cast<int64_t>(declared));

  std::map<std::string, int> keys;
  const int64_t modules = store_.QueryEach(
      [&](const facts::Fact& f) {
        std::string_view rest = f.name;
        if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
        // Keeps the first segment after the prefix. Under "internal/", the modules
        // "internal/server", "internal/server/x" and "internal/mcp" give server 2 and mcp 1, from
        // three modules visited.
        rest = rest.substr(0, rest.find('/'));
        if (!rest.empty()) ++keys[std::string(rest)];
      },
      {.kind = "module", .file_prefix = prefix});
  if (modules == 0 && extra == 0) return;

  auto out = std::back_inserter(out_);
  fmt::format_to(out, "## Nested modules ({})\n\n", keys.size());
  fmt::format_to(out, "Subtree: {} modules, {} symbols\n\n", modules, extra);
  size_t written = 0;
  for (const auto& [key, count] : keys) {
    // Keys come out of the map in sorted order, so the cut keeps the first 50 by name; with 53
    // keys the line after the list reports 3 more.
    if (written == kMaxNestedKeys) break;
    ++written;
    if (count < 2) {
      fmt::format_to(out, "- {}{}\n", base::printable_text(prefix), base::printable_text(key));
    } else {
      fmt::format_to(out, "- {}{} ({} modules)\n", base::printable_text(prefix), base::printable_text(key), count);
    }
  }
  if (keys.size() > kMaxNestedKeys) {
    fmt::format_to(out, "\n... and {} more nested modules\n", keys.size() - kMaxNestedKeys);
  }
  out_ += "\nUse explore on a nested module above to drill in.\n\n";
}

void Explorer::WriteSymbolRelations(const std::vector<facts::Fact>& symbols) {
  if (symbols.empty()) return;
  auto out = std::back_inserter(out_);
  out_ += "## Symbol Relations\n\n";
  // Symbols arrive in source order, so these are the first 20 by file and line. A symbol skipped
  // below for having too few relations still uses up one of the places.
  const size_t n = std::min(symbols.size(), kMaxRelationSymbols);
  for (size_t i = 0; i < n; ++i) {
    const facts::Fact& f = symbols[i];
    // A lone relation is the declaration itself: nothing worth listing.
    if (f.Rels().size() <= 1) continue;
    fmt::format_to(out, "**{}**\n", base::printable_text(f.name.view()));
    for (const facts::Relation& r : SortedRelations(f)) {
      if (r.kind == "declares") continue;
      fmt::format_to(out, "  - {} \u2192 {}\n", base::printable_text(r.kind.view()),
                     base::printable_text(r.target.view()));
    }
    out_ += "\n";
  }
}

// Condenses the relations already collected by ExploreModule into rankings and sizes, without
// querying the store again for them.
void Explorer::WriteModuleInsights(std::string_view module, const std::vector<facts::Fact>& symbols,
                                   const DependencyMap& deps, const std::vector<facts::Fact>& dependents) {
  auto out = std::back_inserter(out_);
  out_ += "## Insights\n\n";

  std::map<std::string, int64_t> outgoing;
  size_t total = 0;
  for (const auto& [kind, targets] : deps) {
    // Targets are counted by the grouping they belong to: "internal/base/format" and
    // "internal/base/markdown" together give "internal/base" a count of 2.
    for (const std::string& target : targets) ++outgoing[ModuleForName(target)];
    total += targets.size();
  }
  if (!outgoing.empty()) {
    out_ += "### Depends most on\n\n";
    // TopCounts hands back names alone, so the figure for each line is read from the map again.
    for (const std::string& name : TopCounts(outgoing, kMaxRankings)) {
      fmt::format_to(out, "- {} ({})\n", base::printable_text(name), outgoing[name]);
    }
    out_ += "\n";
  }

  std::map<std::string, int64_t> incoming;
  std::unordered_set<std::string_view> distinct;
  for (const facts::Fact& f : dependents) {
    // A dependent listed twice, say once per relation kind, counts once for its grouping. The same
    // set supplies the dependents figure in the size metrics.
    if (distinct.insert(f.name.view()).second) ++incoming[ModuleForName(f.name)];
  }
  if (!incoming.empty()) {
    out_ += "### Most depended on by\n\n";
    for (const std::string& name : TopCounts(incoming, kMaxRankings)) {
      fmt::format_to(out, "- {} ({})\n", base::printable_text(name), incoming[name]);
    }
    out_ += "\n";
  }

  // Unlike the rankings, the warnings are not computed from the arguments: they are fetched
  // through the server by module name.
  WriteInsightList(out_, "Architectural warnings", InsightsFor(s_, module));

  fmt::format_to(out, "### Size metrics\n\n- Declared symbols: {}\n- Outgoing dependencies: {}\n- Dependents: {}\n\n",
                 symbols.size(), total, distinct.size());
  out_ += "_Use output_mode=compact or full for the per-symbol relation list._\n";
}

// Fallback for a focus that is only part of a module name. It either settles on one module and
// delegates to ExploreModule, or writes a list of candidates.
bool Explorer::ExploreModuleSubstring(std::string_view focus, int depth, std::string_view mode) {
  std::vector<facts::Fact> found = AllMatching(store_, {.kind = "module", .name = std::string(focus)});
  if (found.empty()) return false;

  const std::string lower_focus = facts::ToLower(focus);
  struct Candidate {
    facts::Fact fact;
    int score;
  };
  std::vector<Candidate> cands;
  cands.reserve(found.size());
  for (facts::Fact& f : found) {
    const std::string lower = facts::ToLower(f.name);
    // Both sides are in lower case, so case does not affect the score. For the focus "server", the
    // module "server" scores 3, "serverless" scores 1 as a mere prefix, and "observers" scores 0
    // because the text sits inside a word.
    const int score = lower == lower_focus                        ? 3
                      : resolve::HasShortName(lower, lower_focus) ? 2
                      : lower.starts_with(lower_focus)            ? 1
                                                                  : 0;
    cands.push_back({std::move(f), score});
  }
  // The best score comes first and ties fall back to name and label, so the comparison of the
  // first two below is between the strongest candidates.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return ByName(a.fact, b.fact);
  });

  // A clear best match is answered as if it had been named.
  if (cands.size() == 1 || (cands[0].score >= 2 && cands[0].score > cands[1].score)) {
    // The size test runs first and guards the access to the second candidate. Scores of 3 and 2
    // pick the first; 2 and 2 are ambiguous and produce the list, as do 1 and 0, since a prefix
    // alone is too weak.
    return ExploreModule(cands[0].fact.name, depth, mode);
  }

  auto out = std::back_inserter(out_);
  const size_t shown = std::min(kMaxCandidates, cands.size());
  fmt::format_to(out, "# Modules matching {} (showing {} of {})\n\n", base::quote(focus), shown, cands.size());
  std::map<std::string, int> by_label;
  // Counts cover the whole candidate set, not just the lines shown, and are printed only if at
  // least two labels occur. Modules without a label are grouped as "(primary)".
  for (const Candidate& c : cands) ++by_label[c.fact.repo.empty() ? "(primary)" : c.fact.repo.str()];
  if (by_label.size() > 1) {
    out_ += "By repo: ";
    bool first = true;
    for (const auto& [label, count] : by_label) {
      if (!first) out_ += ", ";
      first = false;
      fmt::format_to(out, "{} ({})", base::printable_text(label), count);
    }
    out_ += "\n\n";
  }
  for (size_t i = 0; i < shown; ++i) {
    const facts::Fact& f = cands[i].fact;
    if (f.repo.empty()) {
      fmt::format_to(out, "- {}\n", base::md_code(f.name.view()));
    } else {
      fmt::format_to(out, "- {} (repo:{})\n", base::md_code(f.name.view()), base::printable_text(f.repo.view()));
    }
  }
  out_ += "\nNarrow with a `repo:<label>` scope, a full module name, or a more specific substring.\n";
  // A list of candidates counts as handled, so the file, symbol and directory views are not tried
  // after it.
  return true;
}

}  // namespace tarvo::server
