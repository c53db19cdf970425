// What a repository exposes and touches: the edges between repositories of
// a linked snapshot, the entry points, the routes and the data stores.
// Routes and storage switch from a full table to a grouped summary past 60
// facts.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/markdown.h"
#include "internal/base/utf8.h"
#include "internal/renderers/llmcontext/sections.h"

namespace tarvo::llmcontext {
namespace {

// The limit is inclusive: 60 facts still make the full table. The route summary uses the same
// number to cap its groups.
constexpr size_t kFactTableMax = 60;
// Applies to each kind of entry point on its own, apart from main and app, which are shown in
// full.
constexpr size_t kEntryPointsShown = 15;
// Counted per storage kind, after repeated names have been reduced to one.
constexpr size_t kStorageNamesShown = 25;

// The facts sorted by name, then file; equal pairs keep their stored order.
FactRefs byNameThenFile(FactRefs list) {
  // The list is taken by value and holds pointers, so the order of the Input's own list stays as
  // stored and no fact is copied.
  std::stable_sort(list.begin(), list.end(), [](const facts::Fact* a, const facts::Fact* b) {
    if (a->name.view() != b->name.view()) return a->name.view() < b->name.view();
    return a->file.view() < b->file.view();
  });
  return list;
}

// Joins one part per kind of evidence whose count is at least 1. An endpoint_count of 5 with
// samples a to e and an import_count of 2 without samples give "5 endpoint(s): a, b, c, …; 2
// import(s): ". The count comes from its own prop and need not match the number of samples.
std::string crossRepoDetail(const facts::Fact& f) {
  struct evidenceKind {
    std::string_view count, samples, what;
  };
  // The order of these entries is the order of the parts in the Detail cell.
  static constexpr evidenceKind kinds[] = {
      {"endpoint_count", "endpoints", "endpoint(s)"},
      {"import_count", "import_samples", "import(s)"},
      {"symbol_count", "symbol_samples", "shared symbol(s)"},
  };
  std::string out;
  for (const evidenceKind& k : kinds) {
    const int64_t n = propInt(f, k.count);
    // A missing count reads as 0 and a float is truncated, so 0.9 also leaves its part out.
    if (n < 1) continue;
    if (!out.empty()) out += "; ";
    fmt::format_to(std::back_inserter(out), "{} {}: {}", n, k.what, samplePreview(propStrSlice(f, k.samples)));
  }
  return out.empty() ? std::string("cross-repo dependency") : out;
}

// The target of the last "depends_on" relation; else the consumer's label,
// replaced by the name's provider part when the name has one.
std::string_view crossRepoProvider(const facts::Fact& f) {
  std::string_view provider = f.repo.view();
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() == "depends_on") provider = r.target.view();
  }
  const std::string_view name = f.name.view();
  // This also holds when the last "depends_on" names the consumer itself, and the name then
  // decides in that case too. The 4 is the length of the arrow with its spaces: in "web -> api" it
  // is found at 3, and the text from 7 on is "api".
  if (provider == f.repo.view()) {
    if (const size_t arrow = name.find(" -> "); arrow != std::string_view::npos) return name.substr(arrow + 4);
  }
  return provider;
}

// Whether the lower-cased name names a handler.
bool handlerName(std::string_view name) {
  // The search ignores ASCII case and covers the whole qualified name, so "api.HandleOrders" and
  // "api.serveRequest" both match.
  return base::ascii_ifind(name, "handle") != std::string_view::npos ||
         base::ascii_ifind(name, "serve") != std::string_view::npos;
}

// One row of the route summary. The prefix is owned because pathPrefix builds a new string, while
// the methods and the example are views into the facts. The set keeps each method once and in byte
// order, whatever order the routes come in.
struct group {
  std::string prefix;
  int64_t count = 0;
  std::set<std::string_view> methods;
  std::string_view example;
};

