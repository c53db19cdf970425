// English inflections as a Rails application applies them by default: its
// table names, association classes and resource routes come from them, so a
// model, its dump table and its associations meet only when ours agree.
//
// Each table is tried in order and the first rule that matches decides; a
// rule that leaves the word as it is still decides (so "people" is not
// pluralized further by the rules after it). Rules match at the word's end
// unless anchored otherwise, compare ASCII letters without regard to case,
// and only cut and append at the end, so the kept letters keep their case.
#include <array>
#include <string>
#include <string_view>

#include "internal/railsnames/railsnames.h"

namespace tarvo::railsnames {
namespace {

enum class Anchor : unsigned char {
  kEnd,    // the pattern ends the word
  kWhole,  // the pattern is the whole word
  kStart,  // the pattern begins the word
};

// A condition on the byte before the pattern; kAny needs no byte at all.
enum class Before : unsigned char {
  kAny,
  kNotVowel,  // some byte other than a, e, i, o, u, y
  kNotF,      // some byte other than f
};

struct Rule {
  std::string_view pattern;
  Anchor anchor;
  Before before;
  unsigned char drop;    // bytes cut from the end of the matched span
  std::string_view add;  // appended in their place
};

constexpr char inflLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool inflEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (inflLower(a[i]) != inflLower(b[i])) return false;
  }
  return true;
}

bool inflEndsWithFold(std::string_view word, std::string_view suffix) {
  return word.size() >= suffix.size() && inflEqualFold(word.substr(word.size() - suffix.size()), suffix);
}

