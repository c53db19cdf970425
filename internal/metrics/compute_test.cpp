/*
 * Checks the way from stored facts to package records, zones and totals. Small stores built in
 * memory and snapshots read from test data go through collect and compute, and the records are
 * compared as text lines that end in the zone, so one expectation covers counts, measures,
 * classification and order together. The tests of the floor, the zones and the tie rules skip the
 * store and fill records by hand, which lets them hit a threshold exactly. Each test builds its
 * own data, so they can run in any order.
 */
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/metrics/metrics.h"
#include "internal/metrics/testfacts.h"

namespace tarvo::metrics {
namespace {

using ::testing::ElementsAre;
using testing::Imports;
using testing::Module;
using testing::StoreOf;
using testing::Type;

// A record as one comparable line.
std::string Line(const PackageMetric& m) {
  // fmt prints a double in its shortest form, so 1.0 shows as 1 and 0.5 as 0.5. Classify reads the
  // floor stored in the record, so the line fits records that compute has finished.
  return fmt::format("{}@{} N={} Ca={} Ce={} I={} A={} D={} DH={} {}", m.Package, m.Repo, m.ClassesInterfaces,
                     m.Ca, m.Ce, m.Instability, m.Abstractness, m.Distance, m.DataHolderRatio, Classify(m));
}

std::vector<std::string> Lines(const std::vector<PackageMetric>& list) {
  std::vector<std::string> out;
  for (const PackageMetric& m : list) out.push_back(Line(m));
  return out;
}

// The pointer leads into the list, so callers keep the list in a variable instead of passing a
// temporary.
const PackageMetric* Find(const std::vector<PackageMetric>& list, const std::string& pkg) {
  for (const PackageMetric& m : list) {
    if (m.Package == pkg) return &m;
  }
  return nullptr;
}

TEST(Compute, PackagesOfAReadBackSnapshot) {
  auto store = testing::LoadOrFail("packages.jsonl");
  const Collected c = collect(store.get());
  // Test and tooling directories are set aside, generated ones ignored.
  EXPECT_THAT(c.excluded, ElementsAre("spec/models", "scripts/release", "test/helpers"));
  const std::vector<PackageMetric> list = compute(c.inputs, c.edges);
  // ElementsAre also fixes the order. src/core has three types and is imported by a1 to a5 and
  // src/abstract: Ca 6 reaches the floor, and |0 + 0 - 1| gives distance 1, hence pain.
  // src/abstract is as far off but has instability 1, hence useless. src/models has no couplings
  // and stays neutral despite distance 1.
  EXPECT_THAT(Lines(list), ElementsAre("src/core@shop N=3 Ca=6 Ce=0 I=0 A=0 D=1 DH=0 pain",
                                       "src/a1@shop N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "src/a2@shop N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "src/a3@shop N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "src/a4@shop N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "src/a5@shop N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "src/abstract@shop N=3 Ca=0 Ce=1 I=1 A=1 D=1 DH=0 useless",
                                       "src/models@shop N=2 Ca=0 Ce=0 I=0 A=0 D=1 DH=1 neutral",
                                       "src/empty@shop N=0 Ca=0 Ce=0 I=0 A=0 D=1 DH=0 neutral"));
  // Eight packages have types: (9 * 8 + 9) / 10 = 8 is capped to index 7, the largest Ca. The
  // type-less src/empty carries the floor as well.
  for (const PackageMetric& m : list) EXPECT_EQ(m.RigidCaFloor, 6) << m.Package;
  // The short way through Compute must give the same records as the two steps above.
  EXPECT_EQ(Lines(Compute(store.get())), Lines(list));
}

TEST(Compute, MissingStoreGivesNothing) {
  // A null store is valid input and gives empty lists, not a failure.
  const Collected c = collect(nullptr);
  EXPECT_TRUE(c.inputs.empty() && c.edges.empty() && c.excluded.empty());
  EXPECT_TRUE(Compute(nullptr).empty());
}

TEST(Compute, CountedTypes) {
  auto ts_interface = Type("web.Props", "web", "interface");
  ts_interface.SetProp("language", base::Value("typescript"));
  auto ts_abstract = Type("web.Base", "web", "class", {"abstract"});
  ts_abstract.SetProp("language", base::Value("typescript"));
  auto concrete_interface = Type("core.Shape", "core", "interface");
  // An explicit false outweighs the kind, so this interface counts as a class and core keeps
  // abstractness 0.
  concrete_interface.SetProp("abstract", base::Value(false));
  auto text_true = Type("core.Odd", "core");
  text_true.SetProp("abstract", base::Value("true"));  // only the boolean counts
  auto conditional = Type("core.Maybe", "core", "struct", {"conditional"});
  auto store = StoreOf({
      Module("web"),
      Module("core"),
      Module("app"),
      ts_interface,
      ts_abstract,
      Type("web.Page", "web"),
      concrete_interface,
      text_true,
      conditional,
      conditional,  // the same (name, file) again
      Type("core.Plain", "core", "function"),
      Type("core.Kind", "core", "class", {"enum"}),
      Type("core.Wiring", "core", "class", {"di_component"}),
      Type("core.Dto", "core", "class", {"record"}),
      // Declared below a package: the directory becomes a package itself.
      Type("Admin", "app/models/admin", "class", {}, "shop"),
      // Only enums and injection modules: listed, but type-less.
      Type("only.A", "only", "class", {"enum"}),
      Type("only.B", "only", "class", {"di_module"}),
  });
  const std::vector<PackageMetric> list = Compute(store.get());
  // web counts Base and Page but not the TypeScript interface; one of two is abstract, so A and D
  // are both 0.5. core counts Shape, Odd, Maybe once and Dto: four types, one of them a data
  // holder, hence 0.25. The admin directory belongs to repository shop and is listed after the
  // modules, since symbols are read later.
  EXPECT_THAT(Lines(list), ElementsAre("web@ N=2 Ca=0 Ce=0 I=0 A=0.5 D=0.5 DH=0 neutral",
                                       "core@ N=4 Ca=0 Ce=0 I=0 A=0 D=1 DH=0.25 neutral",
                                       "app@ N=0 Ca=0 Ce=0 I=0 A=0 D=1 DH=0 neutral",
                                       "app/models/admin@shop N=1 Ca=0 Ce=0 I=0 A=0 D=1 DH=0 neutral",
                                       "only@ N=0 Ca=0 Ce=0 I=0 A=0 D=1 DH=0 neutral"));
}

TEST(Compute, DeclaringPackagePrefersAModule) {
  auto f = Type("X", "app/new", "class");
  // The symbol now has two targets. "app/new" comes first but is no package, so "app" must win;
  // taking the first target would have listed "app/new" as a package of its own.
  f.AddRelation("declares", "app");
  auto store = StoreOf({Module("app"), f});
  EXPECT_THAT(Lines(Compute(store.get())), ElementsAre("app@ N=1 Ca=0 Ce=0 I=0 A=0 D=1 DH=0 neutral"));
}

TEST(Compute, ModuleRolesAndPaths) {
  struct Case {
    std::string name, role;
    bool is_package;
  } cases[] = {
      {"spec/models", "", false},   {"spec/models", "unknown", false}, {"spec/models", "library", true},
      {"lib/core", "test", false},  {"lib/core", "tooling", false},    {"lib/core", "", true},
      {"bin/tool", "", false},      {"gen/api", "library", false},     {"pkg/foo_test", "", false},
  };
  // The same name appears with several roles to show that a stated role beats the path in both
  // directions: "library" keeps spec/models, while "test" drops lib/core.
  for (const Case& c : cases) {
    const Collected got = collect(StoreOf({Module(c.name, c.role)}).get());
    EXPECT_EQ(got.inputs.size(), c.is_package ? 1u : 0u) << c.name << " role " << c.role;
    // Generated modules appear in neither list, even with role "library", so the expected number
    // of exclusions is 0 for them as well.
    const bool generated = c.name == "gen/api";
    EXPECT_EQ(got.excluded.size(), c.is_package || generated ? 0u : 1u) << c.name << " role " << c.role;
  }
  // Types declared into an excluded or non-production directory are not counted anywhere.
  const Collected got = collect(StoreOf({Module("spec/models"), Type("F", "spec/models"), Type("T", "test/x")}).get());
  // The two types are refused for different reasons: spec/models was excluded as a module, while
  // test/x has no module fact and is judged by its path.
  EXPECT_TRUE(got.inputs.empty());
}

TEST(Compute, ImportsResolveToTheNearestPackage) {
  auto store = StoreOf({
      Module("app/web"),
      Module("app/core"),
      Module("lib"),
      Module("app/web/spec"),  // excluded: resolves to app/web
      Imports("app/web", {"app/core/util", "app/core", "app/web/views", "nowhere/x"}),
      Imports("app/web/spec", {"lib/deep/x"}),
      Imports("app/web -> lib", {"lib"}),  // named "app/web -> lib -> lib": the importer ends at the first arrow
      Imports("unknown/dir", {"lib"}),
  });
  // A name that begins with the arrow gives no edges.
  facts::Fact bad;
  // Built by hand to get a name with nothing before the arrow. Its importer is empty, so the
  // relation to lib must not raise lib's Ca.
  bad.kind = "dependency";
  bad.name = " -> lib";
  bad.AddRelation("imports", "lib");
  store->Add(bad);
  const std::vector<PackageMetric> list = Compute(store.get());
  // The four imports of app/web leave one edge: app/core/util and app/core both resolve to
  // app/core, app/web/views is app/web itself, and nowhere/x has no package. The import from
  // app/web/spec resolves upward and adds app/web to lib, which the next fact only repeats. That
  // makes Ce 2 and one Ca for each target.
  EXPECT_THAT(Lines(list), ElementsAre("app/web@ N=0 Ca=0 Ce=2 I=1 A=0 D=0 DH=0 neutral",
                                       "app/core@ N=0 Ca=1 Ce=0 I=0 A=0 D=1 DH=0 neutral",
                                       "lib@ N=0 Ca=1 Ce=0 I=0 A=0 D=1 DH=0 neutral"));
}

TEST(Compute, UnionKeepsSameNamedPackagesOfTwoRepositoriesApart) {
  auto store = testing::LoadOrFail("union.jsonl");
  const std::vector<PackageMetric> list = Compute(store.get());
  // app/models exists in both repositories, and each keeps its own types and Ca because the keys
  // include the repository. In beta one of three types is abstract: A is 0.333 and D is |1/3 - 1|,
  // rounded to 0.667.
  EXPECT_THAT(Lines(list), ElementsAre("app/models@alpha N=2 Ca=2 Ce=0 I=0 A=0 D=1 DH=0 neutral",
                                       "app/web@alpha N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       "app/jobs@alpha N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence",
                                       // beta's import of app/web finds no package of its own.
                                       "app/models@beta N=3 Ca=1 Ce=0 I=0 A=0.333 D=0.667 DH=0 neutral",
                                       "svc@beta N=1 Ca=0 Ce=1 I=1 A=0 D=0 DH=0 main-sequence"));
}

TEST(Compute, RoundingIsHalfAwayFromZero) {
  // 0.0625 is exact in binary, and so is 62.5, so this tests a true half and not a value just
  // beside it.
  EXPECT_EQ(round3(0.0625), 0.063);
  EXPECT_EQ(round3(-0.0625), -0.063);
  EXPECT_EQ(round3(2.0 / 3), 0.667);
  // Ca 15, Ce 1: I = 1/16.
  std::vector<facts::Fact> facts = {Module("hub"), Module("out"), Imports("hub", {"out"})};
  // Fifteen separate importers are needed, since repeated imports from one package would count
  // once.
  for (int i = 0; i < 15; ++i) {
    facts.push_back(Module("in" + std::to_string(i)));
    facts.push_back(Imports("in" + std::to_string(i), {"hub"}));
  }
  const auto list = Compute(StoreOf(facts).get());
  EXPECT_EQ(Find(list, "hub")->Instability, 0.063);
  EXPECT_EQ(Find(list, "hub")->Distance, 0.938);  // from the unrounded I
}

TEST(Compute, DuplicateEdgesCountOnce) {
  // "b" and "b/x" resolve to the same package, and the second fact repeats the edge, so three
  // relations make one coupling.
  auto store = StoreOf({Module("a"), Module("b"), Imports("a", {"b", "b/x"}), Imports("a", {"b"})});
  const auto list = Compute(store.get());
  EXPECT_EQ(Find(list, "a")->Ce, 1);
  EXPECT_EQ(Find(list, "b")->Ca, 1);
}

// Sets the two fields that rigidCaFloor reads; the others keep their defaults.
PackageMetric Typed(int64_t n, int64_t ca) {
  PackageMetric m;
  m.ClassesInterfaces = n;
  m.Ca = ca;
  return m;
}

TEST(RigidCaFloor, NinetiethPercentileOfTypedPackagesAtLeastFive) {
  struct Case {
    std::string name;
    std::vector<PackageMetric> list;
    int64_t want;
  } cases[] = {
      {"none", {}, 5},
      {"only type-less", {Typed(0, 40)}, 5},
      {"largest of three", {Typed(1, 2), Typed(3, 9), Typed(1, 7)}, 9},
      {"small ones", {Typed(1, 1), Typed(1, 2), Typed(1, 3)}, 5},
  };
  // Three values give 36 / 10 = 3, capped to index 2, so the largest is taken. A Ca of 40 without
  // types is ignored, and a result of 3 is raised to 5.
  for (const Case& c : cases) EXPECT_EQ(rigidCaFloor(c.list), c.want) << c.name;
  std::vector<PackageMetric> twenty, hundred;
  for (int i = 1; i <= 20; ++i) twenty.push_back(Typed(1, i * 10));
  for (int i = 1; i <= 100; ++i) hundred.push_back(Typed(1, i * 10));
  // (9 * 20 + 9) / 10 = 18, and index 18 holds 190.
  EXPECT_EQ(rigidCaFloor(twenty), 190);   // the 19th smallest
  // (9 * 100 + 9) / 10 = 90, and index 90 holds 910.
  EXPECT_EQ(rigidCaFloor(hundred), 910);  // the 91st
}

TEST(Classify, Thresholds) {
  struct Case {
    std::string name;
    int64_t n, ca, ce;
    double i, a, d, dh;
    int64_t floor;
    bool off;
    Zone zone;
  } cases[] = {
      {"unstable abstract", 3, 0, 4, 1, 1, 1, 0, 5, true, kZoneUseless},
      {"rigid at the floor", 3, 5, 0, 0, 0, 1, 0, 5, true, kZonePain},
      {"stable under the floor", 3, 4, 0, 0, 0, 1, 0, 5, false, kZoneNeutral},
      {"distance at the threshold", 3, 0, 4, 1, 0.7, 0.7, 0, 5, false, kZoneNeutral},
      {"just over it", 3, 0, 4, 1, 0.701, 0.701, 0, 5, true, kZoneUseless},
      {"two types", 2, 0, 4, 1, 1, 1, 0, 5, false, kZoneNeutral},
      {"no couplings", 3, 0, 0, 0, 0, 1, 0, 5, false, kZoneNeutral},
      {"mostly data holders", 3, 9, 0, 0, 0, 1, 0.6, 5, false, kZoneNeutral},
      {"half unstable", 3, 1, 1, 0.5, 1, 0.5 + 0.3, 0, 5, true, kZoneUseless},
      {"on the sequence", 4, 1, 1, 0.5, 0.5, 0, 0, 5, false, kZoneMainSequence},
      {"near it", 4, 1, 1, 0.5, 0.3, 0.2, 0, 5, false, kZoneMainSequence},
      {"type-less", 0, 9, 0, 0, 0, 0, 0, 5, false, kZoneNeutral},
  };
  // The fields are set directly, so a row need not be a record compute could produce. Most rows
  // that are not off the sequence miss one condition, such as one type too few, a Ca one below the
  // floor or a data holder ratio of exactly 0.6.
  for (const Case& c : cases) {
    PackageMetric m;
    m.ClassesInterfaces = c.n;
    m.Ca = c.ca;
    m.Ce = c.ce;
    m.Instability = c.i;
    m.Abstractness = c.a;
    m.Distance = c.d;
    m.DataHolderRatio = c.dh;
    m.RigidCaFloor = c.floor;
    EXPECT_EQ(isOffMainSequence(m), c.off) << c.name;
    EXPECT_EQ(Classify(m), c.zone) << c.name;
  }
}

TEST(AggregateMetrics, CountsMeansAndMostCoupled) {
  const Aggregate empty = aggregateMetrics({});
  // One sum checks three counters, which works because none of them can be negative.
  EXPECT_EQ(empty.Analyzed + empty.Typeless + empty.OffMain, 0);
  EXPECT_EQ(empty.MeanInstability, 0);
  EXPECT_FALSE(empty.MostCoupled.has_value());
  EXPECT_EQ(empty.RigidCaFloor, 5);

  auto store = testing::LoadOrFail("packages.jsonl");
  const Aggregate agg = aggregateMetrics(Compute(store.get()));
  EXPECT_EQ(agg.Analyzed, 8);
  EXPECT_EQ(agg.Typeless, 1);
  // src/core in the zone of pain and src/abstract in the useless one.
  EXPECT_EQ(agg.OffMain, 2);
  EXPECT_EQ(agg.MeanInstability, 0.75);  // 6 of 8 unstable
  // Distance 1 for src/core, src/abstract and src/models, 0 for the other five: 3 / 8. src/empty
  // also has distance 1 but no types, so it stays out of the mean.
  EXPECT_EQ(agg.MeanDistance, 0.375);
  EXPECT_EQ(agg.RigidCaFloor, 6);
  ASSERT_TRUE(agg.MostCoupled.has_value());
  EXPECT_EQ(agg.MostCoupled->Package, "src/core");

  // The first record of the greatest Ca wins; type-less ones take part.
  PackageMetric a = Typed(0, 7), b = Typed(2, 7), c = Typed(1, 3);
  a.Package = "a";
  b.Package = "b";
  // c leads with Ca 3, a replaces it with 7, and b only equals that. a has no types, so the test
  // also shows that the choice is made before type-less packages are skipped.
  const Aggregate tie = aggregateMetrics({c, a, b});
  ASSERT_TRUE(tie.MostCoupled.has_value());
  EXPECT_EQ(tie.MostCoupled->Package, "a");
  // A Ca of 0 does not exceed the starting value 0, so nothing is chosen even though the list has
  // a typed package.
  EXPECT_FALSE(aggregateMetrics({Typed(3, 0)}).MostCoupled.has_value());
}

TEST(PackageMetricJson, KeysInOrderRepoLeftOutWhenEmpty) {
  PackageMetric m;
  m.Package = "src/core";
  m.ClassesInterfaces = 3;
  m.Ca = 6;
  m.Instability = 0.063;
  m.Distance = 1;
  // Set to a value that occurs nowhere else, so the exact comparison below would fail if the floor
  // were written.
  m.RigidCaFloor = 9;
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, m);
  EXPECT_EQ(out,
            "{\"package\":\"src/core\",\"classes_interfaces\":3,\"afferent_couplings\":6,\"efferent_couplings\":0,"
            "\"instability\":0.063,\"abstractness\":0,\"distance\":1,\"data_holder_ratio\":0}");
}

}  // namespace
}  // namespace tarvo::metrics
