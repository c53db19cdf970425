// Typed-call resolution across files: calls on typed receivers become
// "calls" relations to the repository's methods, looked for breadth first
// through the supertypes and companions; supertypes become the symbols
// they stand for; the loop lists take the resolved names in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/engine/testutil.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Find;
using testutil::Ints;
using testutil::Strings;
using testutil::Targets;

constexpr const char* kTypedRoot = "src/main/kotlin/com/ex";

// Writes the files under src/main/kotlin/com/ex and extracts the whole
// repository.
FactVec typedExtract(const std::vector<std::pair<std::string, std::string>>& files) {
  engine::testing::TempDir dir;
  std::vector<std::string> rels;
  for (const auto& [rel, content] : files) {
    const std::string path = std::string(kTypedRoot) + "/" + rel;
    dir.Write(path, content);
    rels.push_back(path);
  }
  auto out = KotlinExtractor().Extract(base::Context::background(), dir.path(), rels);
  EXPECT_TRUE(out.ok());
  return out.ok() ? std::move(*out) : FactVec{};
}

std::string typedName(const std::string& rest) { return std::string(kTypedRoot) + "/" + rest; }

const facts::Fact& typedSymbol(const FactVec& facts, const std::string& rest) {
  return facts::testing::ExpectFact(facts, "symbol", typedName(rest));
}

const std::vector<std::pair<std::string, std::string>> kTypedRepo = {
    {"data/BaseRepo.kt",
     "package com.ex.data\n"
     "open class BaseRepo {\n"
     "  fun find(id: Int) = 1\n"
     "  fun count() = 0\n"
     "}\n"},
    {"data/UserRepo.kt",
     "package com.ex.data\n"
     "class UserRepo : BaseRepo(), Listener, Remote {\n"
     "  fun save(u: Int) {}\n"
     "  fun count() = 2\n"
     "  companion object { fun create() = UserRepo() }\n"
     "}\n"
     "interface Listener\n"},
    {"svc/Service.kt",
     "package com.ex.svc\n"
     "import com.ex.data.UserRepo\n"
     "import org.ext.HttpClient\n"
     "class Service(private val repo: UserRepo, private val client: HttpClient, private val local: Helper) {\n"
     "  fun load() = repo.find(1)\n"
     "  fun store() { repo.save(1); repo.count(); repo.missing() }\n"
     "  fun make() = UserRepo.create()\n"
     "  fun remote() = client.get()\n"
     "  fun sync(ids: List<Int>) {\n"
     "    for (id in ids) { audit.log(id); repo.find(id); client.send(id); repo.save(id) }\n"
     "  }\n"
     "}\n"
     "class Helper { fun help() {} }\n"},
};

TEST(KotlinTypedCalls, CallsOnTypedReceiversResolveAcrossFiles) {
  const FactVec facts = typedExtract(kTypedRepo);
  const std::string base = typedName("data.BaseRepo");
  const std::string user = typedName("data.UserRepo");
  // Inherited: found on the supertype.
  EXPECT_THAT(Targets(typedSymbol(facts, "svc.Service.load"), "calls"), ElementsAre("find", base + ".find"));
  // The type's own method before its supertype's; an unknown method adds
  // nothing.
  EXPECT_THAT(Targets(typedSymbol(facts, "svc.Service.store"), "calls"),
              ElementsAre("save", "count", "missing", user + ".save", user + ".count"));
  // A companion's function is the class's own method.
  EXPECT_THAT(Targets(typedSymbol(facts, "svc.Service.make"), "calls"), ElementsAre("create", user + ".create"));
  // A type outside the repository resolves nothing.
  EXPECT_THAT(Targets(typedSymbol(facts, "svc.Service.remote"), "calls"), ElementsAre("get"));
}

// Quoting a name that needs no quotes changes nothing: a quoted receiver,
// type and method resolve as the plain ones, and a quoted declaration is
// reached by its name.
TEST(KotlinTypedCalls, QuotedNamesResolveAsThePlainOnes) {
  const FactVec facts = typedExtract({
      {"data/Repo.kt",
       "package com.ex.data\n"
       "class Repo { fun saveAll() {} }\n"
       "class `Store Repo` { fun `save all`() {} }\n"},
      {"svc/Use.kt",
       "package com.ex.svc\n"
       "import com.ex.data.`Repo`\n"
       "import com.ex.data.`Store Repo`\n"
       "class Use(private val `repo`: `Repo`, private val store: `Store Repo`) {\n"
       "  fun run() { `repo`.`saveAll`(); store.`save all`() }\n"
       "}\n"},
  });
  EXPECT_THAT(Targets(typedSymbol(facts, "svc.Use.run"), "calls"),
              ElementsAre("saveAll", "save all", typedName("data.Repo.saveAll"), typedName("data.Store Repo.save all")));
}

