// Fact builders for the package's tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/explainers/constraints/evaluate.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::constraints::testing {

// Props of a test fact, set in order.
using TestProps = std::vector<std::pair<std::string, base::Value>>;

inline base::Value Text(std::string_view s) { return base::Value(s); }

inline facts::Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                            std::string_view repo = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  return f;
}
inline facts::Fact CodeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                            std::string_view repo = "") {
  return MakeFact(kind, name, file, repo);
}

// An intent fact of one intent_kind.
inline facts::Fact IntentFact(std::string_view intent_kind, std::string_view name, const TestProps& props,
                              std::string_view repo = "") {
  facts::Fact f = MakeFact("intent", name, "tarvo-intent.yaml", repo);
  f.SetProp("intent_kind", intent_kind);
  for (const auto& [key, value] : props) f.SetProp(key, value);
  return f;
}

// A component or rule fact as the compiler writes it; source defaults to
// tarvo-intent.yaml.
inline facts::Fact ComponentFact(std::string_view name, const TestProps& props, std::string_view repo = "") {
  facts::Fact f = IntentFact("component", std::string("component: ") + std::string(name), props, repo);
  f.SetProp("component", name);
  if (f.Prop("source") == nullptr) f.SetProp("source", "tarvo-intent.yaml");
  return f;
}

inline facts::Fact RuleFact(std::string_view id, const TestProps& props, std::string_view repo = "") {
  facts::Fact f = IntentFact("rule", std::string("rule: ") + std::string(id), props, repo);
  f.SetProp("rule", id);
  if (f.Prop("source") == nullptr) f.SetProp("source", "tarvo-intent.yaml");
  return f;
}

inline facts::Fact& Relate(facts::Fact& f, std::string_view kind, std::string_view target) {
  f.AddRelation(kind, target);
  return f;
}

// The insight titled exactly so, or null.
inline const facts::Insight* FindTitle(const std::vector<facts::Insight>& insights, std::string_view title) {
  for (const auto& in : insights) {
    if (in.title == title) return &in;
  }
  return nullptr;
}

inline void ExpectSameInsights(const std::vector<facts::Insight>& a, const std::vector<facts::Insight>& b) {
  ASSERT_EQ(linktest::Titles(a), linktest::Titles(b));
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].description, b[i].description) << a[i].title;
    EXPECT_EQ(a[i].confidence, b[i].confidence) << a[i].title;
    EXPECT_EQ(a[i].evidence, b[i].evidence) << a[i].title;
    EXPECT_EQ(a[i].actions, b[i].actions) << a[i].title;
    EXPECT_EQ(a[i].source, b[i].source) << a[i].title;
  }
}

// The explainer's insights over the facts, run once in process and once
// over the facts round-tripped through facts.jsonl (numbers come back as
// floats, lists as lists of values); the two must agree.
inline std::vector<facts::Insight> ExplainBothWays(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(facts);
  auto direct = linktest::ExplainWith<Explainer>(std::move(facts));
  const base::TempTree tmp("constraints-roundtrip");
  const std::string path = tmp.At("facts.jsonl");
  auto written = store.WriteJSONLFile(path);
  EXPECT_TRUE(written.ok());
  auto loaded = linktest::LoadFixture(path);
  EXPECT_TRUE(loaded.ok());
  if (!loaded.ok()) return direct;
  auto again = linktest::ExplainWith<Explainer>((*loaded)->All());
  ExpectSameInsights(direct, again);
  return direct;
}

// The sample repository of the end-to-end tests (testdata/silent-repo, its
// extracted code facts in silent-code.jsonl): the code facts and the
// compiled declaration, every fact labelled "silent" as the engine labels a
// repository's facts. edit, when given, changes the loaded declaration
// before it is compiled.
inline std::vector<facts::Fact> SampleRepoFacts(const std::function<void(intent::Declaration&)>& edit = {}) {
  const std::string dir = std::string(TARVO_TESTDATA);
  auto code = linktest::LoadFixture(dir + "/silent-code.jsonl");
  EXPECT_TRUE(code.ok());
  std::vector<facts::Fact> out = code.ok() ? (*code)->All() : std::vector<facts::Fact>{};
  auto decl = intent::LoadRepoFile(dir + "/silent-repo");
  EXPECT_TRUE(decl.ok() && decl->has_value()) << (decl.ok() ? "nothing declared" : decl.error().message());
  if (!decl.ok() || !decl->has_value()) return out;
  if (edit) edit(**decl);
  for (auto& f : intent::CompileFacts(&**decl)) {
    f.repo = "silent";
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints::testing
