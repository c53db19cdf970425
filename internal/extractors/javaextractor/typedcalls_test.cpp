// Typed-call resolution across files: calls on typed receivers become
// "calls" relations to the repository's methods (looking through
// supertypes breadth first), and otherwise IO or pure evidence from the
// library classification; the loop lists take the resolved names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/engine/testutil.h"
#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/javaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Find;
using testutil::Strings;
using testutil::Targets;

constexpr const char* kTypedMain = "src/main/java/com/acme";

// Writes the files under src/main/java/com/acme and extracts the whole
// repository.
FactVec typedExtract(const std::vector<std::pair<std::string, std::string>>& files) {
  engine::testing::TempDir dir;
  std::vector<std::string> rels;
  for (const auto& [rel, content] : files) {
    const std::string path = std::string(kTypedMain) + "/" + rel;
    dir.Write(path, content);
    rels.push_back(path);
  }
  auto out = JavaExtractor().Extract(base::Context::background(), dir.path(), rels);
  EXPECT_TRUE(out.ok());
  return out.ok() ? std::move(*out) : FactVec{};
}

const facts::Fact& typedSymbol(const FactVec& facts, const std::string& name) {
  return facts::testing::ExpectFact(facts, "symbol", name);
}

bool typedFlag(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v != nullptr && v->as_bool() != nullptr && *v->as_bool();
}

std::string typedName(const std::string& rest) { return std::string(kTypedMain) + "/" + rest; }

const std::vector<std::pair<std::string, std::string>> kTypedShop = {
    {"repo/OrderRepository.java",
     "package com.acme.repo;\n"
     "import org.springframework.data.jpa.repository.JpaRepository;\n"
     "public interface OrderRepository extends JpaRepository<Order, Long> {\n"
     "  Order findById(long id);\n"
     "}\n"},
    {"service/OrderService.java",
     "package com.acme.service;\n"
     "import com.acme.repo.OrderRepository;\n"
     "import org.springframework.jdbc.core.JdbcTemplate;\n"
     "import java.util.Optional;\n"
     "public class OrderService {\n"
     "  private OrderRepository repo;\n"
     "  private JdbcTemplate jdbc;\n"
     "  private Optional<String> label;\n"
     "  public void sync(Ids ids) {\n"
     "    for (Long id : ids) { repo.findById(id); label.orElse(\"x\"); jdbc.update(\"sql\"); other.call(); }\n"
     "  }\n"
     "  public void all() { repo.findAll(); }\n"
     "  public void peek() { label.isPresent(); }\n"
     "  public void plain() { repo.findById(1); }\n"
     "}\n"},
};

TEST(JavaTypedCalls, RepositoryCallsResolveAndLibraryCallsLeaveEvidence) {
  const FactVec facts = typedExtract(kTypedShop);
  const std::string findById = typedName("repo.OrderRepository.findById");

  const facts::Fact& sync = typedSymbol(facts, typedName("service.OrderService.sync"));
  EXPECT_THAT(Targets(sync, "calls"), ElementsAre(findById));
  // The loop lists take the resolved name; other entries stay.
  EXPECT_THAT(Strings(sync, "calls_in_loop"), ElementsAre(findById, "label.orElse", "jdbc.update", "other.call"));
  EXPECT_THAT(Strings(sync, "calls_in_scaling_loop"),
              ElementsAre(findById, "label.orElse", "jdbc.update", "other.call"));
  EXPECT_THAT(Strings(sync, "pure_calls"), ElementsAre("label.orElse"));
  EXPECT_THAT(Strings(sync, "io_calls"), ElementsAre("jdbc.update"));
  EXPECT_TRUE(typedFlag(sync, "io_direct"));
  EXPECT_TRUE(typedFlag(sync, "performs_io"));

  // A finder inherited from the outside supertype of an IO type is an IO
  // call without a target.
  const facts::Fact& all = typedSymbol(facts, typedName("service.OrderService.all"));
  EXPECT_THAT(Targets(all, "calls"), IsEmpty());
  EXPECT_THAT(Strings(all, "io_calls"), ElementsAre("repo.findAll"));
  EXPECT_TRUE(typedFlag(all, "io_direct"));

  // A pure call outside loops leaves no trace.
  const facts::Fact& peek = typedSymbol(facts, typedName("service.OrderService.peek"));
  EXPECT_EQ(peek.Prop("pure_calls"), nullptr);
  EXPECT_EQ(peek.Prop("io_calls"), nullptr);
  EXPECT_FALSE(typedFlag(peek, "io_direct"));

  // A resolved call is no IO evidence of its own; the repository method
  // performs IO and the propagation carries it.
  const facts::Fact& plain = typedSymbol(facts, typedName("service.OrderService.plain"));
  EXPECT_THAT(Targets(plain, "calls"), ElementsAre(findById));
  EXPECT_EQ(plain.Prop("io_calls"), nullptr);
  EXPECT_FALSE(typedFlag(plain, "io_direct"));
  EXPECT_TRUE(typedFlag(plain, "performs_io"));

  for (const facts::Fact& f : facts) EXPECT_EQ(f.Prop("typed_calls"), nullptr) << f.name.view();
}

