// The repository-wide passes on walked files: qualified targets turned into
// symbol names, imports resolved to directories, table constants.
#include "internal/extractors/javaextractor/crossfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"

namespace tarvo::javaextractor {
namespace {

using testutil::Find;
using testutil::Targets;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

struct crossFileSource {
  std::string rel, src;
};

// The facts of the files, concatenated in order, as the driver merges them.
FactVec crossFileWalk(const std::vector<crossFileSource>& files) {
  FactVec out;
  for (const crossFileSource& f : files) {
    for (facts::Fact& fact : testutil::FileFacts(f.src, f.rel).facts) out.push_back(std::move(fact));
  }
  return out;
}

const std::string kCrossOrdersDir = "orders/src/main/java/com/acme/orders";
const std::string kCrossSvcDir = "svc/src/main/java/com/acme/svc";

const std::vector<crossFileSource>& crossFileRepo() {
  static const std::vector<crossFileSource> files = {
      {kCrossOrdersDir + "/Order.java",
       "package com.acme.orders;\n"
       "public class Order {\n"
       "  public static final String STATUS = \"open\";\n"
       "  public static class Line {}\n"
       "  public static Order of() { return null; }\n"
       "}\n"},
      {kCrossOrdersDir + "/OrderRepository.java",
       "package com.acme.orders;\npublic interface OrderRepository {}\n"},
      {kCrossOrdersDir + "/Status.java", "package com.acme.orders;\npublic enum Status { OPEN }\n"},
      {kCrossSvcDir + "/OrderService.java",
       "package com.acme.svc;\n"
       "import com.acme.orders.Order;\n"
       "import com.acme.orders.OrderRepository;\n"
       "import com.acme.orders.Order.Line;\n"
       "import com.acme.orders.Order.Missing;\n"
       "import com.acme.orders.*;\n"
       "import com.acme.orders.sub.*;\n"
       "import com.acme.orders.Unknown;\n"
       "import static com.acme.orders.Order.STATUS;\n"
       "import static com.acme.orders.Order.*;\n"
       "import com.acme.kt.Helper;\n"
       "import com.acme.kt.R;\n"
       "import static com.acme.kt.ToolsKt.fmt;\n"
       "import org.springframework.jdbc.core.JdbcTemplate;\n"
       "import java.util.*;\n"
       "public class OrderService implements OrderRepository {\n"
       "  @Autowired private OrderRepository repo;\n"
       "  @Autowired private JdbcTemplate jdbc;\n"
       "  void run() { Order o = new Order(); Line l = new Line(); }\n"
       "}\n"},
  };
  return files;
}

// The package index as the driver builds it from the repository's
// sources, here with a Kotlin package the Java files do not declare and a
// stale directory for a package the classes place elsewhere.
// The package index as the package clauses left it, and where the sources of
// another JVM language stand.
const jvmsrc::PackageLayout& crossFileIndex() {
  static const jvmsrc::PackageLayout layout = {
      {
          {"com.acme.orders", "legacy/com/acme/orders"},
          {"com.acme.svc", kCrossSvcDir},
          {"com.acme.kt", "kt/src/main/kotlin/com/acme/kt"},
      },
      {{"com.acme.kt", {"kt/src/main/kotlin/com/acme/kt"}}},
      {"kt/src/main/kotlin/com/acme/kt/Helper", "kt/src/main/kotlin/com/acme/kt/Tools"},
  };
  return layout;
}

TEST(JavaCanonicalize, RepositoryTargetsBecomeSymbolNames) {
  FactVec facts = crossFileWalk(crossFileRepo());
  const HashMap fqnIndex = canonicalizeTargets(facts, crossFileIndex());

  // Classes, interfaces and enums, nested ones too; never members.
  EXPECT_THAT(fqnIndex, UnorderedElementsAre(Pair("com.acme.orders.Order", kCrossOrdersDir + ".Order"),
                                             Pair("com.acme.orders.Order.Line", kCrossOrdersDir + ".Order.Line"),
                                             Pair("com.acme.orders.OrderRepository", kCrossOrdersDir + ".OrderRepository"),
                                             Pair("com.acme.orders.Status", kCrossOrdersDir + ".Status"),
                                             Pair("com.acme.svc.OrderService", kCrossSvcDir + ".OrderService")));

  const facts::Fact* service = Find(facts, "symbol", kCrossSvcDir + ".OrderService");
  ASSERT_NE(service, nullptr);
  EXPECT_THAT(Targets(*service, "implements"), ElementsAre(kCrossOrdersDir + ".OrderRepository"));
  EXPECT_THAT(Targets(*service, "injects"),
              ElementsAre(kCrossOrdersDir + ".OrderRepository", "org.springframework.jdbc.core.JdbcTemplate"));
  const facts::Fact* run = Find(facts, "symbol", kCrossSvcDir + ".OrderService.run");
  ASSERT_NE(run, nullptr);
  EXPECT_THAT(Targets(*run, "instantiates"), ElementsAre(kCrossOrdersDir + ".Order", kCrossOrdersDir + ".Order.Line"));
}

// Only injects, implements and instantiates are rewritten, on any fact but
// a dependency.
TEST(JavaCanonicalize, OtherRelationKindsKeepTheirTargets) {
  FactVec facts = crossFileWalk(crossFileRepo());
  facts::Fact extra;
  extra.kind = "symbol";
  extra.name = "x.Extra";
  for (const char* kind : {"calls", "declares", "injects", "uses", "instantiates"}) {
    extra.AddRelation(kind, "com.acme.orders.Order");
  }
  facts.push_back(extra);
  canonicalizeTargets(facts, crossFileIndex());
  const facts::Fact& got = facts.back();
  std::vector<std::string> targets;
  for (const facts::Relation& r : got.Rels()) targets.emplace_back(r.target.view());
  EXPECT_THAT(targets, ElementsAre("com.acme.orders.Order", "com.acme.orders.Order", kCrossOrdersDir + ".Order",
                                   "com.acme.orders.Order", kCrossOrdersDir + ".Order"));
}

TEST(JavaImports, ResolveThroughClassesAndPackages) {
  FactVec facts = crossFileWalk(crossFileRepo());
  canonicalizeTargets(facts, crossFileIndex());
  struct Case {
    std::string import, source, target;
  };
  for (const Case& c : {
           // A repository class: the directory of its file.
           Case{"com.acme.orders.Order", "internal", kCrossOrdersDir},
           // A nested class that is itself declared, and one that is not:
           // both through their outer class.
           Case{"com.acme.orders.Order.Line", "internal", kCrossOrdersDir},
           Case{"com.acme.orders.Order.Missing", "internal", kCrossOrdersDir},
           // On demand: the package's directory, as the classes place it
           // rather than the stale index entry.
           Case{"com.acme.orders", "internal", kCrossOrdersDir},
           // An on-demand import of an unknown package does not fall back to
           // its parent, nor does an import of a class no directory of the
           // package declares (a generated one).
           Case{"com.acme.orders.sub", "external", "com.acme.orders.sub"},
           Case{"com.acme.orders.Unknown", "external", "com.acme.orders.Unknown"},
           Case{"com.acme.kt.R", "external", "com.acme.kt.R"},
           // Static imports resolve through their class.
           Case{"com.acme.orders.Order.STATUS", "internal", kCrossOrdersDir},
           // A package known only from another JVM language's sources.
           Case{"com.acme.kt.Helper", "internal", "kt/src/main/kotlin/com/acme/kt"},
           // Java's name of a Kotlin file's functions.
           Case{"com.acme.kt.ToolsKt.fmt", "internal", "kt/src/main/kotlin/com/acme/kt"},
           // Outside the repository: left as written.
           Case{"org.springframework.jdbc.core.JdbcTemplate", "external",
                "org.springframework.jdbc.core.JdbcTemplate"},
           Case{"java.util", "external", "java.util"},
       }) {
    const facts::Fact* dep = Find(facts, "dependency", kCrossSvcDir + " -> " + c.import);
    ASSERT_NE(dep, nullptr) << c.import;
    EXPECT_EQ(dep->PropString("source"), c.source) << c.import;
    EXPECT_THAT(Targets(*dep, "imports"), ElementsAre(c.target)) << c.import;
    EXPECT_EQ(dep->name, kCrossSvcDir + " -> " + c.import) << "the name is kept";
  }
  // The static on-demand import of a class names the class itself.
  size_t staticWildcards = 0;
  for (const facts::Fact& f : facts) {
    if (f.kind != "dependency" || f.PropString("import") != "com.acme.orders.Order" || !f.PropBool("wildcard")) continue;
    ++staticWildcards;
    EXPECT_THAT(Targets(f, "imports"), ElementsAre(kCrossOrdersDir));
  }
  EXPECT_EQ(staticWildcards, 1u);
}

// The class that comes later in the fact list wins a name two files
// declare; a class at the root lives in ".".
TEST(JavaImports, LaterDeclarationWinsAndRootIsDot) {
  FactVec facts = crossFileWalk({
      {"a/Dup.java", "package com.dup;\npublic class Dup {}\n"},
      {"b/Dup.java", "package com.dup;\npublic class Dup {}\n"},
      {"Main.java", "public class Main {}\n"},
      {"c/Use.java", "package c;\nimport com.dup.Dup;\nimport Main;\npublic class Use { @Inject Dup d; }\n"},
  });
  const HashMap fqnIndex = canonicalizeTargets(facts, jvmsrc::PackageLayout{});
  EXPECT_EQ(fqnIndex.at("com.dup.Dup"), "b.Dup");
  EXPECT_EQ(fqnIndex.at("Main"), "..Main");
  const facts::Fact* dup = Find(facts, "dependency", "c -> com.dup.Dup");
  ASSERT_NE(dup, nullptr);
  EXPECT_THAT(Targets(*dup, "imports"), ElementsAre("b"));
  const facts::Fact* main = Find(facts, "dependency", "c -> Main");
  ASSERT_NE(main, nullptr);
  EXPECT_THAT(Targets(*main, "imports"), ElementsAre("."));
  const facts::Fact* use = Find(facts, "symbol", "c.Use");
  ASSERT_NE(use, nullptr);
  EXPECT_THAT(Targets(*use, "injects"), ElementsAre("b.Dup"));
}

// A package declared in main and in test sources resolves to its main
// directory, whichever of the classes the fact list meets last; a package
// only tests declare still resolves, to its test directory.
TEST(JavaImports, APackageSplitBetweenMainAndTestKeepsMain) {
  const std::string mainDir = "core/src/main/java/com/acme/core";
  const std::string testDir = "core/src/test/java/com/acme/core";
  const std::vector<crossFileSource> sources = {
      {mainDir + "/Greeter.java", "package com.acme.core;\npublic class Greeter {}\n"},
      {testDir + "/GreeterTest.java", "package com.acme.core;\npublic class GreeterTest {}\n"},
      {testDir + "/testing/Fixtures.java", "package com.acme.core.testing;\npublic class Fixtures {}\n"},
      {"app/src/main/java/com/acme/app/Main.java",
       "package com.acme.app;\nimport com.acme.core.*;\nimport com.acme.core.testing.*;\npublic class Main {}\n"},
  };
  for (const bool reversed : {false, true}) {
    std::vector<crossFileSource> ordered = sources;
    if (reversed) std::reverse(ordered.begin(), ordered.end());
    FactVec facts = crossFileWalk(ordered);
    // The index reads main sources only.
    canonicalizeTargets(facts, jvmsrc::PackageLayout{{{"com.acme.core", mainDir}}, {}, {}});
    const facts::Fact* core = Find(facts, "dependency", "app/src/main/java/com/acme/app -> com.acme.core");
    ASSERT_NE(core, nullptr);
    EXPECT_THAT(Targets(*core, "imports"), ElementsAre(mainDir)) << (reversed ? "reversed" : "in order");
    const facts::Fact* testing = Find(facts, "dependency", "app/src/main/java/com/acme/app -> com.acme.core.testing");
    ASSERT_NE(testing, nullptr);
    EXPECT_THAT(Targets(*testing, "imports"), ElementsAre(testDir + "/testing"));
  }
}

TEST(JavaImports, DependencyWithoutUsableImportIsLeftAlone) {
  HashMap classDir = {{"com.acme.A", "a"}};
  for (const bool asNumber : {false, true}) {
    facts::Fact dep;
    dep.kind = "dependency";
    dep.name = "x -> com.acme.A";
    if (asNumber) dep.SetProp("import", int64_t{1});
    dep.SetProp("source", "external");
    dep.AddRelation("imports", "com.acme.A");
    resolveImport(dep, classDir, {});
    EXPECT_EQ(dep.PropString("source"), "external");
    EXPECT_THAT(Targets(dep, "imports"), ElementsAre("com.acme.A"));
  }
}

// ---------------------------------------------------------------------------
// Table constants.

facts::Fact crossFileConstant(std::string name, std::string value) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::move(name);
  f.SetProp("symbol_kind", "constant");
  f.SetProp("value", std::move(value));
  return f;
}

facts::Fact crossFileStorage(std::string table) {
  facts::Fact f;
  f.kind = "storage";
  f.name = "orders";
  f.SetProp("table", std::move(table));
  return f;
}

TEST(JavaTableConstants, ResolveOnlyWhenEveryValueAgrees) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> constants;
    std::string table, wantTable, wantConstant;
  };
  const std::vector<Case> cases = {
      {"one constant", {{"a.Tables.ORDERS", "orders"}}, "ORDERS", "orders", "ORDERS"},
      {"equal values in two files", {{"a.Tables.ORDERS", "orders"}, {"b.Names.ORDERS", "orders"}}, "ORDERS",
       "orders", "ORDERS"},
      {"different values", {{"a.Tables.ORDERS", "orders"}, {"b.Names.ORDERS", "order_v2"}}, "ORDERS", "ORDERS",
       ""},
      {"a later equal value does not undo a conflict",
       {{"a.T.ORDERS", "orders"}, {"b.T.ORDERS", "x"}, {"c.T.ORDERS", "orders"}},
       "ORDERS",
       "ORDERS",
       ""},
      {"no such constant", {{"a.Tables.USERS", "users"}}, "ORDERS", "ORDERS", ""},
      // The whole text is looked up as a simple name.
      {"qualified text", {{"a.Tables.ORDERS", "orders"}}, "Tables.ORDERS", "Tables.ORDERS", ""},
      {"root file constant", {{"..Tables.ORDERS", "orders"}}, "ORDERS", "orders", "ORDERS"},
      {"dotted directory", {{"v1.2/src.Tables.ORDERS", "orders"}}, "ORDERS", "orders", "ORDERS"},
  };
  for (const Case& c : cases) {
    FactVec facts;
    for (const auto& [name, value] : c.constants) facts.push_back(crossFileConstant(name, value));
    facts.push_back(crossFileStorage(c.table));
    resolveTableConstants(facts);
    const facts::Fact& storage = facts.back();
    EXPECT_EQ(storage.PropString("table"), c.wantTable) << c.name;
    EXPECT_EQ(storage.PropString("table_constant"), c.wantConstant) << c.name;
    EXPECT_EQ(storage.Prop("table_constant") != nullptr, !c.wantConstant.empty()) << c.name;
  }
}

