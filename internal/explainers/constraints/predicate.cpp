/*
 * Evaluates where pairs against fact props and builds the prop census and both ancestry indexes.
 * Prop values are read in two ways: as text tokens through one shared walker, and as a double
 * through propNumber, which hands texts to a strict grammar check before strtod. matchesWherePair
 * picks between the two by the form of the wanted value. The ancestry builders sort each child
 * list, so results do not depend on the order in which facts arrive.
 */
#include "internal/explainers/constraints/predicate.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_set>

#include "internal/base/format.h"
#include "internal/base/utf8.h"

namespace tarvo::explainers::constraints {

namespace {

// Calls fn on every token of a prop value until fn returns true (found);
// returns whether it did. Lists are walked with an explicit stack, so a
// deeply nested value cannot overflow the call stack.
template <class Fn>
bool predicateAnyToken(const base::Value& root, Fn&& fn) {
  // Holds pointers into root, which must stay unchanged until the walk ends. A token passed to fn
  // may view the local buffer or a temporary string, so fn has to copy whatever it keeps.
  std::vector<const base::Value*> stack{&root};
  char buf[64];
  while (!stack.empty()) {
    const base::Value* v = stack.back();
    stack.pop_back();
    switch (v->type()) {
      case base::Value::Type::Bool:
        if (fn(std::string_view(*v->as_bool() ? "true" : "false"))) return true;
        break;
      case base::Value::Type::Int: {
        // The longest int64 text has 20 characters, so 64 bytes always suffice and the error code
        // needs no check.
        auto r = std::to_chars(buf, buf + sizeof buf, *v->as_int());
        if (fn(std::string_view(buf, r.ptr - buf))) return true;
        break;
      }
      case base::Value::Type::Float:
        if (fn(std::string_view(base::format_float_plain(*v->as_float())))) return true;
        break;
      case base::Value::Type::String:
        // A text is split into words but a list element stays whole: "core infra" gives two tokens
        // as a text and one as an element of a string list.
        for (std::string_view word : base::split_space_fields(v->as_string()->view())) {
          if (fn(word)) return true;
        }
        break;
      case base::Value::Type::StringList:
        for (const base::Str& s : *v->as_string_list()) {
          if (fn(s.view())) return true;
        }
        break;
      case base::Value::Type::List: {
        const base::ValueList& list = *v->as_list();
        // Pushed last to first so that they pop first to last. A nested list is expanded in place,
        // before its later siblings.
        for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
        break;
      }
      default:
        break;
    }
  }
  return false;
}

// Takes unsigned text, as the caller has already dropped the sign. Digits on either side of the
// point are enough, so ".5" and "5." pass while "." and "e5" stop at the digit check.
bool predicateValidDecimal(std::string_view s) {
  size_t i = 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

bool predicateHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 0x mantissa with a mandatory binary exponent, as hexadecimal floats are
// written: 0x1p-2, 0x1.8P3.
bool predicateValidHex(std::string_view s) {
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  size_t i = 2;
  size_t digits = 0;
  while (i < s.size() && predicateHexDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && predicateHexDigit(s[i])) ++i, ++digits;
  }
  // "0x1A" is refused here because the text ends before any p, although strtod would accept it.
  if (digits == 0 || i >= s.size() || (s[i] != 'p' && s[i] != 'P')) return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t exp = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
  return exp > 0 && i == s.size();
}

// Folds only ASCII letters, and only in a; b must already be lower case.
bool predicateEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

// The grammar is checked before strtod because strtod accepts more than is wanted here, such as
// "nan(1)" or hexadecimal without an exponent.
std::optional<double> parseNumberText(std::string_view text) {
  std::string_view s = base::trim_space(text);
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  bool negative = false;
  const bool signed_ = body[0] == '+' || body[0] == '-';
  if (signed_) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (predicateEqualFold(body, "inf") || predicateEqualFold(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // A signed nan falls through to the two grammar checks, which both refuse it.
  if (!signed_ && predicateEqualFold(body, "nan")) return std::nan("");
  if (!predicateValidDecimal(body) && !predicateValidHex(body)) return std::nullopt;
  // strtod needs a terminating NUL, which a view does not promise. The copy is taken from s, sign
  // included, so strtod applies the sign itself.
  const std::string copy(s);
  // strtod sets errno on a range error but never clears it, so a stale ERANGE could otherwise turn
  // a valid infinity-free parse into a false overflow reading.
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(copy.c_str(), &end);
  // strtod follows the locale's decimal point. Where that is a comma, "2.5" stops after the 2 and
  // is refused here instead of being read as 2.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Overflow is out of range; underflow rounds toward zero and still counts.
  if (errno == ERANGE && std::isinf(d)) return std::nullopt;
  return d;
}

std::optional<double> propNumber(std::string_view prop, const Fact& fact) {
  const base::Value* v = fact.Prop(prop);
  if (v == nullptr) return std::nullopt;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const int64_t* i = v->as_int()) return static_cast<double>(*i);
  if (const double* d = v->as_float()) return *d;
  if (const base::Str* s = v->as_string()) return parseNumberText(s->view());
  return std::nullopt;
}

std::vector<std::string> propTokens(std::string_view prop, const Fact& fact) {
  std::vector<std::string> out;
  const base::Value* v = fact.Prop(prop);
  if (v == nullptr) return out;
  predicateAnyToken(*v, [&](std::string_view token) {
    out.emplace_back(token);
    // Returning false keeps the walk going, so every token is collected and not just the first.
    return false;
  });
  return out;
}

bool matchesWherePair(std::string_view prop, std::string_view value, bool unsatisfiable, const Fact& fact) {
  if (unsatisfiable || prop.empty()) return false;
  const base::Value* v = fact.Prop(prop);
  if (value == "<any>") {
    // Presence means at least one token, so an empty list or a blank text does not count even
    // though the key exists.
    return v != nullptr && predicateAnyToken(*v, [](std::string_view) { return true; });
  }
  const intent::Threshold threshold = intent::ParseThreshold(value);
  // Once the value reads as a threshold, tokens are no longer tried: ">=100" over the text "many"
  // finds no number and fails.
  if (threshold.ok) {
    const std::optional<double> n = propNumber(prop, fact);
    return n && intent::SatisfiesThreshold(threshold.comparator, threshold.number, *n);
  }
  if (v == nullptr) return false;
  return predicateAnyToken(*v, [&](std::string_view token) { return token == value; });
}

bool matchesWhere(const Fact& fact, const std::vector<intent::WherePair>& pairs) {
  for (const auto& p : pairs) {
    if (!matchesWherePair(p.prop, p.value, p.unsatisfiable, fact)) return false;
  }
  return true;
}

propCensus measureProps(const factIndex& facts, std::string_view label) {
  // Keys are gathered as views into the facts, which must stay in place during the walk; strings
  // are made only once per distinct key, at the end.
  std::unordered_set<std::string_view> present;
  std::unordered_set<std::string_view> numeric;
  propCensus census;
  for (const Fact& f : facts.all()) {
    if (f.kind.view() == "intent") continue;
    if (!label.empty() && f.repo.view() != label) continue;
    ++census.facts;
    // A fact without props has already been counted, so the total can exceed the number of facts
    // that contribute keys.
    if (f.props.get() == nullptr) continue;
    for (const auto& [key, value] : *f.props) {
      present.insert(key.view());
      // One numeric reading settles a key, which saves parsing its value again on later facts.
      if (numeric.contains(key.view())) continue;
      if (propNumber(key.view(), f)) numeric.insert(key.view());
    }
  }
  census.present.insert(present.begin(), present.end());
  census.numeric.insert(numeric.begin(), numeric.end());
  return census;
}

std::vector<std::string> ancestry::outsideChildren(const NameSet& members) const {
  std::vector<std::string> out;
  for (const base::Str& member : members) {
    auto it = childrenOf.find(member.view());
    if (it == childrenOf.end()) continue;
    for (const std::string& child : it->second) {
      if (!members.contains(std::string_view(child))) out.push_back(child);
    }
  }
  // Makes the result independent of the iteration order of members. With Animal -> Cat, Dog and
  // Dog -> Puppy, the members Animal and Dog give Cat and Puppy.
  std::sort(out.begin(), out.end());
  return out;
}

ancestry newAncestry(const factIndex& facts) {
  ancestry index;
  for (const Fact* f : facts.ofKind("symbol")) {
    const base::Str& super = f->PropString("superclass");
    if (super.empty()) continue;
    for (const facts::Relation& rel : f->Rels()) {
      if (rel.kind.view() == "implements" && rel.target.view() == super.view()) {
        index.childrenOf[std::string(super.view())].emplace_back(f->name.view());
        // One entry per fact, even when the same implements relation is repeated.
        break;
      }
    }
  }
  for (auto& [parent, children] : index.childrenOf) std::sort(children.begin(), children.end());
  return index;
}

// Each name is queued only on its first insertion into seen, so a cycle ends. The start is not
// inserted up front, which is why it appears in the result only when reached again. The queue's
// views point into childrenOf, not into temporaries, so the map must not change meanwhile.
NameSet resolvedAncestry::descendantsOf(std::string_view name) const {
  NameSet seen;
  std::deque<std::string_view> queue{name};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    auto it = childrenOf.find(current);
    if (it == childrenOf.end()) continue;
    for (const std::string& child : it->second) {
      if (seen.insert(base::Str(child)).second) queue.push_back(child);
    }
  }
  return seen;
}

resolvedAncestry newResolvedAncestry(const factIndex& facts) {
  resolvedAncestry index;
  for (const Fact* f : facts.ofKind("dependency")) {
    if (f->PropString("resolution_level").view() != "resolved") continue;
    const std::string_view name = f->name.view();
    for (const facts::Relation& rel : f->Rels()) {
      if (rel.kind.view() != "implements") continue;
      const std::string suffix = " -> " + std::string(rel.target.view());
      // The relation's target must also close the fact's name: "a: E -> M" with target N is passed
      // over.
      if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
      std::string_view includer = name.substr(0, name.size() - suffix.size());
      // Cuts at the last ": " including the space, so "app/models: Invoice" yields "Invoice" while
      // a name like "Admin::User" stays whole. Without a prefix the text is kept as it is.
      if (auto cut = includer.rfind(": "); cut != std::string_view::npos) includer = includer.substr(cut + 2);
      index.childrenOf[std::string(rel.target.view())].emplace_back(includer);
    }
  }
  for (auto& [parent, children] : index.childrenOf) std::sort(children.begin(), children.end());
  return index;
}

}  // namespace tarvo::explainers::constraints