TEST(JavaTypedCalls, SupertypesAreSearchedBreadthFirstSuperclassFirst) {
  const FactVec facts = typedExtract({
      {"base/Base.java", "package com.acme.base;\npublic class Base { public void audit() {} public void touch() {} }\n"},
      {"base/Auditable.java",
       "package com.acme.base;\npublic interface Auditable { void audit(); void check(); }\n"},
      {"base/Mid.java", "package com.acme.base;\npublic class Mid extends Base { public void check() {} }\n"},
      {"base/Leaf.java", "package com.acme.base;\npublic class Leaf extends Mid implements Auditable {}\n"},
      {"base/Cycle.java",
       "package com.acme.base;\nclass Ping extends Pong {}\nclass Pong extends Ping {}\n"},
      {"app/Use.java",
       "package com.acme.app;\nimport com.acme.base.Leaf;\nimport com.acme.base.Ping;\n"
       "class Use {\n  Leaf leaf;\n  Ping ping;\n  Use next;\n"
       "  void run() { leaf.touch(); leaf.check(); leaf.audit(); leaf.touch(); ping.missing(); next.run();"
       " next.stop(); }\n"
       "  void stop() {}\n}\n"},
  });
  const facts::Fact& run = typedSymbol(facts, typedName("app.Use.run"));
  // Grandparent's touch, Mid's check before Auditable's, Auditable's audit
  // (one level up) before Base's (two levels); each target once; a cycle
  // of supertypes ends; the method itself is never its own target.
  EXPECT_THAT(Targets(run, "calls"), ElementsAre(typedName("base.Base.touch"), typedName("base.Mid.check"),
                                                 typedName("base.Auditable.audit"), typedName("app.Use.stop")));
  EXPECT_EQ(run.Prop("io_calls"), nullptr);
}

TEST(JavaTypedCalls, OverloadsThatDoNotAllPerformIOKeepIODirectOff) {
  const std::string writer =
      "package com.acme.store;\n"
      "import org.springframework.jdbc.core.JdbcTemplate;\n"
      "class Writer {\n"
      "  JdbcTemplate jdbc;\n"
      "  void save(Order o) { jdbc.update(\"insert\", o); }\n"
      "  void save(String s) { OVERLOAD }\n"
      "}\n";
  for (const bool delegates : {false, true}) {
    std::string src = writer;
    src.replace(src.find("OVERLOAD"), 8, delegates ? "save(parse(s));" : "String.format(\"%s\", s);");
    const FactVec facts = typedExtract({{"store/Writer.java", src}});
    std::vector<const facts::Fact*> saves;
    for (const facts::Fact& f : facts) {
      if (f.kind == "symbol" && f.name == typedName("store.Writer.save")) saves.push_back(&f);
    }
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_THAT(Strings(*saves[0], "io_calls"), ElementsAre("jdbc.update")) << delegates;
    EXPECT_EQ(typedFlag(*saves[0], "io_direct"), delegates) << delegates;
    EXPECT_EQ(saves[1]->Prop("io_calls"), nullptr) << delegates;
    EXPECT_FALSE(typedFlag(*saves[1], "io_direct")) << delegates;
  }
}

// The pass alone, over facts built by hand as the walk leaves them.
facts::Fact typedFact(std::string name, std::string kind = "method") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::move(name);
  f.SetProp("symbol_kind", kind);
  return f;
}

