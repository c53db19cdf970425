// The cross-file passes: type names qualified, bare calls resolved or
// dropped, inherited calls found through supertypes, performs_io spread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/testutil.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using ::testing::ElementsAre;

// An empty receiver leaves the property unset, which is how types and free functions are built
// here. No file is filled in, so a test that depends on modules has to set it itself.
facts::Fact Sym(std::string name, std::string_view kind, std::string_view receiver = "") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = base::Str(name);
  f.SetProp("symbol_kind", kind);
  if (!receiver.empty()) f.SetProp("receiver", receiver);
  return f;
}

// Takes and returns the fact by value so calls can nest. The innermost call adds its relation
// first, and that order matters because ElementsAre compares targets in sequence.
facts::Fact With(facts::Fact f, std::string_view kind, std::string_view target) {
  f.AddRelation(base::Str(kind), base::Str(target));
  return f;
}

TEST(SwiftCrossFile, BareTargetsAreQualifiedResolvedOrDropped) {
  FactVec facts = {
      With(With(With(With(With(Sym("A.Feed.load", "method", "Feed"), "instantiates", "Repo"), "calls", "unknown"), "calls",
                     "only"),
                "calls", "twice"),
           "instantiates", "Outer.Inner"),
      Sym("B.Repo.only", "method", "Repo"), Sym("B.Repo.twice", "method", "Repo"), Sym("C.X.twice", "method", "X")};
  // The map turns the bare "Repo" into "B.Repo"; "Outer.Inner" already carries a qualifier and
  // comes through as it was.
  canonicalizeTargets(facts, {{"Repo", "B"}});
  const NameIndex methods = {{"only", {"B.Repo.only"}}, {"twice", {"B.Repo.twice", "C.X.twice"}}};
  resolveMethodCalls(facts, methods, {});
  EXPECT_THAT(Targets(facts[0], "instantiates"), ElementsAre("B.Repo", "Outer.Inner"));
  // After both passes "unknown", which has no candidate, is gone; "only" has exactly one and takes
  // its full name; "twice" has two, so the bare name stays rather than a guess between them.
  EXPECT_THAT(Targets(facts[0], "calls"), ElementsAre("B.Repo.only", "twice"));
}

// Child implements Base and Proto, Base implements Root; Root and Proto
// both declare save.
FactVec saveHierarchy() {
  // Six facts, so whatever a test appends starts at index 6. The tests address facts by position,
  // and a new entry here would shift those indexes.
  return {With(With(Sym("A.Child", "class"), "implements", "Base"), "implements", "Proto"),
          With(Sym("A.Base", "class"), "implements", "Root"),
          Sym("A.Root", "class"),
          Sym("A.Proto", "interface"),
          Sym("A.Root.save", "method", "Root"),
          Sym("A.Proto.save", "method", "Proto")};
}

TEST(SwiftCrossFile, InheritedCallsResolveBreadthFirstThroughSupertypes) {
  FactVec facts = saveHierarchy();
  facts.push_back(With(With(Sym("A.Child.run", "method", "Child"), "calls", "save"), "calls", "run"));
  facts.push_back(With(Sym("A.Lone.run", "method", "Lone"), "calls", "save"));
  resolveInheritedCalls(facts);
  // Child's direct supertypes are Base and Proto, and Proto declares save, so it wins at the first
  // level. A depth-first search would go through Base to Root and give A.Root.save. No supertype
  // declares run, so that call keeps its bare name.
  EXPECT_THAT(Targets(facts[6], "calls"), ElementsAre("A.Proto.save", "run"));
  EXPECT_THAT(Targets(facts[7], "calls"), ElementsAre("save")) << "a type without supertypes is not searched";
}

