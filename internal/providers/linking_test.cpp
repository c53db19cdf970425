/*
 * Checks that declared and observed provider facts mark the right extracted facts. The small
 * builders make facts with just the props a case needs. Each linking test fills a store, runs a
 * pass from a start index and then reads the facts back by the position they were added at, so the
 * order in the Add lists matters to every index below.
 */
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/providers/linking.h"
#include "internal/providers/providers.h"

namespace tarvo::providers {
namespace {

// The kind is a plain field and not a prop, so Route can reuse this builder and overwrite the kind
// afterwards.
facts::Fact Symbol(std::string_view name, std::initializer_list<std::pair<const char*, base::Value>> props = {}) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  for (const auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

facts::Fact Route(std::string_view name, std::initializer_list<std::pair<const char*, base::Value>> props = {}) {
  facts::Fact f = Symbol(name, props);
  f.kind = "route";
  return f;
}

// The name is written with "#" even for a singleton, so "User.find" can only come out of the props
// and not out of the name. The default singleton is an empty value, which counts as an instance
// method.
facts::Fact Declared(std::string_view receiver, std::string_view method, std::string_view file,
                     std::string_view signature, base::Value singleton = {}) {
  return Symbol(std::string(receiver) + "#" + std::string(method),
                {{"resolution_level", "declared"}, {"receiver", receiver}, {"method", method},
                 {"declared_in", file}, {"signature", signature}, {"singleton", singleton}});
}

TEST(ContractIdentity, InstanceAndSingletonMethods) {
  EXPECT_EQ(contractIdentity(Declared("User", "save", "a.rbs", "")), "User#save");
  EXPECT_EQ(contractIdentity(Declared("User", "find", "a.rbs", "", true)), "User.find");
  EXPECT_EQ(contractIdentity(Declared("User", "find", "a.rbs", "", "true")), "User#find");  // text, not a boolean
  EXPECT_EQ(contractIdentity(Symbol("x", {{"receiver", "User"}})), "");
  // The text splits into "b" and "a" despite the extra blanks, and the "a" found on both sides is
  // written once.
  EXPECT_EQ(mergeViaSet(" b  a ", {"c", "a"}), "a b c");
}

TEST(LinkDeclaredContracts, TypesTheExtractedSymbolsOfTheDeclaredMethods) {
  facts::Store store;
  store.Add(Symbol("before"));  // not of this run
  // One fact is already stored, so start is 1 and the facts of this run sit at start + 0, start +
  // 1 and so on.
  const size_t start = store.Count();
  store.Add(std::vector<facts::Fact>{
      Symbol("User#save", {{"declared_in", "b.rbs sig/x.rbs"}}),
      Symbol("User.find"),
      Symbol("Other#save"),
      Declared("User", "save", "b.rbs", "() -> bool"),
      Declared("User", "save", "a.rbs", "(Hash) -> bool"),
      Declared("User", "find", "a.rbs", "", true),
      Symbol("Nobody#x", {{"resolution_level", "declared"}, {"declared_in", "c.rbs"}}),  // no receiver, method
  });
  // User#save and User.find have declarations; Other#save has none and is not counted.
  EXPECT_EQ(LinkDeclaredContracts(store, start), 2);
  const auto all = store.All();
  const facts::Fact& save = all[start];
  EXPECT_TRUE(save.PropBool("typed"));
  EXPECT_EQ(save.PropString("declared_signature"), "() -> bool | (Hash) -> bool");
  // The extracted fact's own "b.rbs sig/x.rbs" is merged with b.rbs and a.rbs from the two
  // declarations, so b.rbs appears once and a.rbs comes first.
  EXPECT_EQ(save.PropString("declared_in"), "a.rbs b.rbs sig/x.rbs");
  const facts::Fact& find = all[start + 1];
  EXPECT_TRUE(find.PropBool("typed"));
  EXPECT_EQ(find.Prop("declared_signature"), nullptr);  // no signature was declared
  EXPECT_EQ(find.PropString("declared_in"), "a.rbs");
  EXPECT_FALSE(all[start + 2].PropBool("typed"));
  // The declaring facts are sources of the link and stay unmarked themselves.
  for (size_t i = start + 3; i < all.size(); ++i) EXPECT_FALSE(all[i].PropBool("typed")) << i;
}

TEST(LinkRuntimeObservations, MarksServerRoutesWithTheObservedMethodAndPath) {
  facts::Store store;
  store.Add(std::vector<facts::Fact>{
      Route("GET /users", {{"method", "GET"}, {"path", "/users"}, {"observed_via", "logs"}}),
      Route("client", {{"method", "GET"}, {"path", "/users"}, {"role", "client"}}),
      Route("lower", {{"method", "get"}, {"path", "/users"}}),
      Route("/health", {{"method", "GET"}}),
      Route("seen1", {{"resolution_level", "runtime-observed"}, {"method", "GET"}, {"path", "/users"},
                      {"observed_via", "otel"}}),
      Route("seen2", {{"resolution_level", "runtime-observed"}, {"method", "GET"}, {"path", "/users"},
                      {"observed_via", "access-log"}}),
      Route("/health", {{"resolution_level", "runtime-observed"}, {"method", "GET"}, {"observed_via", "probe"}}),
  });
  // Facts 0 and 3 match. Fact 1 has the client role, and fact 2 spells its method "get" where the
  // observation says "GET".
  EXPECT_EQ(LinkRuntimeObservations(store, 0), 2);
  const auto all = store.All();
  EXPECT_TRUE(all[0].PropBool("runtime_observed"));
  // The route's own "logs" is kept and sorted in among the two observing sources.
  EXPECT_EQ(all[0].PropString("observed_via"), "access-log logs otel");
  EXPECT_FALSE(all[1].PropBool("runtime_observed"));
  EXPECT_FALSE(all[2].PropBool("runtime_observed"));
  EXPECT_TRUE(all[3].PropBool("runtime_observed"));  // matched by its name
  EXPECT_EQ(all[3].PropString("observed_via"), "probe");
  EXPECT_FALSE(all[4].PropBool("runtime_observed"));
}

TEST(ProviderLinking, WithoutSourcesNothingChanges) {
  facts::Store store;
  store.Add(std::vector<facts::Fact>{Symbol("User#save"), Route("GET /", {{"method", "GET"}})});
  EXPECT_EQ(LinkDeclaredContracts(store, 0), 0);
  EXPECT_EQ(LinkRuntimeObservations(store, 0), 0);
  // The route keeps the one prop it was built with and the symbol still has none, so neither pass
  // added a prop.
  for (const auto& f : store.All()) EXPECT_EQ(f.PropCount(), f.kind == "route" ? 1u : 0u);
}

}  // namespace
}  // namespace tarvo::providers
