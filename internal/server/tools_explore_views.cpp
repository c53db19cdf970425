// explore's file, symbol and directory views.

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/markdown.h"
#include "internal/facts/graph.h"
#include "internal/server/server.h"
#include "internal/server/tools_explore.h"

namespace tarvo::server {

namespace {

// The kinds that get a section of their own, in the order they are written.
constexpr std::string_view kListedKinds[] = {"module", "symbol", "dependency", "route", "storage"};

// Extensions an agent may leave off a file path, in the order tried.
constexpr std::string_view kSourceExtensions[] = {".go", ".ts", ".tsx", ".kt", ".swift", ".rb"};

constexpr size_t kMaxSymbols = 10;
constexpr size_t kMaxReferrers = 20;
constexpr size_t kMaxKeySymbols = 30;

// Upper-cases a first letter from a to z and leaves any other as it is, so "symbol" becomes
// "Symbols".
std::string SectionTitle(std::string_view kind) {
  std::string title = facts::PluralKind(kind);
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

}  // namespace

// Returns the facts of the first path that has some and puts that path in shown, or an empty path
// if none has. One spelling is tried under every label before the next extension gets its turn.
// With labels api and web, "src/a" is looked up as src/a, api/src/a and web/src/a, and then as
// src/a.go, api/src/a.go and so on.
std::vector<facts::Fact> Explorer::FindFile(std::string_view focus, std::string& shown) const {
  const std::vector<std::string> labels = s_.RepoLabels();
  // The path as given, then under each label.
  const auto try_path = [&](std::string_view path) {
    std::vector<facts::Fact> found = store_.ByFile(path);
    if (!found.empty()) return std::make_pair(std::move(found), std::string(path));
    for (const std::string& label : labels) {
      std::string labelled = label + "/" + std::string(path);
      found = store_.ByFile(labelled);
      if (!found.empty()) return std::make_pair(std::move(found), std::move(labelled));
    }
    return std::make_pair(std::vector<facts::Fact>{}, std::string());
  };
  auto [found, path] = try_path(focus);
  for (size_t i = 0; found.empty() && i < std::size(kSourceExtensions); ++i) {
    std::tie(found, path) = try_path(std::string(focus) + std::string(kSourceExtensions[i]));
  }
  shown = std::move(path);
  // The name comes from a structured binding, which a plain return would copy, so the move is
  // spelled out.
  return std::move(found);
}

// Returns false before writing to out_ when no file matches, so a failed attempt leaves the page
// as it was.
bool Explorer::ExploreFile(std::string_view focus, int depth) {
  std::string shown;
  const std::vector<facts::Fact> found = FindFile(focus, shown);
  if (found.empty()) return false;

  auto out = std::back_inserter(out_);
  // The total covers facts of all kinds, so it can be larger than the section counts together. A
  // file that holds just one test_ref shows a total of 1 and no section.
  fmt::format_to(out, "# File: {}\n\nTotal facts: {}\n\n", base::printable_text(shown), found.size());
  for (const std::string_view kind : kListedKinds) {
    std::vector<facts::Fact> group;
    for (const facts::Fact& f : found) {
      if (f.kind == kind) group.push_back(f);
    }
    if (group.empty()) continue;
    std::stable_sort(group.begin(), group.end(), BySourcePosition);
    fmt::format_to(out, "## {} ({})\n\n", SectionTitle(kind), group.size());
    for (const facts::Fact& f : group) {
      fmt::format_to(out, "- **{}**", base::printable_text(f.name.view()));
      if (f.line > 0) fmt::format_to(out, " (line {})", f.line);
      if (const base::Str* sk = TextProp(f, "symbol_kind"))
        fmt::format_to(out, " [{}]", base::printable_text(sk->view()));
      out_ += "\n";
      // Just the value 2 adds relations; the caller is expected to have clamped the depth.
      if (depth == 2) {
        for (const facts::Relation& r : SortedRelations(f)) {
          fmt::format_to(out, "  - {} \u2192 {}\n", base::printable_text(r.kind.view()),
                         base::printable_text(r.target.view()));
        }
      }
    }
    out_ += "\n";
  }
  return true;
}

bool Explorer::ExploreSymbol(std::string_view focus) {
  std::vector<facts::Fact> symbols = s_.FactsNamedLike(store_, "symbol", focus);
  if (symbols.empty()) return false;
  // Shortest names first, so an exact match leads the longer names holding it.
  std::stable_sort(symbols.begin(), symbols.end(), [](const facts::Fact& a, const facts::Fact& b) {
    // Names of equal length fall back to ByName, which puts Target00 ahead of Target01.
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return ByName(a, b);
  });

  auto out = std::back_inserter(out_);
  fmt::format_to(out, "# Symbol: {}\n\n", base::printable_text(focus));
  const size_t n = std::min(symbols.size(), kMaxSymbols);
  for (size_t i = 0; i < n; ++i) {
    const facts::Fact& sym = symbols[i];
    // Written at the start of a section and not at its end, because the loop body can leave early
    // when a symbol has no referrers.
    if (i > 0) out_ += "---\n\n";
    fmt::format_to(out, "## {}\n\n- File: {}\n- Line: {}\n", base::printable_text(sym.name.view()),
                   base::printable_text(sym.file.view()), sym.line);
    if (const base::Str* sk = TextProp(sym, "symbol_kind"))
      fmt::format_to(out, "- Kind: {}\n", base::printable_text(sk->view()));
    if (const base::Str* lang = TextProp(sym, "language"))
      fmt::format_to(out, "- Language: {}\n", base::printable_text(lang->view()));
    // An explicit false is printed too. The line is left out if the property is missing or isn't a
    // boolean.
    if (const base::Value* v = sym.Prop("exported"); v && v->as_bool()) {
      fmt::format_to(out, "- Exported: {}\n", *v->as_bool() ? "true" : "false");
    }
    out_ += "\n";

    const std::vector<facts::Relation> rels = SortedRelations(sym);
    if (!rels.empty()) {
      out_ += "### Relations\n\n";
      for (const facts::Relation& r : rels) {
        fmt::format_to(out, "- {} \u2192 {}\n", base::printable_text(r.kind.view()),
                       base::printable_text(r.target.view()));
      }
      // This heading follows whenever there are relations, even if no target is the name of a
      // known fact and the list stays empty.
      out_ += "\n### Related Facts\n\n";
      // Holds views into the strings of rels, which must stay alive and unchanged while the set is
      // in use.
      std::unordered_set<std::string_view> targets;
      for (const facts::Relation& r : rels) {
        // A target reached through two relations, say calls and uses, is looked up and listed
        // once.
        if (!targets.insert(r.target.view()).second) continue;
        std::vector<facts::Fact> related = store_.LookupByExactName(r.target);
        std::stable_sort(related.begin(), related.end(), BySourcePosition);
        for (const facts::Fact& f : related) {
          fmt::format_to(out, "- **{}** ({}) \u2014 {}", base::printable_text(f.name.view()),
                         base::printable_text(f.kind.view()), base::printable_text(f.file.view()));
          if (f.line > 0) fmt::format_to(out, ":{}", f.line);
          out_ += "\n";
        }
      }
      out_ += "\n";
    }

    std::vector<facts::Fact> referrers = store_.ReverseLookup(sym.name, "");
    if (referrers.empty()) continue;
    std::stable_sort(referrers.begin(), referrers.end(), ByName);
    out_ += "### Referenced By\n\n";
    const size_t shown = std::min(referrers.size(), kMaxReferrers);
    for (size_t j = 0; j < shown; ++j) {
      const facts::Fact& ref = referrers[j];
      // Prints the first relation in sorted order that points at this symbol, then stops, so a
      // referrer takes one line however many such relations it has. The cap and the "more" count
      // below therefore count referrers, not relations.
      for (const facts::Relation& r : SortedRelations(ref)) {
        if (r.target != sym.name) continue;
        fmt::format_to(out, "- {} ({})\n", base::printable_text(ref.name.view()), base::printable_text(r.kind.view()));
        break;
      }
    }
    if (referrers.size() > kMaxReferrers) fmt::format_to(out, "- ... and {} more\n", referrers.size() - kMaxReferrers);
    out_ += "\n";
  }
  return true;
}

// Gathers counts, names and the leading symbols in one pass over the matching facts, and writes to
// out_ only if there were any. The added slash keeps "lib" from taking in libx/y.go; "." leaves
// the prefix empty.
bool Explorer::ExploreDirectory(std::string_view focus) {
  std::string prefix;
  if (focus != ".") prefix = focus.ends_with('/') ? std::string(focus) : std::string(focus) + "/";

  std::map<std::string, int64_t, std::less<>> kind_counts;
  std::set<std::string, std::less<>> files;
  std::set<std::string, std::less<>> modules;
  int64_t symbol_count = 0;
  int64_t total = 0;
  // The first symbols in source order, kept sorted; one slot of room so an
  // insertion never reallocates before the cut.
  std::vector<facts::Fact> key_symbols;
  key_symbols.reserve(kMaxKeySymbols + 1);
  for (const std::string& p : s_.ExpandFilePrefix(prefix)) {
    total += store_.QueryEach(
        [&](const facts::Fact& f) {
          // Looking up by view first means a string is built just for a kind not seen before. The
          // transparent std::less<> on the containers makes this possible.
          const auto it = kind_counts.find(f.kind.view());
          if (it == kind_counts.end()) {
            kind_counts.emplace(f.kind.str(), 1);
          } else {
            ++it->second;
          }
          // Facts without a file count towards the total but not towards the number of files.
          if (!f.file.empty() && !files.contains(f.file.view())) files.emplace(f.file.str());
          if (f.kind == "module" && !modules.contains(f.name.view())) modules.emplace(f.name.str());
          if (f.kind != "symbol") return;
          // Counted before the cut below, so that the "more symbols" figure includes those not
          // kept.
          ++symbol_count;
          // Once 30 are held, a symbol that doesn't sort before the last one is skipped without a
          // copy. An earlier one goes into its place and the last is dropped: with s30 down to s01
          // held, s00 enters at the front and s30 leaves.
          if (key_symbols.size() == kMaxKeySymbols && !BySourcePosition(f, key_symbols.back())) return;
          key_symbols.insert(std::lower_bound(key_symbols.begin(), key_symbols.end(), f, BySourcePosition), f);
          if (key_symbols.size() > kMaxKeySymbols) key_symbols.pop_back();
        },
        {.file_prefix = p});
  }
  if (total == 0) return false;

  auto out = std::back_inserter(out_);
  fmt::format_to(out, "# Directory: {}\n\nTotal facts: {}\n\n## Summary\n\n- Files: {}\n", base::printable_text(focus),
                 total, files.size());
  // Kinds outside the list add to the total above but get no line here.
  for (const std::string_view kind : kListedKinds) {
    const auto it = kind_counts.find(kind);
    if (it != kind_counts.end()) fmt::format_to(out, "- {}: {}\n", SectionTitle(kind), it->second);
  }
  out_ += "\n";

  if (!modules.empty()) {
    fmt::format_to(out, "## Modules ({})\n\n", modules.size());
    for (const std::string& name : modules) fmt::format_to(out, "- {}\n", base::printable_text(name));
    out_ += "\n";
  }

  if (!key_symbols.empty()) {
    fmt::format_to(out, "## Key Symbols (showing up to {})\n\n", kMaxKeySymbols);
    out_ += "| Name | Kind | File | Line |\n|------|------|------|------|\n";
    for (const facts::Fact& f : key_symbols) {
      // Table cells go through md_cell because a pipe in a name would otherwise start a new
      // column.
      fmt::format_to(out, "| {} | {} | {} | {} |\n", base::md_cell(f.name.view()),
                     base::md_cell(f.PropString("symbol_kind").view()), base::md_cell(f.file.view()), f.line);
    }
    // With 31 symbols and 30 kept, this reports 1 more.
    if (symbol_count > static_cast<int64_t>(key_symbols.size())) {
      fmt::format_to(out, "\n... and {} more symbols\n", symbol_count - static_cast<int64_t>(key_symbols.size()));
    }
    out_ += "\n";
  }
  return true;
}

}  // namespace tarvo::server