bool inflIsWordByte(char c) {
  const char l = inflLower(c);
  return (l >= 'a' && l <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Words that have no plural of their own, matched at the end of the text
// after a non-word byte or the start, so "fish" and "admin/fish" stay but
// "swordfish" inflects.
constexpr std::array<std::string_view, 10> kUncountable = {
    "equipment", "information", "rice", "money", "species", "series", "fish", "sheep", "jeans", "police",
};

bool inflUncountable(std::string_view word) {
  for (std::string_view u : kUncountable) {
    if (!inflEndsWithFold(word, u)) continue;
    if (word.size() == u.size() || !inflIsWordByte(word[word.size() - u.size() - 1])) return true;
  }
  return false;
}

constexpr Anchor E = Anchor::kEnd;
constexpr Anchor W = Anchor::kWhole;
constexpr Anchor S = Anchor::kStart;
constexpr Before A = Before::kAny;

// Irregular words come first in both directions, each as its singular and
// its plural form, matched at the word's end; the first letter is kept so
// Person gives People and salesperson salespeople.
constexpr Rule kPluralRules[] = {
    {"zombies", E, A, 0, ""},
    {"zombie", E, A, 5, "ombies"},
    {"moves", E, A, 0, ""},
    {"move", E, A, 3, "oves"},
    {"sexes", E, A, 0, ""},
    {"sex", E, A, 2, "exes"},
    {"children", E, A, 0, ""},
    {"child", E, A, 4, "hildren"},
    {"men", E, A, 0, ""},
    {"man", E, A, 2, "en"},
    {"people", E, A, 0, ""},
    {"person", E, A, 5, "eople"},
    {"quiz", E, A, 0, "zes"},
    {"oxen", W, A, 0, ""},
    {"ox", W, A, 0, "en"},
    {"mice", W, A, 0, ""},
    {"lice", W, A, 0, ""},
    {"mouse", W, A, 4, "ice"},
    {"louse", W, A, 4, "ice"},
    {"matrix", E, A, 2, "ices"},
    {"matrex", E, A, 2, "ices"},
    {"vertix", E, A, 2, "ices"},
    {"vertex", E, A, 2, "ices"},
    {"indix", E, A, 2, "ices"},
    {"index", E, A, 2, "ices"},
    {"x", E, A, 0, "es"},
    {"ch", E, A, 0, "es"},
    {"ss", E, A, 0, "es"},
    {"sh", E, A, 0, "es"},
    {"quy", E, A, 1, "ies"},
    {"y", E, Before::kNotVowel, 1, "ies"},
    {"hive", E, A, 0, "s"},
    {"fe", E, Before::kNotF, 2, "ves"},
    {"lf", E, A, 1, "ves"},
    {"rf", E, A, 1, "ves"},
    {"sis", E, A, 3, "ses"},
    {"ta", E, A, 0, ""},
    {"ia", E, A, 0, ""},
    {"tum", E, A, 2, "a"},
    {"ium", E, A, 2, "a"},
    {"buffalo", E, A, 0, "es"},
    {"tomato", E, A, 0, "es"},
    {"bus", E, A, 0, "es"},
    {"alias", E, A, 0, "es"},
    {"status", E, A, 0, "es"},
    {"octopi", E, A, 0, ""},
    {"viri", E, A, 0, ""},
    {"octopus", E, A, 2, "i"},
    {"virus", E, A, 2, "i"},
    {"axis", W, A, 2, "es"},
    {"testis", W, A, 2, "es"},
    {"s", E, A, 0, ""},
    {"", E, A, 0, "s"},
};

constexpr Rule kSingularRules[] = {
    {"zombie", E, A, 0, ""},
    {"zombies", E, A, 6, "ombie"},
    {"move", E, A, 0, ""},
    {"moves", E, A, 4, "ove"},
    {"sex", E, A, 0, ""},
    {"sexes", E, A, 4, "ex"},
    {"child", E, A, 0, ""},
    {"children", E, A, 7, "hild"},
    {"man", E, A, 0, ""},
    {"men", E, A, 2, "an"},
    {"person", E, A, 0, ""},
    {"people", E, A, 5, "erson"},
    {"databases", E, A, 1, ""},
    {"quizzes", E, A, 3, ""},
    {"matrices", E, A, 4, "ix"},
    {"vertices", E, A, 4, "ex"},
    {"indices", E, A, 4, "ex"},
    {"oxen", S, A, 2, ""},
    {"aliases", E, A, 2, ""},
    {"statuses", E, A, 2, ""},
    {"alias", E, A, 0, ""},
    {"status", E, A, 0, ""},
    {"octopus", E, A, 0, ""},
    {"octopi", E, A, 1, "us"},
    {"virus", E, A, 0, ""},
    {"viri", E, A, 1, "us"},
    {"axis", W, A, 0, ""},
    {"axes", W, A, 2, "is"},
    {"crisis", E, A, 0, ""},
    {"crises", E, A, 2, "is"},
    {"testis", E, A, 0, ""},
    {"testes", E, A, 2, "is"},
    {"shoes", E, A, 1, ""},
    {"oes", E, A, 2, ""},
    {"buses", E, A, 2, ""},
    {"bus", E, A, 0, ""},
    {"mice", W, A, 3, "ouse"},
    {"lice", W, A, 3, "ouse"},
    {"xes", E, A, 2, ""},
    {"ches", E, A, 2, ""},
    {"sses", E, A, 2, ""},
    {"shes", E, A, 2, ""},
    {"movies", E, A, 1, ""},
    {"series", E, A, 0, ""},
    {"quies", E, A, 3, "y"},
    {"ies", E, Before::kNotVowel, 3, "y"},
    {"lves", E, A, 3, "f"},
    {"rves", E, A, 3, "f"},
    {"tives", E, A, 1, ""},
    {"hives", E, A, 1, ""},
    {"ves", E, Before::kNotF, 3, "fe"},
    {"analysis", E, A, 3, "sis"},
    {"analyses", E, A, 3, "sis"},
    {"basis", E, A, 3, "sis"},
    {"bases", E, A, 3, "sis"},
    {"diagnosis", E, A, 3, "sis"},
    {"diagnoses", E, A, 3, "sis"},
    {"parenthesis", E, A, 3, "sis"},
    {"parentheses", E, A, 3, "sis"},
    {"prognosis", E, A, 3, "sis"},
    {"prognoses", E, A, 3, "sis"},
    {"synopsis", E, A, 3, "sis"},
    {"synopses", E, A, 3, "sis"},
    {"thesis", E, A, 3, "sis"},
    {"theses", E, A, 3, "sis"},
    {"ta", E, A, 1, "um"},
    {"ia", E, A, 1, "um"},
    {"news", E, A, 0, ""},
    {"ss", E, A, 0, ""},
    {"s", E, A, 1, ""},
};

bool inflBeforeHolds(Before before, std::string_view word, size_t spanStart) {
  if (before == Before::kAny) return true;
  if (spanStart == 0) return false;
  const char c = inflLower(word[spanStart - 1]);
  if (before == Before::kNotF) return c != 'f';
  return c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u' && c != 'y';
}

// The span [start, end) of word that the rule matches, when it does.
bool inflMatch(const Rule& rule, std::string_view word, size_t& start, size_t& end) {
  const size_t n = rule.pattern.size();
  switch (rule.anchor) {
    case Anchor::kWhole:
      if (!inflEqualFold(word, rule.pattern)) return false;
      start = 0;
      end = n;
      break;
    case Anchor::kStart:
      if (word.size() < n || !inflEqualFold(word.substr(0, n), rule.pattern)) return false;
      start = 0;
      end = n;
      break;
    case Anchor::kEnd:
      if (!inflEndsWithFold(word, rule.pattern)) return false;
      start = word.size() - n;
      end = word.size();
      break;
  }
  return inflBeforeHolds(rule.before, word, start);
}

template <size_t N>
std::string inflApply(const Rule (&rules)[N], std::string_view word) {
  std::string out(word);
  if (word.empty() || inflUncountable(word)) return out;
  for (const Rule& rule : rules) {
    size_t start = 0;
    size_t end = 0;
    if (!inflMatch(rule, word, start, end)) continue;
    out.replace(end - rule.drop, rule.drop, rule.add);
    return out;
  }
  return out;
}

}  // namespace

std::string pluralize(std::string_view word) { return inflApply(kPluralRules, word); }

std::string singularize(std::string_view word) { return inflApply(kSingularRules, word); }

bool isPluralOf(std::string_view plural, std::string_view singular) {
  struct Irregular {
    std::string_view singular, plural;
  };
  static constexpr Irregular kIrregular[] = {
      {"analysis", "analyses"}, {"child", "children"}, {"criterion", "criteria"}, {"datum", "data"},
      {"index", "indices"},     {"man", "men"},        {"medium", "media"},       {"mouse", "mice"},
      {"person", "people"},     {"woman", "women"},
  };
  if (plural == singular) return true;
  const auto is = [&](std::string_view stem, std::string_view tail) {
    return plural.size() == stem.size() + tail.size() && plural.starts_with(stem) && plural.ends_with(tail);
  };
  if (is(singular, "s") || is(singular, "es")) return true;
  for (const Irregular& irr : kIrregular) {
    if (irr.singular == singular && irr.plural == plural) return true;
  }
  if (singular.ends_with('y') && is(singular.substr(0, singular.size() - 1), "ies")) return true;
  if (singular.ends_with("fe") && is(singular.substr(0, singular.size() - 2), "ves")) return true;
  if (singular.ends_with('f') && is(singular.substr(0, singular.size() - 1), "ves")) return true;
  return false;
}

}  // namespace tarvo::railsnames