// Expects the routes sorted by name, as tableOrSummary passes them: the first route seen in a
// group becomes its example, which is then the smallest path in byte order.
void writeRouteSummary(std::string& out, const FactRefs& routes) {
  std::map<std::string, group> by_prefix;
  for (const facts::Fact* r : routes) {
    std::string prefix = pathPrefix(r->name.view());
    group& g = by_prefix[prefix];
    // A count of 0 means the lookup has just created the group. The prefix can be moved from here
    // because the map has already copied it as its key.
    if (g.count == 0) {
      g.prefix = std::move(prefix);
      g.example = r->name.view();
    }
    ++g.count;
    if (const std::string_view method = propStr(*r, "method"); !method.empty()) g.methods.insert(method);
  }
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{} routes, grouped by path prefix. query_facts(kind=\"route\") for all of them.\n\n",
                 routes.size());
  std::vector<const group*> groups;
  groups.reserve(by_prefix.size());
  // The pointers stay valid because the map is not changed after this point.
  for (const auto& [prefix, g] : by_prefix) groups.push_back(&g);
  std::stable_sort(groups.begin(), groups.end(), [](const group* a, const group* b) {
    if (a->count != b->count) return a->count > b->count;
    return a->prefix < b->prefix;
  });
  // Groups past the cap vanish without a note, but the route total above still includes their
  // routes. Sorting has to come first so that the smallest groups are the ones cut.
  groups.resize(std::min(groups.size(), kFactTableMax));
  out += "| Prefix | Routes | Methods | Example |\n";
  out += "|--------|--------|---------|----------|\n";
  for (const group* g : groups) {
    const std::vector<std::string_view> methods(g->methods.begin(), g->methods.end());
    fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(g->prefix), g->count,
                   base::md_text(joinTexts(methods, ", ")), base::md_cell_code(g->example));
  }
  out += "\n";
}

// names with each run of equal names reduced to one; names is sorted.
std::vector<std::string_view> dedupeSorted(std::vector<std::string_view> names) {
  // std::unique drops only neighbours that are equal, so an unsorted list would keep some repeats.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Relies on the stores arriving sorted by name: each kind's list is then sorted as well, which
// dedupeSorted needs.
void writeStorageSummary(std::string& out, const FactRefs& stores) {
  std::map<std::string_view, std::vector<std::string_view>> by_kind;
  for (const facts::Fact* s : stores) {
    std::string_view kind = propStr(*s, "storage_kind");
    if (kind.empty()) kind = "unknown";
    by_kind[kind].push_back(s->name.view());  // in name order already
  }
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{} data stores. query_facts(kind=\"storage\") for all of them.\n\n", stores.size());
  for (auto& [kind, all_names] : by_kind) {
    // The list is moved out of the map, which is fine because each kind is visited once and the
    // map is not read again.
    const std::vector<std::string_view> names = dedupeSorted(std::move(all_names));
    const std::vector<std::string_view> shown(names.begin(),
                                              names.begin() + std::min(names.size(), kStorageNamesShown));
    // Holds the formatted names while joinTexts reads them through views, so it must live until
    // the call returns.
    std::vector<std::string> codes;
    codes.reserve(shown.size());
    for (std::string_view name : shown) codes.push_back(base::md_code(name));
    // The number in brackets counts distinct names, while the opening line counts facts: one table
    // found in two files adds 2 there and 1 here.
    fmt::format_to(it, "- **{}** ({}): {}", base::md_text(kind), names.size(),
                   joinTexts(std::vector<std::string_view>(codes.begin(), codes.end()), ", "));
    if (names.size() > kStorageNamesShown) {
      fmt::format_to(it, " \u2026 and {} more", names.size() - kStorageNamesShown);
    }
    out += "\n";
  }
  out += "\n";
}

// The heading, then the facts sorted by name and file: one table row each
// up to 60 of them, the summary past that; empty without facts.
template <class Row>
std::string tableOrSummary(std::string_view heading, const FactRefs& unsorted,
                           void (*summary)(std::string&, const FactRefs&), std::string_view header, Row&& row) {
  // An empty text, without even the heading, stands for a section with nothing to show.
  if (unsorted.empty()) return "";
  const FactRefs sorted = byNameThenFile(unsorted);
  std::string out(heading);
  // The summary writes its own column titles, or none, so the table header is added only after
  // this branch.
  if (sorted.size() > kFactTableMax) {
    summary(out, sorted);
    return out;
  }
  out += header;
  auto it = std::back_inserter(out);
  for (const facts::Fact* f : sorted) row(it, *f);
  out += "\n";
  return out;
}

}  // namespace

std::string samplePreview(const std::vector<std::string_view>& samples) {
  if (samples.size() <= 3) return joinTexts(samples, ", ");
  return joinTexts({samples[0], samples[1], samples[2]}, ", ") + ", \u2026";
}

std::string pathPrefix(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return "/";
  const size_t slash = path.find('/');
  // With one leading slash removed, "//x" has become "/x" with its slash at 0, so it falls through
  // to the last line and comes out as "//x" again. "/api/users" and "api/users" both give "/api".
  if (slash != std::string_view::npos && slash != 0) return fmt::format("/{}", path.substr(0, slash));
  return fmt::format("/{}", path);
}