// A call on a value of a known type reaches that type's method, one it
// inherits, or the one implementation below a repository type; a method
// of an outside type is no repository call, whatever method shares its
// name (a UIKit present, Data's write): it keeps its typed name.
TEST(SwiftCrossFile, TypedCallsReachOnlyTheirTypesMethods) {
  // Each candidate below has the form Type.method and is one case of the lookup; the expected list
  // keeps the same order, one result per candidate.
  facts::Fact caller = Sym("A.VC.show", "method", "VC");
  for (const char* t : {"VC.present", "Data.write", "Data.hexString", "Store.save", "Child.save", "Cart.persist",
                        "Shared.run"}) {
    caller.AddRelation("typed_call_candidate", t);
  }
  FactVec facts = {With(Sym("A.VC", "class"), "implements", "UIViewController"),
                   Sym("A.Router.present", "method", "Router"),
                   Sym("A.Store.write", "method", "Store"),
                   Sym("A.Data.hexString", "method", "Data"),  // an extension of Data
                   Sym("A.Store", "interface"),
                   With(Sym("A.FileStore", "class"), "implements", "Store"),
                   Sym("A.FileStore.save", "method", "FileStore"),
                   With(Sym("A.Child", "class"), "implements", "Base"),
                   Sym("A.Base.save", "method", "Base"),
                   Sym("A.Cart", "class"),
                   Sym("A.Cart.persist", "method", "Cart"),
                   Sym("A.Shared", "interface"),
                   With(Sym("A.One", "class"), "implements", "Shared"),
                   With(Sym("A.Two", "class"), "implements", "Shared"),
                   Sym("A.One.run", "method", "One"),
                   Sym("A.Two.run", "method", "Two"),
                   caller};
  // The index offers exactly one match for both present and write, so a lookup by method name
  // alone would wrongly turn VC.present into A.Router.present and Data.write into A.Store.write.
  resolveMethodCalls(facts, {{"present", {"A.Router.present"}}, {"write", {"A.Store.write"}}}, {});
  // Store has one implementer, so Store.save becomes A.FileStore.save. Shared has two, One and
  // Two, both with run, so Shared.run stays as typed. Child declares no save and gets the one from
  // Base.
  EXPECT_THAT(Targets(facts.back(), "calls"),
              ElementsAre("VC.present", "Data.write", "A.Data.hexString", "A.FileStore.save", "A.Base.save",
                          "A.Cart.persist", "Shared.run"));
  // Candidates are used up by the pass: resolved or not, each one ends as a calls relation.
  EXPECT_THAT(Targets(facts.back(), "typed_call_candidate"), ::testing::IsEmpty());
}

// The two call passes over indexes built once give what each gives over
// its own: the first rewrites calls the second then searches.
TEST(SwiftCrossFile, BothCallPassesOverSharedIndexesGiveWhatEachGivesAlone) {
  FactVec facts = saveHierarchy();
  facts.push_back(Sym("A.Base.load", "method", "Base"));
  facts.push_back(Sym("B.Other.load", "method", "Other"));
  facts::Fact run = Sym("A.Child.run", "method", "Child");
  // The mix covers a bare call that only inheritance can settle, one nobody above declares, a
  // typed call, and a bare name with candidates in both A and B.
  for (const auto& [kind, target] : std::initializer_list<std::pair<const char*, const char*>>{
           {"calls", "save"}, {"calls", "run"}, {"typed_call_candidate", "Base.load"}, {"calls", "load"}}) {
    run.AddRelation(kind, target);
  }
  facts.push_back(run);
  facts.push_back(With(Sym("A.Lone.run", "method", "Lone"), "calls", "save"));
  const NameIndex methods = {{"save", {"A.Root.save", "A.Proto.save"}}, {"load", {"A.Base.load", "B.Other.load"}}};
  // The module-aware passes need to know where a fact lives, so each gets a file in the directory
  // its name begins with. The dependency fact below then makes B an import of A.
  for (facts::Fact& f : facts) f.file = base::Str(f.name.view().starts_with("B.") ? "B/b.swift" : "A/a.swift");
  facts::Fact imports;
  imports.kind = "dependency";
  imports.name = "A -> B";
  imports.file = "A/a.swift";
  imports.AddRelation("imports", "B");
  facts.push_back(imports);
  swiftModuleMap modules;
  modules.namesOf["B"] = {"B"};
  // The passes rewrite facts in place, so the copy has to be taken before any of them runs.
  FactVec apart = facts;
  resolveMethodCalls(apart, methods, {}, &modules);
  resolveInheritedCalls(apart, &modules);
  resolveCalls(facts, methods, {}, &modules);
  ASSERT_EQ(facts.size(), apart.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    EXPECT_EQ(Targets(facts[i], "calls"), Targets(apart[i], "calls")) << facts[i].name.view();
  }
  // Equal lists alone would also hold if neither route resolved anything; this proves the typed
  // Base.load was really rewritten. Index 8 is run: six hierarchy facts, then the two load
  // methods.
  EXPECT_THAT(Targets(facts[8], "calls"), ::testing::Contains("A.Base.load"));
}

