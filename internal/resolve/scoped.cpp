/*
 * Reads the scope words out of a query, measures how well a fact's name fits the remaining text,
 * and orders facts by that fit. ParseScopedQuery yields the ScopedQuery that ScoreCandidate weighs
 * a fact against; MatchTier gives the score its whole-number base and small bonuses refine it.
 * Before turns scores into one order shared by KeepBest and RankCandidates, and PickConfidence
 * compares the top two of a ranked list. Nothing is kept between calls, but several helpers return
 * views into their arguments, which must outlive the result.
 */
#include "internal/resolve/scoped.h"

#include <algorithm>
#include <array>

#include "internal/facts/lower.h"
#include "internal/resolve/text.h"

namespace tarvo::resolve {
namespace {

// A word after kind: that is listed here selects symbols of that kind; other words are taken as
// fact kinds, so "method" narrows symbols while "route" stands for itself.
constexpr std::array<std::string_view, 9> kSymbolKinds = {
    "function", "method", "getter", "struct", "interface", "type", "class", "variable", "constant",
};

// Compared exactly and in lower case: "TS" is not found unless the caller lowers it first.
constexpr std::array<std::string_view, 24> kSourceExtensions = {
    "go", "ts", "tsx", "js", "jsx", "mjs", "cjs",  "py",  "rb", "kt", "kts", "java",
    "swift", "c", "cc", "cpp", "h", "hpp", "cs", "rs", "php", "scala", "m", "mm",
};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// The short names of a name as views into it; at most three.
struct ShortForms {
  std::array<std::string_view, 3> items;
  size_t count = 0;

  bool Has(std::string_view s) const {
    return std::find(items.begin(), items.begin() + count, s) != items.begin() + count;
  }
};

// "src/user.test.ts" gives "ts", "user.test.ts" and "user.test". Each of the three steps adds at
// most one entry, which keeps count within the array.
ShortForms ShortFormsOf(std::string_view name) {
  ShortForms f;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    f.items[f.count++] = name.substr(dot + 1);
  }
  std::string_view base = name;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
    base = name.substr(slash + 1);
    f.items[f.count++] = base;
  }
  // A leading dot (".ts") marks a hidden file, not an extension.
  if (size_t dot = base.rfind('.');
      dot != std::string_view::npos && dot > 0 && IsSourceExtension(base.substr(dot + 1))) {
    f.items[f.count++] = base.substr(0, dot);
  }
  return f;
}

// At an equal name match a class ends 0.3 ahead of a function, with variables and constants in
// between.
double SymbolKindBonus(std::string_view symbol_kind) {
  if (symbol_kind == "type" || symbol_kind == "class" || symbol_kind == "struct" ||
      symbol_kind == "interface") {
    return 0.15;
  }
  if (symbol_kind == "getter" || symbol_kind == "method" || symbol_kind == "function") {
    return -0.15;
  }
  return 0;
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const ScoredCandidate& c) {
  w.begin_object();
  w.field("name", c.name);
  w.field("kind", c.kind);
  w.field_omitempty("repo", c.repo);
  w.field_omitempty("file", c.file);
  w.field("score", c.score);
  w.end_object();
}

bool IsSymbolKind(std::string_view kind) { return Contains(kSymbolKinds, kind); }

bool IsSourceExtension(std::string_view ext) { return Contains(kSourceExtensions, ext); }

// "repo:" and ":x" lack one side and stay ordinary words, as does a word with an unknown key. The
// key is lowered, but the value keeps its case and points into word.
std::optional<ScopeToken> SplitScopeToken(std::string_view word) {
  size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size()) {
    return std::nullopt;
  }
  std::string key = facts::ToLower(word.substr(0, colon));
  if (key != "file" && key != "kind" && key != "repo") return std::nullopt;
  return ScopeToken{std::move(key), word.substr(colon + 1)};
}

// Without sep the second part is empty, so "a" and "a//" look the same to a caller that splits on
// "//".
std::pair<std::string_view, std::string_view> SplitOnce(std::string_view s, std::string_view sep) {
  size_t at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}};
  return {s.substr(0, at), s.substr(at + sep.size())};
}

