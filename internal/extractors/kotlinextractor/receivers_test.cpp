// Receiver typing through the walk: which calls carry their receiver's type
// symbol for the cross-file pass, from constructor parameters, member
// properties, parameters and local values, constructed and nullable types,
// this-members and capitalised receivers, and how a later binding forgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

kotlinFileFacts recvExtract(std::string_view src, const jvmsrc::PackageIndex* index = nullptr) {
  kotlinProbes probes;
  probes.pkgIndex = index;
  return testutil::FileFacts(src, "src/A.kt", probes);
}

// The typed calls recorded for the symbol, as "written|typ|method".
std::vector<std::string> recvTyped(const kotlinFileFacts& r, std::string_view name) {
  std::vector<std::string> out;
  bool found = false;
  for (const facts::Fact& f : r.facts) found = found || (f.kind == "symbol" && f.name == name);
  EXPECT_TRUE(found) << "no symbol " << name << "\n" << facts::testing::FactLines(r.facts);
  for (const typedCallsOf& t : r.typed) {
    if (r.facts[t.fact].name != name) continue;
    for (const typedCall& c : t.calls) out.push_back(c.written + "|" + c.typ + "|" + c.method);
  }
  return out;
}

TEST(KotlinReceivers, ConstructorParametersTypeTheirNamesInEveryMethod) {
  const kotlinFileFacts r = recvExtract(
      "class Service(private val repo: UserRepo, cache: Cache?, count: Int) {\n"
      "  fun load() = repo.find(1)\n"
      "  fun warm() { cache.fill(); count.inc() }\n"
      "}\n");
  EXPECT_THAT(recvTyped(r, "src.Service.load"), ElementsAre("repo.find|src.UserRepo|find"));
  // A plain parameter counts as a property would; Int is only a name of
  // this directory here, dropped later when no such class exists.
  EXPECT_THAT(recvTyped(r, "src.Service.warm"), ElementsAre("cache.fill|src.Cache|fill", "count.inc|src.Int|inc"));
}

TEST(KotlinReceivers, MemberPropertiesByDeclaredOrConstructedType) {
  const kotlinFileFacts r = recvExtract(
      "class Service {\n"
      "  private val repo: UserRepo = build()\n"
      "  private val cache = Cache(10)\n"
      "  private val plain = make()\n"
      "  private lateinit var api: Api\n"
      "  fun m() { repo.find(); cache.get(); plain.run2(); api.call() }\n"
      "}\n");
  EXPECT_THAT(recvTyped(r, "src.Service.m"),
              ElementsAre("repo.find|src.UserRepo|find", "cache.get|src.Cache|get", "api.call|src.Api|call"));
}

TEST(KotlinReceivers, ParametersAndLocalsFromTheirDeclarationOnwards) {
  const kotlinFileFacts r = recvExtract(
      "fun m(r: UserRepo, s: Store<Item>?) {\n"
      "  r.find()\n"
      "  s?.put()\n"
      "  local.before()\n"
      "  val local = Local()\n"
      "  local.after()\n"
      "  val nullable: Repo? = null\n"
      "  nullable?.load()\n"
      "}\n");
  EXPECT_THAT(recvTyped(r, "src.m"), ElementsAre("r.find|src.UserRepo|find", "s.put|src.Store|put",
                                                 "local.after|src.Local|after", "nullable.load|src.Repo|load"));
}

TEST(KotlinReceivers, AnUntypedRedeclarationForgetsTheEarlierType) {
  const kotlinFileFacts r = recvExtract(
      "import org.ext.Ext\n"
      "fun m() {\n"
      "  var x = UserRepo()\n"
      "  x.find()\n"
      "  run { val x = build()\n x.inner() }\n"
      "  x.after()\n"
      "  val y = Other()\n"
      "  if (ok) { val y: Ext = Other() }\n"
      "  y.gone()\n"
      "}\n");
  // One flat map per function: the lambda's value replaces the outer one,
  // and a declared type that stands for nothing removes it too.
  EXPECT_THAT(recvTyped(r, "src.m"), ElementsAre("x.find|src.UserRepo|find"));
}

TEST(KotlinReceivers, ImportedTypesAndExternalTypes) {
  const jvmsrc::PackageIndex index = {{"com.lib", "lib/src"}};
  const kotlinFileFacts r = recvExtract(
      "import com.lib.Repo\n"
      "import org.ext.Client\n"
      "fun m(repo: Repo, client: Client) {\n"
      "  repo.find()\n"
      "  client.send()\n"
      "  Repo.create()\n"
      "  Client.create()\n"
      "}\n",
      &index);
  // An external import stands for no type.
  EXPECT_THAT(recvTyped(r, "src.m"), ElementsAre("repo.find|lib/src.Repo|find", "Repo.create|lib/src.Repo|create"));
}

TEST(KotlinReceivers, ThisMembersAndCapitalisedReceivers) {
  const kotlinFileFacts r = recvExtract(
      "class Service(private val repo: UserRepo) {\n"
      "  fun m() {\n"
      "    this.repo.find()\n"
      "    this.missing.find()\n"
      "    UserRepo.create()\n"
      "    println.go()\n"
      "    repo.Make()\n"
      "    repo().find()\n"
      "    a.b.find()\n"
      "  }\n"
      "}\n");
  // repo() is the property's invoke; the result it gives has no known type.
  EXPECT_THAT(recvTyped(r, "src.Service.m"), ElementsAre("this.repo.find|src.UserRepo|find",
                                                         "UserRepo.create|src.UserRepo|create", "repo|src.UserRepo|invoke"));
}

TEST(KotlinReceivers, LocalsShadowMembersAndMembersAreSearchedOutwards) {
  const kotlinFileFacts r = recvExtract(
      "class Outer(val repo: UserRepo, val other: Other) {\n"
      "  fun shadow(repo: Archive) { repo.find() }\n"
      "  class Inner(val other: Mine) {\n"
      "    fun m() { repo.find(); other.go(); this.repo.find() }\n"
      "  }\n"
      "}\n");
  EXPECT_THAT(recvTyped(r, "src.Outer.shadow"), ElementsAre("repo.find|src.Archive|find"));
  // this.member reads the innermost class alone.
  EXPECT_THAT(recvTyped(r, "src.Outer.Inner.m"), ElementsAre("repo.find|src.UserRepo|find", "other.go|src.Mine|go"));
}

TEST(KotlinReceivers, EachFunctionKeepsItsOwnLocals) {
  const kotlinFileFacts r = recvExtract(
      "fun outer(r: UserRepo) {\n"
      "  fun inner() { r.find() }\n"
      "  r.save()\n"
      "}\n");
  EXPECT_THAT(recvTyped(r, "src.inner"), IsEmpty());
  EXPECT_THAT(recvTyped(r, "src.outer"), ElementsAre("r.save|src.UserRepo|save"));
}

TEST(KotlinReceivers, OutsideFunctionsNoTypedCallIsRecorded) {
  const kotlinFileFacts r = recvExtract(
      "class Service(private val repo: UserRepo) {\n"
      "  val first = repo.find()\n"
      "  init { repo.warm() }\n"
      "}\n");
  EXPECT_THAT(r.typed, IsEmpty());
}

}  // namespace
}  // namespace tarvo::kotlinextractor