// The flag travels from callee to caller: M.c does direct I/O, so M.b and then M.a are marked.
// M.rec calls only itself, which must neither loop forever nor mark it.
TEST(SwiftCrossFile, PerformsIOSpreadsAlongCallsUpToSixCandidates) {
  FactVec facts = {With(Sym("M.a", "function"), "calls", "M.b"), With(Sym("M.b", "function"), "calls", "M.c"),
                   Sym("M.c", "function"), With(Sym("M.rec", "function"), "calls", "M.rec"),
                   With(Sym("M.six", "function"), "calls", "fetch"), With(Sym("M.seven", "function"), "calls", "get")};
  facts[2].SetProp("io_direct", true);
  NameIndex methods;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "T" + std::to_string(i) + ".fetch";
    methods["fetch"].push_back(name);
    facts.push_back(Sym(name, "method"));
  }
  // Only the last candidate does I/O, so M.six is marked only if all six are looked at. This must
  // run before the next loop appends, since it relies on back().
  facts.back().SetProp("io_direct", true);
  for (int i = 0; i < 7; ++i) {
    const std::string name = "U" + std::to_string(i) + ".get";
    methods["get"].push_back(name);
    facts.push_back(Sym(name, "method"));
  }
  // Same setup with seven candidates: the name is now too ambiguous to follow, so M.seven stays
  // unmarked although U6.get does I/O.
  facts.back().SetProp("io_direct", true);
  computePerformsIO(facts, methods, {});
  EXPECT_TRUE(Flag(facts[0], "performs_io"));
  EXPECT_TRUE(Flag(facts[1], "performs_io"));
  EXPECT_TRUE(Flag(facts[2], "performs_io"));
  EXPECT_FALSE(Flag(facts[3], "performs_io"));
  EXPECT_TRUE(Flag(facts[4], "performs_io"));
  EXPECT_FALSE(Flag(facts[5], "performs_io"));
}

// A chain met in reverse order: the worklist marks it in one sweep.
TEST(SwiftCrossFile, PerformsIOOnALongReverseChain) {
  FactVec facts;
  const int n = 50000;
  // f0 calls f1 and so on up to f50000, the only one with direct I/O. Repeated sweeps in fact
  // order would mark one more caller each time, about 50000 sweeps over 50000 facts.
  for (int i = 0; i < n; ++i) {
    facts.push_back(With(Sym("M.f" + std::to_string(i), "function"), "calls", "M.f" + std::to_string(i + 1)));
  }
  facts.push_back(Sym("M.f" + std::to_string(n), "function"));
  facts.back().SetProp("io_direct", true);
  computePerformsIO(facts, {}, {});
  // ASSERT stops at the first unmarked fact; EXPECT could print tens of thousands of failures.
  for (const facts::Fact& f : facts) ASSERT_TRUE(Flag(f, "performs_io")) << f.name.view();
}

}  // namespace
}  // namespace tarvo::swiftextractor