// A symbol whose value is not a string, or a storage fact whose table is
// not one, is passed over.
TEST(JavaTableConstants, NonStringValuesArePassedOver) {
  FactVec facts;
  facts::Fact number;
  number.kind = "symbol";
  number.name = "a.T.ORDERS";
  number.SetProp("value", int64_t{7});
  facts.push_back(number);
  facts.push_back(crossFileConstant("a.T.USERS", "users"));
  facts::Fact numeric;
  numeric.kind = "storage";
  numeric.SetProp("table", int64_t{3});
  facts.push_back(numeric);
  facts.push_back(crossFileStorage("ORDERS"));
  facts.push_back(crossFileStorage("USERS"));
  resolveTableConstants(facts);
  EXPECT_EQ(facts[2].Prop("table_constant"), nullptr);
  EXPECT_EQ(facts[3].PropString("table"), "ORDERS");
  EXPECT_EQ(facts[4].PropString("table"), "users");
}

// The walk and the pass together: an entity naming a constant of another
// file.
TEST(JavaTableConstants, EntityNamingAConstantOfAnotherFile) {
  FactVec facts = crossFileWalk({
      {"db/Tables.java", "package db;\npublic class Tables {\n  public static final String ORDERS = \"orders\";\n}\n"},
      {"model/Order.java",
       "package model;\nimport db.Tables;\n@Entity\n@Table(name = Tables.ORDERS)\npublic class Order {}\n"},
  });
  resolveTableConstants(facts);
  const facts::Fact* storage = nullptr;
  for (const facts::Fact& f : facts) {
    if (f.kind == "storage") storage = &f;
  }
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->PropString("table"), "orders");
  EXPECT_EQ(storage->PropString("table_constant"), "ORDERS");
}

}  // namespace
}  // namespace tarvo::javaextractor
