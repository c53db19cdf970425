// Fixtures of the explain tests: a source over a store and an optional
// snapshot, small fact builders and the fixture snapshots under testdata.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/engine/restore.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/explain/model.h"

namespace tarvo::explain::testing {

class FixtureSource : public Source {
 public:
  std::shared_ptr<facts::Snapshot> snapshot;
  std::shared_ptr<facts::Store> store;

  std::shared_ptr<const facts::Snapshot> Snapshot() const override { return snapshot; }
  std::shared_ptr<const facts::Store> Store() const override { return store; }

  // A source over these facts, without a snapshot.
  static FixtureSource Of(std::vector<facts::Fact> facts) {
    FixtureSource s;
    s.store = std::make_shared<facts::Store>();
    s.store->Add(std::move(facts));
    return s;
  }
  // Adds a snapshot holding these insights (and no metadata).
  FixtureSource& WithInsights(std::vector<facts::Insight> insights) {
    snapshot = std::make_shared<facts::Snapshot>();
    snapshot->insights = std::move(insights);
    return *this;
  }
};

struct PropPair {
  std::string key;
  base::Value value;
};

inline facts::Fact MakeFact(std::string kind, std::string name, std::string file = "",
                            std::initializer_list<PropPair> props = {},
                            std::initializer_list<std::pair<const char*, const char*>> relations = {}) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  for (const PropPair& p : props) f.SetProp(p.key, p.value);
  for (const auto& [kind_, target] : relations) f.AddRelation(kind_, target);
  return f;
}

inline facts::Insight Titled(std::string title, double confidence = 1, std::string source = "") {
  facts::Insight in;
  in.title = std::move(title);
  in.confidence = confidence;
  in.source = std::move(source);
  return in;
}

inline std::string Testdata(const std::string& rel) { return std::string(TARVO_TESTDATA) + "/" + rel; }

// The snapshot stored under testdata/<name> with a store over its facts.
inline FixtureSource LoadFixture(const std::string& name) {
  FixtureSource s;
  s.store = std::make_shared<facts::Store>();
  auto snap = engine::LoadSnapshotDir(Testdata(name));
  EXPECT_TRUE(snap.ok()) << (snap.ok() ? "" : snap.error().message());
  if (!snap.ok()) return s;
  s.snapshot = *snap;
  if (s.snapshot->facts) s.store->Add(std::vector<facts::Fact>(s.snapshot->facts->begin(), s.snapshot->facts->end()));
  return s;
}

}  // namespace tarvo::explain::testing
