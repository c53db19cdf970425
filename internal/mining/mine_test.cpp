// The driver, the scopes, the shared operations and the ranking.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/facts/store.h"
#include "internal/mining/placement.h"
#include "internal/mining/scope.h"
#include "internal/mining/testutil.h"

namespace tarvo::mining {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MakeFact;
using testing::MineFacts;

TEST(MiningShared, IdentityKeyEscapesItsSeparator) {
  // An empty part still takes its place, hence the two bars in a row; a bar inside a part gets a
  // backslash, so it cannot pass for a separator.
  EXPECT_EQ(identityKey({"forbid-edge", "", "a|b"}), "forbid-edge||a\\|b");
  // The backslash is doubled as well. Otherwise the parts "a\" and "b" would join to a\|b, the
  // same key as the single part "a|b".
  EXPECT_EQ(identityKey({"x\\y", "z"}), "x\\\\y|z");
}

TEST(MiningShared, ClustersAndPrefixes) {
  struct Case {
    std::string path;
    std::string cluster;
    std::vector<std::string_view> prefixes;
  };
  // A file at the root has no cluster and no prefixes. Prefixes stop at three directories, so
  // a/b/c/d is not listed for the fourth path. In a//x.rb the empty segment counts as a directory:
  // the second slash is at position 2, which gives "a/".
  const Case cases[] = {
      {"app/models/user.rb", "app/models", {"app", "app/models"}},
      {"lib/x.rb", "lib", {"lib"}},
      {"x.rb", "", {}},
      {"a/b/c/d/e.rb", "a/b", {"a", "a/b", "a/b/c"}},
      {"a//x.rb", "a/", {"a", "a/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clusterOf(c.path), c.cluster) << c.path;
    EXPECT_EQ(clusterPrefixes(c.path), c.prefixes) << c.path;
  }
}

TEST(MiningShared, TopPatternsAndExceptionClause) {
  // Named facts, because each member below holds a pointer to its fact.
  facts::Fact a = MakeFact("symbol", "a", "app/x.rb"), b = MakeFact("symbol", "b", "app/y.rb"),
              g = MakeFact("symbol", "g", "Gemfile"), r = MakeFact("symbol", "r", "/abs.rb");
  // The two app files fold into one pattern. A path without a slash, or with its first slash at
  // position 0, has no top directory and stands whole. The order is by bytes: "/", then "G", then
  // "a".
  EXPECT_THAT(topPatterns({{"a", "app/x.rb", &a}, {"b", "app/y.rb", &b}, {"g", "Gemfile", &g}, {"r", "/abs.rb", &r}}),
              ElementsAre("/abs.rb", "Gemfile", "app/**"));
  EXPECT_EQ(exceptionClause({}), "No exceptions in the mined snapshot.");
  // The detail "d" is not printed, and an empty file leaves out the parentheses.
  EXPECT_EQ(exceptionClause({{"a -> b", "app/x.rb", "d"}, {"c", "", ""}}), "Exceptions: a -> b (app/x.rb), c.");
}

TEST(MiningScope, MembersTakeTheSmallestFileAndDropTheRepoPrefix) {
  // Y loses its "svc/" prefix because its file lies under its repository label; Z has the same
  // label but keeps its path, which does not begin with it. F goes to the carriers, and the
  // nameless fact adds only its file.
  const std::vector<facts::Fact> facts = {
      MakeFact("symbol", "X", "b.rb"), MakeFact("symbol", "X", "a.rb"), MakeFact("symbol", "X", ""),
      MakeFact("symbol", "Y", "svc/app/y.rb", {}, {}, "svc"), MakeFact("symbol", "Z", "other/z.rb", {}, {}, "svc"),
      MakeFact("file_ref", "F", "f.rb"), MakeFact("symbol", "", "n.rb"), MakeFact("dependency", "D", "d.rb")};
  std::vector<const facts::Fact*> refs;
  for (const auto& f : facts) refs.push_back(&f);
  Config cfg;
  suppressedCounts counts;
  facts::Store store;
  // The scope keeps the address of this object, so it must outlive the scope.
  const placement place(store);
  const scope s = newScope(refs, "", cfg, counts, place);
  std::vector<std::string> all;
  for (const member& m : s.allFacts[3]) all.push_back(std::string(m.name) + "@" + std::string(m.file));
  // This list keeps repeated names and facts without a file; the empty file sorts first.
  EXPECT_THAT(all, ElementsAre("X@", "X@a.rb", "X@b.rb", "Y@app/y.rb", "Z@other/z.rb"));
  std::vector<std::string> kept;
  for (const member& m : s.members[3]) kept.push_back(std::string(m.name) + "@" + std::string(m.file));
  // Facts without a file are passed over before the first of each name is taken, so X gets a.rb
  // rather than the empty file.
  EXPECT_THAT(kept, ElementsAre("X@a.rb", "Y@app/y.rb", "Z@other/z.rb"));
  EXPECT_EQ(s.allFacts[kDependencyList].size(), 1u);
  for (const auto& ms : s.members) {
    for (const member& m : ms) EXPECT_NE(m.name, "D");
  }
}

// Two classes per repository under app/models that define save, beside two
// under app/lib that do not.
std::vector<facts::Fact> repoClasses(const std::string& repo) {
  std::vector<facts::Fact> out;
  for (std::string cls : {"A", "B"}) {
    out.push_back(MakeFact("symbol", cls, repo + "/app/models/" + cls + ".rb", {{"symbol_kind", "class"}}, {}, repo));
    // This name has no symbol_kind, so it is not itself a plain class; it counts as the method
    // save of the class before the "#".
    out.push_back(MakeFact("symbol", cls + "#save", repo + "/app/models/" + cls + ".rb", {}, {}, repo));
  }
  for (std::string cls : {"L", "M"}) {
    out.push_back(MakeFact("symbol", cls, repo + "/app/lib/" + cls + ".rb", {{"symbol_kind", "class"}}, {}, repo));
  }
  return out;
}

TEST(MiningRun, ScopesPerRepositoryInLabelOrder) {
  // Repository b comes first here, so the expected order cannot come from the order of the facts.
  std::vector<facts::Fact> facts = repoClasses("b");
  for (auto& f : repoClasses("a")) facts.push_back(std::move(f));
  // Unlabelled: part of the fact count, of no scope.
  facts.push_back(MakeFact("symbol", "Loose", "app/models/loose.rb", {{"symbol_kind", "class"}}));
  // In each scope save has a rate of 2/2 under app/models, above the 2/4 over all plain classes.
  // Under app it is 2/4, below the 0.9 asked for, so only the deeper directory is proposed.
  const Report r = MineFacts(facts, Config{0, 0.9, 0, false});
  EXPECT_EQ(r.Config.MinSupport, 1);
  // Six facts from each repository and the unlabelled one.
  EXPECT_EQ(r.FactCount, 13);
  std::vector<std::string> defines;
  for (const Candidate& c : r.Candidates) {
    if (c.Family == "method-presence") defines.push_back(c.Service + ": " + c.Statement + " " + c.Rule.id);
  }
  // The id is made without the service, so both scopes make the same one and the second in service
  // order gets "-2". Both score 2 * 1, and the tie keeps that order.
  EXPECT_THAT(defines, ElementsAre("a: [a] 2/2 plain classes under app/models/ define save mined-app-models-defines-save",
                                   "b: [b] 2/2 plain classes under app/models/ define save mined-app-models-defines-save-2"));
  ASSERT_EQ(r.Suppressed.size(), 5u);
  std::vector<std::string> families;
  for (const auto& s : r.Suppressed) families.push_back(s.Family);
  EXPECT_THAT(families, ElementsAre("allow-only", "forbid-edge", "method-presence", "naming", "prop-implication"));
}

TEST(MiningRun, OneLabelIsOneScopeWithoutService) {
  const Report r = MineFacts(repoClasses("a"), Config{1, 0.9, 0, false});
  const Candidate* c = testing::FindFamily(r, "method-presence");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Service, "");
  EXPECT_EQ(c->Statement, "2/2 plain classes under app/models/ define save");
  // The prefix "a/" is still removed, since that goes by the label of the fact and not by the
  // service of the scope.
  EXPECT_EQ(c->Components[0].match, std::vector<std::string>{"app/models/**"});
}

TEST(MiningRun, EmptyStoreGivesFiveZeroCounts) {
  const Report r = MineFacts({}, Config{});
  EXPECT_EQ(r.FactCount, 0);
  EXPECT_THAT(r.Candidates, IsEmpty());
  ASSERT_EQ(r.Suppressed.size(), 5u);
  for (const auto& s : r.Suppressed) {
    EXPECT_EQ(s.BelowSupportFloor + s.OverExceptionCeiling + s.Tautological, 0) << s.Family;
  }
}

// Service and Components stay empty, so only family and statement decide the first order and no
// component is renamed.
Candidate finalizeCandidate(std::string family, std::string statement, std::string id, int64_t denominator,
                            double confidence) {
  Candidate c;
  c.Family = std::move(family);
  c.Statement = std::move(statement);
  c.Rule.id = std::move(id);
  c.Rule.mode = "advisory";
  c.Denominator = denominator;
  c.Confidence = confidence;
  return c;
}

TEST(MiningFinalize, RepeatedIdsAreNumberedAndEqualScoresKeepTheirOrder) {
  // The scores are 10, 10, 10, 4 and 30: naming b ranks last despite its confidence of 1, because
  // the denominator weighs in. The input order differs from the statement order, so numbering by
  // position would give "c" the bare id.
  std::vector<Candidate> in = {
      finalizeCandidate("naming", "c", "mined-app", 20, 0.5),
      finalizeCandidate("naming", "a", "mined-app", 20, 0.5),
      finalizeCandidate("forbid-edge", "z", "mined-app", 20, 0.5),
      finalizeCandidate("naming", "b", "mined-b", 4, 1),
      finalizeCandidate("allow-only", "q", "other", 30, 1),
  };
  const std::vector<Candidate> out = finalize(in);
  std::vector<std::string> got;
  for (const Candidate& c : out) got.push_back(c.Family + "/" + c.Statement + "=" + c.Rule.id);
  // forbid-edge z, naming a, naming c take mined-app, -2, -3 in (family,
  // statement) order, and keep it among equal scores.
  EXPECT_THAT(got, ElementsAre("allow-only/q=other", "forbid-edge/z=mined-app", "naming/a=mined-app-2",
                               "naming/c=mined-app-3", "naming/b=mined-b"));
  // The YAML is rendered when asked for, so it shows the id as numbered.
  EXPECT_THAT(out[2].YAML(), ::testing::HasSubstr("  - id: \"mined-app-2\"\n"));
}

}  // namespace
}  // namespace tarvo::mining
