/*
 * Checks the kind names a tool call passes, first against a short built-in list and then against
 * the facts in the store. CheckVocabulary settles the values in order and scans the store through
 * VocabularyOf at most once per call, when the first word outside the built-in list turns up. The
 * caller's values are replaced in one go at the end, so a failed check leaves them as they came.
 */
#include "internal/server/vocabulary.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <set>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/facts/store.h"

namespace tarvo::server {

namespace {

// What nearly every call names, answered without reading the store.
constexpr std::array<std::string_view, 6> kCommonFactKinds = {"dependency", "module", "route",
                                                              "service",    "storage", "symbol"};
constexpr std::array<std::string_view, 5> kCommonRelationKinds = {"calls", "declares", "depends_on", "implements",
                                                                  "imports"};

// Compares exactly, so the value must already be trimmed and lower-cased, as CheckVocabulary does.
bool vocabularyCommon(std::string_view value, Vocabulary vocabulary) {
  const auto has = [value](const auto& list) { return std::find(list.begin(), list.end(), value) != list.end(); };
  return vocabulary == Vocabulary::FactKinds ? has(kCommonFactKinds) : has(kCommonRelationKinds);
}

}  // namespace

std::vector<std::string> VocabularyOf(const facts::Store& store, Vocabulary vocabulary) {
  std::set<std::string, std::less<>> words;
  const facts::FactList facts = store.FactsRef();
  for (const facts::Fact& f : facts) {
    if (vocabulary == Vocabulary::FactKinds) {
      // The transparent comparator lets the set be searched by view, so a string is built only for
      // a kind not yet held.
      if (!words.contains(f.kind.view())) words.emplace(f.kind.view());
      continue;
    }
    for (const auto& rel : f.Rels()) {
      if (!words.contains(rel.kind.view())) words.emplace(rel.kind.view());
    }
  }
  return {words.begin(), words.end()};
}

std::string CheckVocabulary(std::string_view key, std::vector<std::string>& values, bool list,
                            const facts::Store& store, Vocabulary vocabulary) {
  std::vector<std::string> known;
  bool read = false;
  std::vector<std::string> kept;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string value = base::ascii_lower(base::trim_space(values[i]));
    if (value.empty()) continue;
    if (vocabularyCommon(value, vocabulary)) {
      kept.push_back(value);
      continue;
    }
    if (!read) {
      known = VocabularyOf(store, vocabulary);
      read = true;
    }
    // Known words are in byte order, so of two that differ only in case the upper-case one wins:
    // `widget` becomes `Widget` if the store holds both.
    const auto it = std::find_if(known.begin(), known.end(),
                                 [&](const std::string& word) { return base::ascii_lower(word) == value; });
    if (it != known.end()) {
      kept.push_back(*it);
      continue;
    }
    // The built-in kinds are accepted even when the store has none of them, so the error offers
    // them too; the set merges duplicates.
    std::set<std::string> allowed(known.begin(), known.end());
    if (vocabulary == Vocabulary::FactKinds) {
      allowed.insert(kCommonFactKinds.begin(), kCommonFactKinds.end());
    } else {
      allowed.insert(kCommonRelationKinds.begin(), kCommonRelationKinds.end());
    }
    std::vector<std::string> quoted;
    for (const std::string& word : allowed) quoted.push_back(base::quote(word));
    // The index counts from zero and includes skipped blanks: for {"", "foo"} an unknown foo is
    // item 1.
    return fmt::format("invalid arguments: argument {}: {}expected one of {}, got {}", base::quote(key),
                       list ? fmt::format("item {}: ", i) : std::string(), fmt::join(quoted, ", "),
                       base::quote(values[i]));
  }
  values = std::move(kept);
  return {};
}

}  // namespace tarvo::server