// "kind:method/Save repo:api" gives the symbol kind "method", the kind "symbol", the repo "api"
// and the text "Save". A later file: or repo: replaces an earlier one, while kinds add up. Scopes
// alone leave the text empty.
ScopedQuery ParseScopedQuery(std::string_view query) {
  ScopedQuery q;
  std::vector<std::string_view> words;
  for (std::string_view word : SplitFields(query)) {
    std::optional<ScopeToken> token = SplitScopeToken(word);
    if (!token) {
      words.push_back(word);
      continue;
    }
    if (token->key == "file") {
      // "file:src/api//Handler": a prefix, then the name searched within it.
      auto [prefix, rest] = SplitOnce(token->value, "//");
      if (prefix.starts_with('/')) prefix.remove_prefix(1);
      q.file = prefix;
      if (!rest.empty()) words.push_back(rest);
    } else if (token->key == "kind") {
      // "kind:/Save" has an empty kind: it adds no filter, but "Save" still joins the text.
      auto [kind, rest] = SplitOnce(token->value, "/");
      std::string lower = facts::ToLower(kind);
      if (IsSymbolKind(lower)) {
        q.symbol_kind = std::move(lower);
        q.kinds.emplace_back("symbol");
      } else if (!lower.empty()) {
        q.kinds.push_back(std::move(lower));
      }
      if (!rest.empty()) words.push_back(rest);
    } else {
      auto [repo, rest] = SplitOnce(token->value, "/");
      q.repo = repo;
      if (!rest.empty()) words.push_back(rest);
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) q.text.push_back(' ');
    q.text.append(words[i]);
  }
  return q;
}

std::vector<std::string> ShortNames(std::string_view name) {
  ShortForms f = ShortFormsOf(name);
  return std::vector<std::string>(f.items.begin(), f.items.begin() + f.count);
}

bool HasShortName(std::string_view name, std::string_view query) {
  return ShortFormsOf(name).Has(query);
}

// The size test leaves at least one character before the suffix, so the index below is valid.
// "billing.Invoice" fits "x.billing.Invoice" but not "prebilling.Invoice".
bool IsQualifiedSuffix(std::string_view name, std::string_view query) {
  if (query.size() >= name.size() || !name.ends_with(query)) return false;
  char sep = name[name.size() - query.size() - 1];
  return sep == '.' || sep == '/';
}

std::string_view LastSegment(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The query must already be in lower case; the name is lowered here. 2 is the whole name, 1 a
// short name or qualified suffix, 0 anything else.
int MatchTier(std::string_view name, std::string_view lower_query) {
  // Without this an empty query would count as a short name of a name that ends in a dot or slash.
  if (lower_query.empty()) return 0;
  std::string lower = facts::ToLower(name);
  if (lower == lower_query) return 2;
  if (HasShortName(lower, lower_query) || IsQualifiedSuffix(lower, lower_query)) return 1;
  return 0;
}

// The name is not lowered, so an extension in capitals is not cut off: "User.TS" reaches tier 1
// for "User" but fails here.
bool MatchesCase(std::string_view name, std::string_view query) {
  if (query.empty()) return false;
  return name == query || HasShortName(name, query) || IsQualifiedSuffix(name, query);
}

// Yields 0, 1, 1.5, 2 or 2.5 and leaves out the bonuses for kind, repository and file, so
// PickConfidence can compare the fit of the names alone.
double Directness(std::string_view name, std::string_view query) {
  int tier = MatchTier(name, facts::ToLower(query));
  double d = tier;
  if (tier >= 1 && MatchesCase(name, query)) d += 0.5;
  return d;
}

double ScoreCandidate(const facts::Fact& fact, const ScopedQuery& q) {
  return ScoreCandidate(fact, q, facts::ToLower(q.text));
}

// The bonuses cannot lift a fact over a better tier: tier 1 reaches at most 1 + 0.3 + 0.15 + 0.1 +
// 0.15 + 0.1 = 1.8, and tier 2 starts at 2 - 0.15 = 1.85. Keep that gap when changing a weight.
// lower_text must be q.text in lower case.
double ScoreCandidate(const facts::Fact& fact, const ScopedQuery& q, std::string_view lower_text) {
  int tier = MatchTier(fact.name, lower_text);
  double score = tier;
  if (tier >= 1 && MatchesCase(fact.name, q.text)) score += 0.3;
  score += SymbolKindBonus(fact.PropString("symbol_kind"));
  if (fact.kind == "module") score += 0.1;
  if (!q.repo.empty() && EqualFold(fact.repo, q.repo)) score += 0.15;
  if (!q.file.empty() && fact.file.starts_with(q.file)) score += 0.1;
  return score;
}

// The chain of keys makes the order independent of the order of the input; two facts tie only when
// they agree on every key down to the line.
bool Before(const facts::Fact& a, double a_score, const facts::Fact& b, double b_score) {
  if (a_score != b_score) return a_score > b_score;
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  if (a.name != b.name) return a.name < b.name;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.file != b.file) return a.file < b.file;
  if (a.repo != b.repo) return a.repo < b.repo;
  return a.line < b.line;
}

