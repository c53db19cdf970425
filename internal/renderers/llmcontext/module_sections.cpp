// The module sections: the repository map, the dependency rules between
// directories and modules, and the modules with the most import edges.
// Modules are named by their directory; the directory of a dependency
// fact's file is the module that imports.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/markdown.h"
#include "internal/base/str.h"
#include "internal/explainers/common/criticality.h"
#include "internal/explainers/common/modules.h"
#include "internal/facts/vocab.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

// Past this many modules (or edges) a section summarises instead of listing.
constexpr size_t kModuleListMax = 60;
// Applied before modules without symbols are dropped, so the list can be shorter.
constexpr size_t kLargestModules = 20;
constexpr size_t kCriticalModules = 10;

// Exported is a part of declared, and stays 0 when the count was made without asking for it.
struct symbolCounts {
  int64_t declared = 0;
  int64_t exported = 0;
};

// Declared and exported symbols per module name (not per repository): one
// per "declares" relation of a symbol, so a symbol declared twice counts
// twice. Exported counts are only shown in the full table, so the summary
// of a large repository does not ask every symbol whether it is exported.
using symbolCountMap = std::unordered_map<std::string_view, symbolCounts>;

// The keys are views of module names held by the facts, so the map must not outlive them. A symbol
// with two "declares" relations to known modules adds 2 to declared in all, and 2 to exported if
// it is exported.
symbolCountMap countSymbols(const Input& in, bool with_exported) {
  symbolCountMap counts;
  counts.reserve(in.modules.size());
  // Entering every module first lets the lookup below double as the filter for targets that are
  // not modules. Modules of the same name in two repositories share one entry.
  for (const facts::Fact* m : in.modules) counts.try_emplace(m->name.view());
  forEachAhead(in.symbols, [&](const facts::Fact& s) {
    // Starting as known when exports are not wanted keeps the property from being read. Otherwise
    // it is read at most once per symbol, and only after a relation to a known module has been
    // found.
    bool exported_known = !with_exported;
    bool exported = false;
    for (const facts::Relation& r : s.Rels()) {
      if (r.kind.view() != "declares") continue;
      auto it = counts.find(r.target.view());
      if (it == counts.end()) continue;  // only modules are ever shown
      if (!exported_known) {
        exported = s.PropBool("exported");
        exported_known = true;
      }
      ++it->second.declared;
      if (exported) ++it->second.exported;
    }
  });
  return counts;
}

int64_t declaredOf(const symbolCountMap& counts, const facts::Fact& m) {
  auto it = counts.find(m.name.view());
  return it == counts.end() ? 0 : it->second.declared;
}

// The fallback is a view of a literal, so it stays valid on its own. The summary compares against
// this exact word to keep it out of an area's languages.
std::string_view moduleLanguage(const facts::Fact& m) {
  const std::string_view lang = propStr(m, "language");
  return lang.empty() ? std::string_view("unknown") : lang;
}

// The modules once each by repository label and name (the first one met
// stays), sorted by label, then name.
FactRefs distinctModules(const FactRefs& modules) {
  FactRefs out = modules;
  const auto key = [](const facts::Fact* f) { return std::pair(f->repo.view(), f->name.view()); };
  // The sort brings equal keys together, which std::unique needs because it drops only adjacent
  // repeats. Its stability is what makes the survivor the first one met.
  std::stable_sort(out.begin(), out.end(), [&](const facts::Fact* a, const facts::Fact* b) { return key(a) < key(b); });
  out.erase(std::unique(out.begin(), out.end(), [&](const facts::Fact* a, const facts::Fact* b) { return key(a) == key(b); }),
            out.end());
  return out;
}

// Whether the modules come from two repositories with different labels;
// unlabelled modules do not count.
bool multiRepo(const FactRefs& modules) {
  // Empty means that no label has been met yet. That is unambiguous because empty labels are
  // skipped before the comparison.
  std::string_view seen;
  for (const facts::Fact* m : modules) {
    const std::string_view label = m->repo.view();
    if (label.empty()) continue;
    if (seen.empty()) {
      seen = label;
    } else if (label != seen) {
      return true;
    }
  }
  return false;
}

