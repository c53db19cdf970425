// Small fact builders and fixture access shared by the package's tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::metrics::testing {

// The name is appended to the test data directory after a slash, so it has to be a path relative
// to that directory.
inline std::string Fixture(const std::string& name) { return std::string(TARVO_TESTDATA) + "/" + name; }

// A failed load is recorded as a non-fatal failure and answered with an empty store, so the test
// runs on and its callers can dereference the result without a null check.
inline std::shared_ptr<facts::Store> LoadOrFail(const std::string& name) {
  auto store = linktest::LoadFixture(Fixture(name));
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message());
  return store.ok() ? *store : std::make_shared<facts::Store>();
}

// Compares text with testdata/<name>; TARVO_UPDATE_GOLDEN=1 rewrites the
// file instead, for a change of wording made on purpose.
inline void ExpectGolden(const std::string& name, const std::string& text) {
  base::testing::ExpectGoldenFile(Fixture(name), text);
}

// An empty role leaves module_role unset instead of storing an empty string.
inline facts::Fact Module(const std::string& name, const std::string& role = "", const std::string& repo = "") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  f.repo = repo;
  if (!role.empty()) f.SetProp("module_role", base::Value(role));
  return f;
}

// A type declared into pkg, with boolean props set true.
inline facts::Fact Type(const std::string& name, const std::string& pkg, const std::string& kind = "class",
                        std::initializer_list<const char*> flags = {}, const std::string& repo = "") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  // The file lies below the package, but it is the declares relation added further down that
  // toolSymbolPackage reads to place the type.
  f.file = pkg + "/x.go";
  f.repo = repo;
  f.SetProp("symbol_kind", base::Value(kind));
  for (const char* flag : flags) f.SetProp(flag, base::Value(true));
  f.AddRelation("declares", pkg);
  return f;
}

inline facts::Fact Imports(const std::string& from, std::initializer_list<const char*> targets,
                           const std::string& repo = "") {
  facts::Fact f;
  f.kind = "dependency";
  // All targets go onto one fact, and just the first one enters its name: "a" with {"b", "c"}
  // gives "a -> b" carrying two imports relations. An empty list gives "a -> x" with none.
  f.name = from + " -> " + (targets.size() > 0 ? *targets.begin() : "x");
  f.file = from + "/x.go";
  f.repo = repo;
  for (const char* t : targets) f.AddRelation("imports", t);
  return f;
}

inline std::shared_ptr<facts::Store> StoreOf(std::vector<facts::Fact> facts) {
  auto store = std::make_shared<facts::Store>();
  store->Add(std::move(facts));
  return store;
}

}  // namespace tarvo::metrics::testing