TEST(KotlinTypedCalls, LoopListsTakeTheResolvedNamesInPlace) {
  const FactVec facts = typedExtract(kTypedRepo);
  const facts::Fact& sync = typedSymbol(facts, "svc.Service.sync");
  const std::vector<std::string> want = {"audit.log", typedName("data.BaseRepo.find"), "client.send",
                                         typedName("data.UserRepo.save")};
  EXPECT_EQ(Strings(sync, "calls_in_loop"), want);
  EXPECT_EQ(Strings(sync, "calls_in_scaling_loop"), want);
  EXPECT_THAT(Ints(sync, "calls_in_scaling_loop_depth"), ElementsAre(1, 1, 1, 1));
}

// A use case injected as a property and called like a function.
TEST(KotlinTypedCalls, CallingAValueCallsItsTypesOperatorInvoke) {
  const FactVec facts = typedExtract({
      {"domain/GetTopicsUseCase.kt",
       "package com.ex.domain\n"
       "class GetTopicsUseCase { operator fun invoke(id: Int) = listOf(id) }\n"
       "class Plain { fun run() {} }\n"},
      {"ui/TopicsViewModel.kt",
       "package com.ex.ui\n"
       "import com.ex.domain.GetTopicsUseCase\n"
       "import com.ex.domain.Plain\n"
       "class TopicsViewModel(private val getTopics: GetTopicsUseCase, private val plain: Plain) {\n"
       "  fun load(ids: List<Int>) { getTopics(1); plain(); for (id in ids) getTopics(id) }\n"
       "  fun refresh() { val again: GetTopicsUseCase = getTopics; again(2); helper() }\n"
       "  fun helper() {}\n"
       "}\n"},
  });
  const std::string invoke = typedName("domain.GetTopicsUseCase.invoke");
  // No function getTopics or plain exists: the call is the value's invoke,
  // or nothing where its type declares none.
  const facts::Fact& load = typedSymbol(facts, "ui.TopicsViewModel.load");
  EXPECT_THAT(Targets(load, "calls"), ElementsAre(invoke));
  EXPECT_THAT(Strings(load, "calls_in_loop"), ElementsAre(invoke));
  EXPECT_THAT(Targets(typedSymbol(facts, "ui.TopicsViewModel.refresh"), "calls"),
              ElementsAre(typedName("ui.TopicsViewModel.helper"), invoke));
}

TEST(KotlinTypedCalls, SupertypesBecomeTheSymbolsTheyStandFor) {
  const FactVec facts = typedExtract(kTypedRepo);
  // BaseRepo and Listener are symbols of the directory; Remote is not.
  EXPECT_THAT(Targets(typedSymbol(facts, "data.UserRepo"), "implements"),
              ElementsAre(typedName("data.BaseRepo"), typedName("data.Listener"), "Remote"));
  // The transient props never reach the output.
  for (const facts::Fact& f : facts) {
    EXPECT_EQ(f.Prop("typed_calls"), nullptr) << f.name.view();
    EXPECT_EQ(f.Prop("super_candidates"), nullptr) << f.name.view();
  }
}

TEST(KotlinTypedCalls, TheSupertypeChainIsSearchedBreadthFirst) {
  const FactVec facts = typedExtract({
      {"chain/Types.kt",
       "package com.ex.chain\n"
       "open class Root { fun find() = 0 }\n"
       "open class Left : Root()\n"
       "open class Right { fun find() = 1 }\n"
       "class Leaf : Left(), Right()\n"
       "class Loop1 : Loop2()\n"
       "class Loop2 : Loop1()\n"
       "class Self : Self()\n"
       "fun use(leaf: Leaf, loop: Loop1) { leaf.find(); loop.find() }\n"},
  });
  // Right is one step from Leaf, Root two.
  EXPECT_THAT(Targets(typedSymbol(facts, "chain.use"), "calls"),
              ElementsAre("find", "find", typedName("chain.Right.find")));
  // A class named as its own supertype keeps the written name.
  EXPECT_THAT(Targets(typedSymbol(facts, "chain.Self"), "implements"), ElementsAre("Self"));
}