bool Before(const Scored& a, const Scored& b) { return Before(a.fact, a.score, b.fact, b.score); }

void KeepBest(std::vector<Scored>& list, size_t limit) {
  // The best entry of each name is the first of its name in Before order, so
  // sorting by name first lets std::unique pick it without a set of names;
  // the survivors are then put in Before order and cut. Everything stays in
  // the list's storage.
  std::sort(list.begin(), list.end(), [](const Scored& a, const Scored& b) {
    if (a.fact.name != b.fact.name) return a.fact.name < b.fact.name;
    return Before(a, b);
  });
  auto last = std::unique(list.begin(), list.end(), [](const Scored& a, const Scored& b) {
    return a.fact.name == b.fact.name;
  });
  list.erase(last, list.end());
  auto before = [](const Scored& a, const Scored& b) { return Before(a, b); };
  // What lies beyond the limit is dropped, so just the part that stays needs sorting.
  if (list.size() > limit) {
    auto cut = list.begin() + static_cast<ptrdiff_t>(limit);
    std::partial_sort(list.begin(), cut, list.end(), before);
    list.erase(cut, list.end());
  } else {
    std::sort(list.begin(), list.end(), before);
  }
}

std::vector<ScoredCandidate> RankCandidates(const std::vector<facts::Fact>& facts,
                                            const ScopedQuery& q) {
  std::string lower_text = facts::ToLower(q.text);
  struct Entry {
    const facts::Fact* fact;
    double score;
  };
  // The entries point into facts, so sorting moves small records, and strings are taken over once
  // the order is settled.
  std::vector<Entry> entries;
  entries.reserve(facts.size());
  for (const facts::Fact& f : facts) entries.push_back({&f, ScoreCandidate(f, q, lower_text)});
  // Entries that tie on every key show the same name, kind, repository, file
  // and score, so the order among them cannot be seen and need not be stable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return Before(*a.fact, a.score, *b.fact, b.score);
  });
  std::vector<ScoredCandidate> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) {
    out.push_back({e.fact->name.str(), e.fact->kind.str(), e.fact->repo.str(), e.fact->file.str(),
                   e.score});
  }
  return out;
}

// Expects the list best first. A top score of 0 or less gives 0 even for a sole candidate, because
// that test comes first. Two names tied at 1.3 give 0.5.
double PickConfidence(const std::vector<ScoredCandidate>& ranked, std::string_view query) {
  if (ranked.empty() || ranked[0].score <= 0) return 0;
  if (ranked.size() == 1) return 1;
  if (Directness(ranked[0].name, query) > Directness(ranked[1].name, query)) return 0.9;
  double first = ranked[0].score;
  // A negative runner-up counts as 0; otherwise the sum would fall below first and the share would
  // exceed 1.
  double sum = first + std::max(ranked[1].score, 0.0);
  return sum > 0 ? first / sum : 0;
}

}  // namespace tarvo::resolve