// The name up to its first "/" (a leading "/" is not a separator), under
// its repository label when several repositories are shown.
std::string areaOf(const facts::Fact& m, bool multi) {
  const std::string_view name = m.name.view();
  const size_t slash = name.find('/');
  // "core/svc/http" gives "core", and a name without a slash or with a leading one stays whole.
  // With several repositories, the label "shop" turns "core" into "shop/core", which keeps equal
  // directories of two repositories apart.
  const std::string_view part = slash == std::string_view::npos || slash == 0 ? name : name.substr(0, slash);
  if (multi && !m.repo.empty()) return fmt::format("{}/{}", m.repo.view(), part);
  return std::string(part);
}

// The ordered set lists each language once and alphabetically. Its views borrow from the facts or
// from static text.
struct area {
  std::string name;
  int64_t modules = 0;
  int64_t symbols = 0;
  std::set<std::string_view> langs;
};

// Appends to the text already in out. The modules must be distinct already, since each entry adds
// to the module and symbol totals.
void writeRepoMapSummary(std::string& out, const FactRefs& modules, const symbolCountMap& counts) {
  const bool multi = multiRepo(modules);
  std::map<std::string, area> by_name;
  int64_t total_symbols = 0;
  for (const facts::Fact* m : modules) {
    std::string name = areaOf(*m, multi);
    area& a = by_name[name];
    // The map has copied the key by now, so the string can be moved. Later modules of the area
    // find the name filled in and leave it.
    if (a.name.empty()) a.name = std::move(name);
    const int64_t declared = declaredOf(counts, *m);
    ++a.modules;
    a.symbols += declared;
    total_symbols += declared;
    const std::string_view lang = moduleLanguage(*m);
    if (lang != "unknown") a.langs.insert(lang);
  }
  // The iterator holds the string itself, not a position in it, so it stays usable between the
  // direct appends below.
  auto it = std::back_inserter(out);
  fmt::format_to(it,
                 "{} modules, {} symbols, grouped by area. Every module is in `facts.jsonl`, or "
                 "query_facts(kind=\"module\").\n\n",
                 modules.size(), total_symbols);

  std::vector<const area*> areas;
  areas.reserve(by_name.size());
  // Pointers to the map's values stay valid because the map is not changed from here on.
  for (const auto& [name, a] : by_name) areas.push_back(&a);
  std::stable_sort(areas.begin(), areas.end(), [](const area* a, const area* b) {
    if (a->symbols != b->symbols) return a->symbols > b->symbols;
    return a->name < b->name;
  });
  out += "| Area | Modules | Symbols | Languages |\n";
  out += "|------|---------|---------|-----------|\n";
  for (const area* a : areas) {
    std::string langs;
    for (const std::string_view l : a->langs) {
      if (!langs.empty()) langs += ", ";
      langs += l;
    }
    fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(a->name), a->modules, a->symbols,
                   langs.empty() ? "unknown" : base::md_text(langs));
  }

  out += "\nLargest modules:\n";
  // A copy, because the list came sorted by label and name. The stable sort keeps the label order
  // for modules that agree in both symbol count and name.
  FactRefs largest = modules;
  std::stable_sort(largest.begin(), largest.end(), [&](const facts::Fact* a, const facts::Fact* b) {
    const int64_t da = declaredOf(counts, *a);
    const int64_t db = declaredOf(counts, *b);
    if (da != db) return da > db;
    return a->name.view() < b->name.view();
  });
  largest.resize(std::min(largest.size(), kLargestModules));
  for (const facts::Fact* m : largest) {
    const int64_t declared = declaredOf(counts, *m);
    if (declared == 0) continue;  // a place in the twenty is not given to another
    fmt::format_to(it, "- {} \u2014 {} symbols ({})\n", base::md_code(m->name.view()), declared,
                   base::md_text(moduleLanguage(*m)));
  }
  out += "\n";
}

