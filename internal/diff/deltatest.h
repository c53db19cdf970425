// Builders of facts, findings and snapshots for the delta's tests.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/diff/diff.h"
#include "internal/facts/snapshot.h"

namespace tarvo::diff::deltatest {

// Kind, repo, file and name enter the fact key and the line does not, so two facts that differ
// only in line are duplicates of one key.
inline Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                     std::string_view repo = "", int32_t line = 0) {
  Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  f.line = line;
  return f;
}

// Takes the fact by value and returns the copy, so a test can derive several variants from one
// base fact without altering it, and calls can be nested.
inline Fact WithProps(Fact f, std::initializer_list<std::pair<std::string_view, base::Value>> props) {
  for (const auto& [key, value] : props) f.SetProp(key, value);
  return f;
}

inline Fact WithRelation(Fact f, std::string_view kind, std::string_view target) {
  f.AddRelation(kind, target);
  return f;
}

inline facts::Evidence MakeEvidence(std::string_view fact, std::string_view symbol = "", std::string_view file = "") {
  facts::Evidence e;
  e.fact = fact;
  e.symbol = symbol;
  e.file = file;
  return e;
}

// Every finding gets confidence 1, so a pair never differs by it unless a test sets it. Without
// the last argument the evidence is absent, which counts as having a structural cause.
inline Insight MakeFinding(std::string_view source, std::string_view title,
                           std::optional<std::vector<facts::Evidence>> evidence = std::nullopt) {
  Insight in;
  in.source = source;
  in.title = title;
  in.confidence = 1;
  in.evidence = std::move(evidence);
  return in;
}

// A component or rule declaration as the intent compiler writes it.
inline Fact ComponentDecl(std::string_view name, std::string_view match, std::string_view repo = "") {
  Fact f = MakeFact("intent", "component: " + std::string(name), "tarvo-intent.yaml", repo);
  return WithProps(std::move(f), {{"intent_kind", base::Value("component")},
                                  {"component", base::Value(name)},
                                  {"match", base::Value(match)},
                                  {"source", base::Value("tarvo-intent.yaml")}});
}

inline Fact RuleDecl(std::string_view id, std::initializer_list<std::pair<std::string_view, base::Value>> props,
                     std::string_view repo = "") {
  Fact f = MakeFact("intent", "rule: " + std::string(id), "tarvo-intent.yaml", repo);
  // The props common to the rules built here go in first and the caller's after them, in two calls
  // because initializer lists cannot be joined.
  f = WithProps(
      std::move(f),
      {{"intent_kind", base::Value("rule")}, {"rule", base::Value(id)}, {"source", base::Value("tarvo-intent.yaml")}});
  return WithProps(std::move(f), props);
}

// Sets only the facts and findings; the rest stays at its defaults, equal on both sides of a pair.
inline facts::Snapshot MakeSnapshot(std::vector<Fact> list, std::vector<Insight> insights = {}) {
  facts::Snapshot s;
  s.facts = facts::FactList(std::move(list));
  s.insights = std::move(insights);
  return s;
}

// Returns the full text, so a test can check key order and which empty keys are left out.
inline std::string DiffJSON(const SnapshotDiff& d) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, d);
  return out;
}

// Keeps order and repeats, so tests can check both.
inline std::vector<std::string> Titles(const std::vector<Insight>& list) {
  std::vector<std::string> out;
  for (const Insight& in : list) out.push_back(in.title);
  return out;
}

}  // namespace tarvo::diff::deltatest