TEST(KotlinTypedCalls, AnObjectNamedCompanionAnswersForItsClass) {
  const FactVec facts = typedExtract({
      {"co/Factory.kt",
       "package com.ex.co\n"
       "class Factory {\n"
       "  fun own() {}\n"
       "  object Companion { fun make() = 1\n fun own() {} }\n"
       "}\n"
       "fun use() { Factory.make(); Factory.own() }\n"},
  });
  EXPECT_THAT(Targets(typedSymbol(facts, "co.use"), "calls"),
              ElementsAre("make", "own", typedName("co.Factory.Companion.make"), typedName("co.Factory.own")));
}

TEST(KotlinTypedCalls, ACallThatResolvesToItselfOrToAnExistingTargetAddsNothing) {
  const FactVec facts = typedExtract({
      {"self/Node.kt",
       "package com.ex.self\n"
       "class Node(val next: Node) {\n"
       "  fun visit() { next.visit() }\n"
       "  fun find() {}\n"
       "  fun m(other: Node, xs: List<Int>) { find()\n for (x in xs) { other.find() } }\n"
       "}\n"},
  });
  EXPECT_THAT(Targets(typedSymbol(facts, "self.Node.visit"), "calls"), ElementsAre("visit"));
  const facts::Fact& m = typedSymbol(facts, "self.Node.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre(typedName("self.Node.find"), "find"));
  // The loop entry is still rewritten.
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre(typedName("self.Node.find")));
}

TEST(KotlinTypedCalls, ManyFunctionsEachGetTheirOwnResolution) {
  // More functions than one chunk of the parallel pass holds.
  constexpr int kCount = 700;
  std::string repo = "package com.ex.many\nclass Repo {\n";
  std::string svc = "package com.ex.many\nclass Svc(val repo: Repo, val xs: List<Int>) {\n";
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    repo += "  fun f" + n + "() {}\n";
    svc += "  fun m" + n + "() { for (x in xs) { repo.f" + n + "() }; repo.f" + std::to_string((i + 1) % kCount) +
           "() }\n";
  }
  repo += "}\n";
  svc += "}\n";
  const FactVec facts = typedExtract({{"many/Repo.kt", repo}, {"many/Svc.kt", svc}});
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    const facts::Fact& m = typedSymbol(facts, "many.Svc.m" + n);
    const std::string own = typedName("many.Repo.f" + n);
    const std::string next = typedName("many.Repo.f" + std::to_string((i + 1) % kCount));
    ASSERT_THAT(Targets(m, "calls"), ElementsAre("f" + n, "f" + std::to_string((i + 1) % kCount), own, next)) << i;
    ASSERT_THAT(Strings(m, "calls_in_loop"), ElementsAre(own)) << i;
  }
}

TEST(KotlinTypedCalls, ThePassAloneOnHandMadeFacts) {
  // Two facts with typed calls on one type, one with a super candidate
  // that is not a symbol: entries are consumed, facts keep their order.
  FactVec facts(4);
  const char* names[] = {"d.A", "d.A.run", "d.B", "d.B.go"};
  for (size_t i = 0; i < facts.size(); ++i) {
    facts[i].kind = "symbol";
    facts[i].name = names[i];
  }
  facts[2].AddRelation("implements", "A");
  facts[2].AddRelation("implements", "Gone");
  facts[3].SetProp("calls_in_loop", base::StringList{base::Str("b.run"), base::Str("x.y")});
  std::vector<typedCallsOf> typed = {{3, {{"b.run", "d.B", "run"}, {"x.y", "d.Nowhere", "y"}}}};
  std::vector<superCandidatesOf> supers = {{2, {"d.A", "d.Gone"}}};
  resolveTypedCalls(facts, typed, supers);
  EXPECT_THAT(Targets(facts[2], "implements"), ElementsAre("d.A", "Gone"));
  EXPECT_THAT(Targets(facts[3], "calls"), ElementsAre("d.A.run"));
  EXPECT_THAT(Strings(facts[3], "calls_in_loop"), ElementsAre("d.A.run", "x.y"));
  EXPECT_THAT(typed, IsEmpty());
  EXPECT_THAT(supers, IsEmpty());
}

}  // namespace
}  // namespace tarvo::kotlinextractor
