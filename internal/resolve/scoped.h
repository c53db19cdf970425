// The vocabulary and arithmetic of name resolution: the scoped query syntax
// ("repo:api kind:method/Save file:src//Handler"), the short forms of a name,
// how well a fact's name matches what was typed, the score and total order of
// candidates, pruning to the best distinct names, and the confidence of a
// pick. Everything here is a pure function; any number of threads may call
// it at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"

namespace tarvo::resolve {

// A query split into its scope tokens and the words left over.
struct ScopedQuery {
  std::string repo;                // "repo:" label, case kept
  std::vector<std::string> kinds;  // "kind:" fact kinds, in the order given
  std::string symbol_kind;         // "kind:" value that names a symbol kind
  std::string file;                // "file:" path prefix, no leading "/"
  std::string text;                // the other words, joined by one blank

  bool Scoped() const {
    return !repo.empty() || !kinds.empty() || !symbol_kind.empty() || !file.empty();
  }
};

// A candidate fact and its score, as shown to agents.
struct ScoredCandidate {
  std::string name;
  std::string kind;
  std::string repo;  // omitted from JSON when empty
  std::string file;  // omitted from JSON when empty
  double score = 0;
  friend bool operator==(const ScoredCandidate&, const ScoredCandidate&) = default;
};

void WriteJSON(base::JsonWriter& w, const ScoredCandidate& c);

// A fact being ranked.
struct Scored {
  facts::Fact fact;
  double score = 0;
};

// The "kind:" values that stand for facts of kind "symbol" with that
// symbol_kind property.
bool IsSymbolKind(std::string_view kind);
// File extensions (without the dot) whose files also answer to their stem.
bool IsSourceExtension(std::string_view ext);

struct ScopeToken {
  std::string key;  // "file", "kind" or "repo", lower-cased
  std::string_view value;
};
// The word as a scope token: a key of file, kind or repo (any case), a ":",
// and a value of at least one character. Anything else is an ordinary word.
std::optional<ScopeToken> SplitScopeToken(std::string_view word);

ScopedQuery ParseScopedQuery(std::string_view query);

// The text before the first sep and the text after it; (s, "") without sep.
std::pair<std::string_view, std::string_view> SplitOnce(std::string_view s, std::string_view sep);

// The short forms a name also answers to: the text after the last ".", the
// base after the last "/", and the base without a source extension.
std::vector<std::string> ShortNames(std::string_view name);
bool HasShortName(std::string_view name, std::string_view query);
// query is a proper suffix of name that starts right after a "." or "/".
bool IsQualifiedSuffix(std::string_view name, std::string_view query);
// The text after the last "." (the whole name when it has none).
std::string_view LastSegment(std::string_view name);

// 2 when the lower-cased name equals lower_query, 1 when lower_query is one
// of its short names or a qualified suffix of it, 0 otherwise (and for an
// empty query).
int MatchTier(std::string_view name, std::string_view lower_query);
// The name equals the query, or the query is one of its short names or a
// qualified suffix of it, byte for byte.
bool MatchesCase(std::string_view name, std::string_view query);
// MatchTier against the lower-cased query, plus 0.5 for a case match.
double Directness(std::string_view name, std::string_view query);

// From -0.15 to 2.8: the match of the name against the query's text, the
// symbol kind, modules, and the repository and file scopes.
double ScoreCandidate(const facts::Fact& fact, const ScopedQuery& q);
// The same with the query's text already lower-cased, for loops over many
// facts.
double ScoreCandidate(const facts::Fact& fact, const ScopedQuery& q, std::string_view lower_text);

// The total order of candidates: higher score, then shorter name, then name,
// kind, file and repository bytewise, then line.
bool Before(const Scored& a, const Scored& b);
bool Before(const facts::Fact& a, double a_score, const facts::Fact& b, double b_score);

// Sorts the list and keeps the first entry of each name, at most limit of
// them, in the list's own storage.
void KeepBest(std::vector<Scored>& list, size_t limit);

// Every fact scored against the query, best first, same names included.
std::vector<ScoredCandidate> RankCandidates(const std::vector<facts::Fact>& facts,
                                            const ScopedQuery& q);

// From 0 to 1: how clearly the first ranked candidate is the one meant.
double PickConfidence(const std::vector<ScoredCandidate>& ranked, std::string_view query);

}  // namespace tarvo::resolve