std::string renderCrossRepo(const Input& in) {
  FactRefs deps;
  for (const facts::Fact* d : in.dependencies) {
    if (propStr(*d, "type") == "cross_repo") deps.push_back(d);
  }
  if (deps.empty()) return "";
  // Edges with equal names keep their stored order, so the stable sort is what makes the rows
  // repeatable.
  std::stable_sort(deps.begin(), deps.end(),
                   [](const facts::Fact* a, const facts::Fact* b) { return a->name.view() < b->name.view(); });
  std::string out =
      "## Cross-Repo Dependencies\n\n"
      "How requests and code flow between repositories. Traverse from a repo label (service node) to follow "
      "these edges.\n\n"
      "| Consumer | Provider | Via | Detail |\n"
      "|----------|----------|-----|--------|\n";
  auto it = std::back_inserter(out);
  for (const facts::Fact* d : deps) {
    fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(d->repo.view()),
                   base::md_cell_code(crossRepoProvider(*d)), base::md_text(joinTexts(propStrSlice(*d, "via"), "+")),
                   base::md_text(crossRepoDetail(*d)));
  }
  out += "\n";
  return out;
}

// Gathers finished lines per kind, from the symbols first and then the routes, and sorts, cuts and
// prints them at the end. One symbol can give more than one line: an exported function named
// "api.handler.main" is listed both as a main and as a handler.
std::string renderEntryPoints(const Input& in) {
  // Lines by their kind, the kinds in byte order.
  std::map<std::string_view, std::vector<std::string>> by_kind;
  forEachAhead(in.symbols, [&](const facts::Fact& s) {
    const std::string_view name = s.name.view();
    // The props are looked up only for names that can be entry points.
    const bool main_name = name.ends_with(".main");
    // The name is tested first, so the exported prop is looked up only when the name matches.
    const bool handler = handlerName(name) && s.PropBool("exported");
    if (main_name || handler) {
      const bool function = propStr(s, "symbol_kind") == "function";
      if (function && main_name) {
        by_kind["main"].push_back(
            fmt::format("- **main**: {} ({})", base::md_code(name), base::md_text(s.file.view())));
      }
      if (function && handler) {
        by_kind["handler"].push_back(
            fmt::format("- **handler**: {} ({})", base::md_code(name), base::md_text(s.file.view())));
      }
    }
    // Stands outside the name test because an app type may have any name, so this prop is read for
    // every symbol.
    if (propStr(s, "ios_component") == "swiftui_app") {
      by_kind["app"].push_back(fmt::format("- **app**: {} ({})", base::md_code(name), base::md_text(s.file.view())));
    }
  });
  for (const facts::Fact* r : in.routes) {
    by_kind["route"].push_back(fmt::format("- **route** {} {} ({})", base::md_text(propStr(*r, "method")),
                                           base::md_code(r->name.view()), base::md_text(r->file.view())));
  }
  std::string out = "## Entry Points\n\n";
  if (by_kind.empty()) {
    out += "_No entry points detected._\n\n";
    return out;
  }
  auto it = std::back_inserter(out);
  for (auto& [kind, lines] : by_kind) {
    // Whole lines are compared, so routes come out by method and then by path, and those without a
    // method come first because a space sorts before letters.
    std::sort(lines.begin(), lines.end());
    const size_t n = lines.size();
    const size_t shown = kind == "main" || kind == "app" ? n : std::min(n, kEntryPointsShown);
    if (shown < n) fmt::format_to(it, "{} {}s, {} shown:\n", n, kind, shown);
    for (size_t i = 0; i < shown; ++i) {
      out += lines[i];
      out += "\n";
    }
    if (shown < n) {
      // The hint names routes whatever the kind: query_facts finds every kind there.
      fmt::format_to(it, "- \u2026 and {} more (query_facts(kind=\"route\") for all)\n", n - shown);
    }
  }
  out += "\n";
  return out;
}

// The header and the row function each spell out the same four columns, so a change to one needs
// the same change in the other.
std::string renderRoutes(const Input& in) {
  return tableOrSummary("## Routes\n\n", in.routes, writeRouteSummary,
                        "| Method | Path | File | Type |\n"
                        "|--------|------|------|------|\n",
                        [](auto it, const facts::Fact& r) {
                          fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_text(propStr(r, "method")),
                                         base::md_cell_code(r.name.view()), base::md_cell_code(r.file.view()),
                                         base::md_text(propStr(r, "type")));
                        });
}

std::string renderStorage(const Input& in) {
  return tableOrSummary("## Storage\n\n", in.storage, writeStorageSummary,
                        "| Name | Kind | Operation | File |\n"
                        "|------|------|-----------|------|\n",
                        [](auto it, const facts::Fact& s) {
                          fmt::format_to(it, "| {} | {} | {} | {} |\n", base::md_cell_code(s.name.view()),
                                         base::md_text(propStr(s, "storage_kind")),
                                         base::md_text(propStr(s, "operation")), base::md_cell_code(s.file.view()));
                        });
}

}  // namespace tarvo::llmcontext
