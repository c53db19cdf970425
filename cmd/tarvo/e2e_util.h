// What the end-to-end tests read back from a snapshot: facts by kind and
// name, a fact's relation targets and the insight titles by explainer.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/facts/store.h"

namespace tarvo::cmd::e2e {

// Every fact of the kind and name, in store order.
inline std::vector<facts::Fact> FactsOf(const facts::Store& store, std::string_view kind, std::string_view name) {
  std::vector<facts::Fact> found;
  for (facts::Fact& f : store.ByName(name)) {
    if (f.kind == kind) found.push_back(std::move(f));
  }
  return found;
}

// The one fact of the kind and name; none (and a failure) when there are
// none or several.
inline std::optional<facts::Fact> OneFact(const facts::Store& store, std::string_view kind, std::string_view name) {
  std::vector<facts::Fact> found = FactsOf(store, kind, name);
  EXPECT_EQ(found.size(), 1u) << kind << " " << name;
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

// The targets of the fact's relations of the kind, in order.
inline std::vector<std::string> Targets(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == kind) out.push_back(r.target.str());
  }
  return out;
}

// The titles of insights.json by the explainer that wrote them.
inline std::map<std::string, std::vector<std::string>> InsightTitlesBySource(const std::string& json) {
  std::map<std::string, std::vector<std::string>> out;
  auto doc = base::parse_json(json);
  EXPECT_TRUE(doc.ok()) << "insights.json does not parse";
  if (!doc.ok() || doc->as_list() == nullptr) return out;
  for (const base::Value& v : *doc->as_list()) {
    const base::ValueMap* m = v.as_map();
    const base::Value* source = m == nullptr ? nullptr : m->find("source");
    const base::Value* title = m == nullptr ? nullptr : m->find("title");
    if (source == nullptr || title == nullptr || !source->as_string() || !title->as_string()) continue;
    out[source->as_string()->str()].push_back(title->as_string()->str());
  }
  return out;
}

inline std::vector<std::string> InsightTitles(const std::string& json, std::string_view source) {
  auto by = InsightTitlesBySource(json);
  auto it = by.find(std::string(source));
  return it == by.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace tarvo::cmd::e2e
