/*
 * Selects facts for rules and dates the insights they yield. governedFiles picks intent pages by
 * glob and by an optional status or supersedes condition, then gathers the files their anchors
 * depend on; governedMember later tests a fact's file against that key set. Both sides must agree
 * on how a repository label may prefix a path, so anchorKeys and governedMember have to change
 * together. The glob matcher works on decoded runes and validates a pattern before it walks it.
 */
#include "internal/explainers/constraints/graphlaw_support.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/intent/graphlaws.h"

namespace tarvo::explainers::constraints {

// Edits the insights in place and returns the same list. Each call appends again, so a list must
// be stamped once only.
std::vector<Insight>& stampSince(std::vector<Insight>& insights, const rule& r) {
  for (Insight& in : insights) {
    in.description += fmt::format(
        " The rule holds since {}; check grades a breach introduced after that date and reports one present before "
        "it.",
        r.since);
    facts::Evidence e;
    e.fact = "since: " + r.since;
    e.detail = "rule " + r.id + " dated";
    if (!in.evidence) in.evidence.emplace();
    in.evidence->push_back(std::move(e));
  }
  return insights;
}

// Methods compare in upper case, and "ANY" among the wanted ones takes every route. An empty
// method list selects no route, hence no handlers.
NameSet routeHandlers(const factIndex& facts, const std::vector<std::string>& methods) {
  std::set<std::string, std::less<>> wanted;
  for (const std::string& m : methods) wanted.insert(base::ascii_upper(m));
  const bool any = wanted.contains(std::string_view("ANY"));
  NameSet handlers;
  for (const Fact* route : facts.ofKind("route")) {
    if (!any && !wanted.contains(base::ascii_upper(route->PropString("method").view()))) continue;
    for (const facts::Relation& rel : route->Rels()) {
      if (rel.kind.view() == "handled_by") handlers.insert(rel.target);
    }
  }
  return handlers;
}

// With one repository, "shop/src/a.ts" is also stored as "src/a.ts", so facts filed without the
// label still match. With several, the short form could match a file of another repository. A
// target with no slash, or with a leading one, is stored only as it stands.
void anchorKeys(anchorKeySet& keys, std::string_view target, bool one_repo) {
  keys.emplace(target);
  if (!one_repo) return;
  const size_t slash = target.find('/');
  if (slash != std::string_view::npos && slash > 0) keys.emplace(target.substr(slash + 1));
}

anchorKeySet governedFiles(const factIndex& facts, std::string_view governed_by) {
  const auto [pattern, rest] = intent::SplitGovernedBy(governed_by);
  const bool one_repo = facts.repoLabels().size() == 1;
  std::map<std::string, std::string, std::less<>> status_of;  // page -> status
  std::map<std::string, std::vector<std::string>, std::less<>> supersedes;
  // Pages and relations are collected in full before any page is selected, so the order of the
  // intent facts does not matter. If two facts describe one page, the later status wins.
  const FactRefs& intents = facts.ofKind("intent");
  for (const Fact* f : intents) {
    const std::string_view kind = f->PropString("intent_kind").view();
    if (kind == "page") {
      status_of[std::string(f->PropString("source").view())] = std::string(f->PropString("status").view());
    } else if (kind == "relation" && f->PropString("rel").view() == "supersedes") {
      supersedes[std::string(f->PropString("source").view())].emplace_back(f->PropString("to").view());
    }
  }
  std::set<std::string, std::less<>> selected;
  // A page must match the glob and then the condition, if there is one: "status:accepted" keeps
  // pages whose status is exactly "accepted", while "supersedes:x" keeps pages that themselves
  // supersede x. A remainder with neither prefix filters nothing.
  for (const auto& [page, status] : status_of) {
    if (!matchPageGlob(page, pattern)) continue;
    if (rest.starts_with("status:")) {
      if (status != std::string_view(rest).substr(7)) continue;
    } else if (rest.starts_with("supersedes:")) {
      const std::string_view wanted = std::string_view(rest).substr(11);
      auto it = supersedes.find(page);
      bool found = false;
      if (it != supersedes.end()) {
        for (const std::string& to : it->second) found = found || to == wanted;
      }
      if (!found) continue;
    }
    selected.insert(page);
  }
  anchorKeySet keys;
  if (selected.empty()) return keys;
  for (const Fact* f : intents) {
    if (f->PropString("intent_kind").view() != "anchor") continue;
    if (!selected.contains(f->PropString("source").view())) continue;
    for (const facts::Relation& rel : f->Rels()) {
      if (rel.kind.view() == "depends_on") anchorKeys(keys, rel.target.view(), one_repo);
    }
  }
  return keys;
}

// Tries the file as filed, then with the label put in front, then with it removed. A fact without
// a file is never governed.
bool governedMember(const anchorKeySet& keys, const Fact& fact) {
  const std::string_view file = fact.file.view();
  if (file.empty()) return false;
  if (keys.contains(file)) return true;
  const std::string_view repo = fact.repo.view();
  if (repo.empty()) return false;
  if (keys.contains(fmt::format("{}/{}", repo, file))) return true;
  const size_t slash = file.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  // The slash test keeps label "shop" from claiming "shopping/a.ts"; the size test before it keeps
  // the index in range.
  return keys.contains(file.substr(slash + 1)) && file.size() > repo.size() && file.starts_with(repo) &&
         file[repo.size()] == '/';
}

namespace {

std::u32string graphlawRunes(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const base::DecodedRune d = base::decode_rune(s);
    out.push_back(d.rune);
    // A zero width still drops one byte, so the loop always ends.
    s.remove_prefix(d.width == 0 ? 1 : d.width);
  }
  return out;
}

// One class item or literal of a glob: reads an escaped or plain rune at p,
// advancing it; false when the pattern ends or the rune may not stand here.
bool graphlawClassRune(const std::u32string& pat, size_t& p, char32_t& out) {
  if (p >= pat.size() || pat[p] == U'-' || pat[p] == U']') return false;
  if (pat[p] == U'\\') {
    ++p;
    if (p >= pat.size()) return false;
  }
  out = pat[p++];
  return true;
}

// Matches the class starting after "[" at p against r; p ends after "]".
// nullopt when the class is malformed.
std::optional<bool> graphlawMatchClass(const std::u32string& pat, size_t& p, char32_t r) {
  bool negated = false;
  if (p < pat.size() && pat[p] == U'^') {
    negated = true;
    ++p;
  }
  bool matched = false;
  int items = 0;
  while (true) {
    // A "]" before any item does not close the class; it falls through to graphlawClassRune, which
    // refuses it, so "[]" is malformed.
    if (p < pat.size() && pat[p] == U']' && items > 0) {
      ++p;
      break;
    }
    char32_t lo = 0;
    if (!graphlawClassRune(pat, p, lo)) return std::nullopt;
    char32_t hi = lo;
    if (p < pat.size() && pat[p] == U'-') {
      ++p;
      if (!graphlawClassRune(pat, p, hi)) return std::nullopt;
    }
    // No early exit on a match: the rest must still be parsed to leave p after "]". For "[^a-c]",
    // rune b falls in the range and the negation turns it into a mismatch.
    if (lo <= r && r <= hi) matched = true;
    ++items;
  }
  return matched != negated;
}

// Whether the glob is well formed: every escape has a rune after it and
// every class closes with at least one item.
bool graphlawValidGlob(const std::u32string& pat) {
  for (size_t p = 0; p < pat.size();) {
    if (pat[p] == U'\\') {
      if (p + 1 >= pat.size()) return false;
      p += 2;
    } else if (pat[p] == U'[') {
      ++p;
      // Tests whether the class parsed, not whether it matched; the rune 0 is only a placeholder.
      if (!graphlawMatchClass(pat, p, 0)) return false;
    } else {
      ++p;
    }
  }
  return true;
}

// One element of the glob at p against rune r; advances p past it.
bool graphlawMatchOne(const std::u32string& pat, size_t& p, char32_t r) {
  // Relies on graphlawValidGlob having passed, or the escape case could read past the end. "*" is
  // handled by the caller.
  switch (pat[p]) {
    case U'?':
      ++p;
      return r != U'/';
    case U'[': {
      ++p;
      return graphlawMatchClass(pat, p, r).value_or(false);
    }
    case U'\\':
      p += 2;
      return pat[p - 1] == r;
    default:
      return pat[p++] == r;
  }
}

// "*" takes any run of runes other than "/"; the last star is the one
// backtracked, which suffices because no star can cross a "/".
bool graphlawGlob(const std::u32string& pat, const std::u32string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star_p = std::u32string::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == U'*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    size_t next = p;
    if (p < pat.size() && graphlawMatchOne(pat, next, name[n])) {
      p = next;
      ++n;
      continue;
    }
    // Retrying makes the last star swallow name[star_n], so that rune must not be "/". For "a*c"
    // on "abcc", the star first takes nothing, then "b", then "bc", after which the final "c"
    // matches.
    if (star_p == std::u32string::npos || name[star_n] == U'/') return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  return p == pat.size();
}

}  // namespace

bool matchPageGlob(std::string_view page, std::string_view pattern) {
  if (page == pattern) return true;
  const std::u32string pat = graphlawRunes(pattern);
  if (graphlawValidGlob(pat) && graphlawGlob(pat, graphlawRunes(page))) return true;
  return pattern.size() > 2 && pattern.ends_with("/**") && page.starts_with(pattern.substr(0, pattern.size() - 2));
}

}  // namespace tarvo::explainers::constraints