using nameSet = std::unordered_set<std::string_view>;
// Keyed by importing directory, looked up by a view.
template <class V>
using byDirectory = std::unordered_map<std::string, V, base::StrHash, base::StrEq>;

// The modules that hold production code: a module of tests only is no
// architecture to rank or to follow.
nameSet productionModuleNames(const Input& in) {
  nameSet names;
  names.reserve(in.modules.size());
  for (const facts::Fact* m : in.modules) {
    // The set knows names, not repositories: a name stays in if at least one module that bears it
    // is not a test module.
    if (!explainers::common::IsTestModule(*m)) names.insert(m->name.view());
  }
  return names;
}

}  // namespace

// Computed on the first call and kept in the Input, so the dependency rules and the critical
// modules work from the same imports. Callers that arrive during the first run wait for it. The
// reference is valid as long as the Input.
const ModuleImports& Input::moduleImports() const {
  std::call_once(imports_once_, [this] {
    // The names must be in place before the scan, which uses them to tell imports of production
    // modules from other targets.
    imports_.modules = productionModuleNames(*this);
    const nameSet& names = imports_.modules;
    for (const facts::Fact* d : dependencies) {
      if (facts::IsTestPath(d->file.view())) continue;
      const facts::RelationList& rels = d->Rels();
      // A first pass looks for one import that counts, so the directory string is not built for
      // facts that contribute nothing.
      bool any = false;
      for (const facts::Relation& r : rels) {
        if (r.kind.view() == "imports" && names.contains(r.target.view())) any = true;
      }
      if (!any) continue;
      const std::string from = explainers::common::FileDir(d->file.view());
      for (const facts::Relation& r : rels) {
        if (r.kind.view() == "imports" && names.contains(r.target.view())) {
          // One entry per relation, so repeated imports between the same two modules stay
          // repeated, and readers that want distinct edges must remove duplicates. The importing
          // directory is not checked against the module names, so it may be one that is no module.
          imports_.imports.push_back({from, r.target.view()});
        }
      }
    }
  });
  return imports_;
}

std::string renderRepoMap(const Input& in) {
  std::string out = "## Repository Map\n\n";
  if (in.modules.empty()) {
    out += "_No modules detected._\n\n";
    return out;
  }
  const FactRefs modules = distinctModules(in.modules);
  // Measured after duplicates are removed: 61 entries of which two are the same module still get
  // the full table.
  if (modules.size() > kModuleListMax) {
    writeRepoMapSummary(out, modules, countSymbols(in, false));
    return out;
  }
  const symbolCountMap counts = countSymbols(in, true);
  out += "| Module | Language | Symbols | Exported |\n";
  out += "|--------|----------|---------|----------|\n";
  auto it = std::back_inserter(out);
  for (const facts::Fact* m : modules) {
    auto c = counts.find(m->name.view());
    const symbolCounts n = c == counts.end() ? symbolCounts{} : c->second;
    fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(m->name.view()), base::md_text(moduleLanguage(*m)),
                   n.declared, n.exported);
  }
  out += "\n";
  return out;
}