TEST(JavaTypedCalls, PassRewritesLoopListsAndSortsEvidence) {
  FactVec facts;
  facts.push_back(typedFact("s.Svc.run"));
  facts[0].SetProp("calls_in_loop", base::StringList{"repo.find", "opt.peek", "x.y", "dup.call", "z.b", "z.a"});
  facts[0].SetProp("calls_in_scaling_loop", base::StringList{"opt.peek", "repo.find", "z.b"});
  facts[0].AddRelation("calls", "s.Repo.find");
  facts.push_back(typedFact("s.Repo", "interface"));
  facts.push_back(typedFact("s.Repo.find"));
  facts.push_back(typedFact("s.Jdbc", "class"));
  facts.push_back(typedFact("s.Svc.idle"));
  facts[4].SetProp("calls_in_loop", base::StringList{"opt.peek"});
  TypedCallTable typed = {{0,
                           {{"repo.find", "com.Repo", "find"},
                            {"opt.peek", "java.util.Optional", "peek"},
                            // The same text once pure, once IO: IO only.
                            {"dup.call", "java.util.List", "call"},
                            {"dup.call", "org.springframework.jdbc.core.JdbcTemplate", "call"},
                            {"z.b", "java.time.Clock", "b"},
                            {"z.a", "java.time.Clock", "a"},
                            {"w.save", "org.springframework.data.repository.CrudRepository", "save"},
                            {"w.delete", "org.springframework.data.repository.CrudRepository", "delete"},
                            // A declared type is never asked of the library table.
                            {"j.update", "org.springframework.jdbc.core.JdbcTemplate2", "update"},
                            {"k.update", "com.Jdbc", "update"}}}};
  const HashMap declared = {{"com.Repo", "s.Repo"}, {"com.Jdbc", "s.Jdbc"}};
  resolveTypedCalls(facts, typed, declared);
  EXPECT_THAT(typed, IsEmpty());

  const facts::Fact& run = facts[0];
  EXPECT_THAT(Targets(run, "calls"), ElementsAre("s.Repo.find"));
  EXPECT_THAT(Strings(run, "calls_in_loop"), ElementsAre("s.Repo.find", "opt.peek", "x.y", "dup.call", "z.b", "z.a"));
  EXPECT_THAT(Strings(run, "calls_in_scaling_loop"), ElementsAre("opt.peek", "s.Repo.find", "z.b"));
  // Pure entries of both lists once each, sorted.
  EXPECT_THAT(Strings(run, "pure_calls"), ElementsAre("opt.peek", "z.a", "z.b"));
  EXPECT_THAT(Strings(run, "io_calls"), ElementsAre("dup.call", "w.delete", "w.save"));
  EXPECT_TRUE(typedFlag(run, "io_direct"));
  // A fact without typed calls is left as it was.
  EXPECT_EQ(facts[4].Prop("pure_calls"), nullptr);
  for (size_t i = 1; i < facts.size(); ++i) EXPECT_EQ(facts[i].Prop("io_direct"), nullptr) << i;
}

TEST(JavaTypedCalls, PassLiftsInterfacesBeforeClassifying) {
  // An interface whose every implementation is an IO type becomes one, so
  // a call of a method it inherits from outside is an IO call.
  FactVec facts;
  facts.push_back(typedFact("s.Store", "interface"));
  facts.push_back(typedFact("s.SqlStore", "class"));
  facts[1].SetProp("io_type", true);
  facts[1].AddRelation("implements", "s.Store");
  facts.push_back(typedFact("s.Svc.run"));
  TypedCallTable typed = {{2, {{"store.flush", "com.Store", "flush"}}}};
  resolveTypedCalls(facts, typed, HashMap{{"com.Store", "s.Store"}});
  EXPECT_TRUE(typedFlag(facts[0], "io_type"));
  EXPECT_THAT(Strings(facts[2], "io_calls"), ElementsAre("store.flush"));
  EXPECT_TRUE(typedFlag(facts[2], "io_direct"));
}

}  // namespace
}  // namespace tarvo::javaextractor

namespace tarvo::javaextractor {
namespace {

// The typed calls are resolved in chunks on several threads: every method
// of a long chain across many files gets exactly its own relation and
// evidence, none of another's.
TEST(JavaTypedCalls, ManyMethodsAcrossFilesEachGetTheirOwnResolution) {
  constexpr int kClasses = 700;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kClasses; ++i) {
    const std::string next = "C" + std::to_string((i + 1) % kClasses);
    files.push_back({"c/C" + std::to_string(i) + ".java",
                     "package com.acme.c;\n"
                     "import org.springframework.jdbc.core.JdbcTemplate;\n"
                     "public class C" + std::to_string(i) + " {\n"
                     "  private " + next + " next;\n"
                     "  private JdbcTemplate jdbc;\n"
                     "  public void run() { next.run(); }\n"
                     "  public void write() { jdbc.update(\"x\"); }\n"
                     "}\n"});
  }
  const FactVec facts = typedExtract(files);
  for (int i = 0; i < kClasses; ++i) {
    const std::string self = typedName("c.C" + std::to_string(i));
    const std::string next = typedName("c.C" + std::to_string((i + 1) % kClasses));
    EXPECT_THAT(Targets(typedSymbol(facts, self + ".run"), "calls"), ElementsAre(next + ".run")) << i;
    EXPECT_THAT(Strings(typedSymbol(facts, self + ".write"), "io_calls"), ElementsAre("jdbc.update")) << i;
  }
}

}  // namespace
}  // namespace tarvo::javaextractor