std::string renderDependencyRules(const Input& in) {
  std::string out = "## Dependency Rules\n\n";
  // Distinct targets per importing directory.
  byDirectory<nameSet> by_source;
  size_t edges = 0;
  for (const ModuleImport& i : in.moduleImports().imports) {
    // The insertion succeeds only for a new target, so three imports of b from a count as one
    // edge.
    if (by_source[i.from].insert(i.target).second) ++edges;
  }
  if (edges == 0) {
    out += "_No internal dependency rules detected._\n\n";
    return out;
  }
  auto it = std::back_inserter(out);
  // Exactly 60 edges are still listed; the 61st switches to the table of sources.
  if (edges <= kModuleListMax) {
    std::vector<std::string> lines;
    lines.reserve(edges);
    for (const auto& [from, targets] : by_source) {
      for (const std::string_view target : targets)
        lines.push_back(fmt::format("- {} -> {}", base::md_code(from), base::md_code(target)));
    }
    // Hash maps have no fixed order, so sorting the finished lines is what makes the output the
    // same from run to run.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) {
      out += line;
      out += "\n";
    }
    out += "\n";
    return out;
  }
  // The names are views of the keys of by_source, which must stay unchanged while this list is in
  // use.
  std::vector<std::pair<std::string_view, size_t>> reach;
  reach.reserve(by_source.size());
  for (const auto& [from, targets] : by_source) reach.emplace_back(from, targets.size());
  // Each directory occurs once, so the name settles every tie and the order is fully determined
  // without a stable sort.
  std::sort(reach.begin(), reach.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  // Rows past the sixtieth are dropped, while the edge total in the sentence below still covers
  // all sources.
  reach.resize(std::min(reach.size(), kModuleListMax));
  fmt::format_to(it,
                 "{} internal module dependencies. The modules that reach furthest; traverse() or "
                 "query_facts(kind=\"dependency\") for the edges themselves.\n\n",
                 edges);
  out += "| Module | Depends on |\n";
  out += "|--------|------------|\n";
  for (const auto& [from, count] : reach) fmt::format_to(it, "| {} | {} modules |\n", base::md_cell_code(from), count);
  out += "\n";
  return out;
}

// Fan-in and fan-out count import entries, not distinct partners: three imports of b from a give a
// fan-out of 3 and b a fan-in of 3, where the dependency rules show one edge.
std::string renderCriticalModules(const Input& in) {
  std::string out = "## Critical Modules\n\n";
  const ModuleImports& imports = in.moduleImports();
  const nameSet& modules = imports.modules;
  std::unordered_map<std::string_view, int64_t> fan_in;
  byDirectory<int64_t> fan_out;
  for (const ModuleImport& i : imports.imports) {
    ++fan_out[i.from];
    ++fan_in[i.target];
  }
  struct modScore {
    std::string_view Name;
    int64_t FanIn = 0;
    int64_t FanOut = 0;
    int64_t Score = 0;
  };
  std::vector<modScore> scores;
  // Only production modules can get a row. A directory that imports but is no such module is not
  // ranked, though its imports still raise the fan-in of their targets.
  for (const std::string_view name : modules) {
    auto in_it = fan_in.find(name);
    auto out_it = fan_out.find(name);
    const int64_t in_count = in_it == fan_in.end() ? 0 : in_it->second;
    const int64_t out_count = out_it == fan_out.end() ? 0 : out_it->second;
    // The score is the plain sum: fan-in 7 and fan-out 2 give 9. Modules with neither are left
    // out, so they cannot fill up a short table.
    if (in_count + out_count > 0) scores.push_back({name, in_count, out_count, in_count + out_count});
  }
  if (scores.empty()) {
    out += "_No cross-module dependencies detected._\n\n";
    return out;
  }
  // Names come from a set and are unique, so breaking ties by name gives one fixed order whatever
  // the order of the hash set. It must run before the cut to ten, which keeps the front of the
  // list.
  std::sort(scores.begin(), scores.end(), [](const modScore& a, const modScore& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return a.Name < b.Name;
  });
  scores.resize(std::min(scores.size(), kCriticalModules));
  out += "| Module | Fan-In | Fan-Out | Criticality |\n";
  out += "|--------|--------|---------|-------------|\n";
  auto it = std::back_inserter(out);
  for (const modScore& s : scores) {
    fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(s.Name), s.FanIn, s.FanOut,
                   explainers::common::CriticalityLabel(s.Score));
  }
  out += "\n";
  return out;
}

}  // namespace tarvo::llmcontext
