/*
 * Runs the import signal alone through crossrepo::ComputeLinks on hand-built facts and compares
 * the resulting dependency edges as text. Module, Importer and Type build the facts, and Edges
 * turns each edge into one string with its samples, count and signal name. The expected lists also
 * fix the order of the edges, which need not follow the order of the facts.
 */
#include "internal/linkers/crossrepo/signals/imports/signal.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/linkers/crossrepo/crossrepo.h"

namespace tarvo::signals::imports {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A name such as "src" gives the repository a top directory, and a package such as "@acme/web"
// gives it the scope "@acme". With an empty package the property stays unset.
facts::Fact Module(std::string_view repo, std::string_view name, std::string_view package = "") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  f.repo = repo;
  if (!package.empty()) f.SetProp("package_name", base::Str(package));
  return f;
}

facts::Fact Importer(std::string_view repo, std::vector<std::string> targets, std::string_view rel = "imports") {
  facts::Fact f;
  f.kind = "dependency";
  f.name = "imports of " + std::string(repo);
  f.repo = repo;
  for (auto& t : targets) f.AddRelation(rel, t);
  return f;
}

facts::Fact Type(std::string_view repo, std::string_view fqn) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = fqn;
  f.repo = repo;
  f.SetProp("fqn", base::Str(fqn));
  return f;
}

// "consumer -> provider: samples" for every edge the signal made.
std::vector<std::string> Edges(const std::vector<facts::Fact>& facts) {
  Signal signal;
  std::vector<plugin::CrossRepoSignal*> signals = {&signal};
  std::vector<std::string> out;
  for (const auto& f : crossrepo::ComputeLinks(facts, {}, signals, vocab::Default())) {
    if (f.kind != "dependency") continue;
    out.push_back(f.name.str() + ": " + base::format_value(f.PropAny("import_samples")) + " " +
                  base::format_value(f.PropAny("import_count")) + " " + base::format_value(f.PropAny("via")));
  }
  return out;
}

TEST(ImportSignal, RelativeAbsoluteAndOwnTopDirectoryPathsLinkNothing) {
  // Repositories named src and util exist, so "src/components/Button" and "./util" would have a
  // provider if the path rules did not stop them first: one starts with web's own top directory,
  // the other is relative.
  EXPECT_THAT(Edges({Module("web", "src"), Module("src", "lib"), Module("util", "x"),
                     Importer("web", {"./util", "/abs/path", "  ", "src/components/Button"})}),
              IsEmpty());
}

TEST(ImportSignal, OwnPackageScopeLinksNothingOtherScopesResolveBySegment) {
  // Both acme and billing are repositories, so "@acme/billing" could go to either. Web's own scope
  // stops it for web, while shop takes the first segment.
  const std::vector<facts::Fact> base = {Module("web", "app", "@acme/web"), Module("acme", "core"),
                                         Module("billing", "b"), Module("shop", "s")};
  auto facts = base;
  facts.push_back(Importer("web", {"@acme/billing"}));
  EXPECT_THAT(Edges(facts), IsEmpty());

  facts = base;
  facts.push_back(Importer("shop", {"@acme/billing"}));
  EXPECT_THAT(Edges(facts), ElementsAre("shop -> acme: [@acme/billing] 1 [import]"));

  // With no acme repository the first segment resolves to nothing, and the second one decides.
  facts = {Module("billing", "b"), Module("shop", "s"), Importer("shop", {"@acme/billing"})};
  EXPECT_THAT(Edges(facts), ElementsAre("shop -> billing: [@acme/billing] 1 [import]"));
}

TEST(ImportSignal, FirstSegmentNamingAnotherRepositoryWins) {
  const std::vector<facts::Fact> repos = {Module("acme", "a"), Module("billing", "b"), Module("shop", "s")};
  auto facts = repos;
  // No repository is called vendor-libs, so shop stops at acme. For acme itself that segment is
  // the importer, which is skipped, and billing is next.
  facts.push_back(Importer("shop", {"vendor-libs/acme/billing"}));
  facts.push_back(Importer("acme", {"vendor-libs/acme/billing"}));
  // The spelling differs from billing-service in case and separator, yet resolves to it and not to
  // billing.
  facts.push_back(Importer("shop", {"lib/Billing_Service"}));
  facts.push_back(Module("billing-service", "x"));
  EXPECT_THAT(Edges(facts), ElementsAre("acme -> billing: [vendor-libs/acme/billing] 1 [import]",
                                        "shop -> acme: [vendor-libs/acme/billing] 1 [import]",
                                        "shop -> billing-service: [lib/Billing_Service] 1 [import]"));
}

TEST(ImportSignal, QualifiedNamesLinkToTheOnlyDeclaringRepository) {
  // Money and its package are declared by both ledger and billing, so neither the type nor
  // "com.acme.shared.*" gives an edge. "com.acme.billing" is a package without ".*" and names no
  // type.
  std::vector<facts::Fact> facts = {
      Type("billing", "com.acme.billing.Invoice"), Type("billing", "com.acme.billing.Payment"),
      Type("ledger", "com.acme.ledger.Entry"),     Type("ledger", "com.acme.shared.Money"),
      Type("billing", "com.acme.shared.Money"),    Module("shop", "s"),
      Importer("shop", {"com.acme.billing.Invoice", "com.acme.ledger.*", "com.acme.billing.Invoice.create",
                        "com.acme.shared.Money", "com.acme.shared.*", "com.acme.billing"}),
      Importer("billing", {"com.acme.billing.Invoice"}),
  };
  EXPECT_THAT(Edges(facts),
              ElementsAre("shop -> billing: [com.acme.billing.Invoice com.acme.billing.Invoice.create] 2 [import]",
                          "shop -> ledger: [com.acme.ledger.*] 1 [import]"));
}

TEST(ImportSignal, DependsOnCountsLikeImportsAndSamplesAreDistinctTargets) {
  // billing/client occurs three times under two relations but is one sample, so with "billing" the
  // count is 2. The "calls" relation adds nothing.
  std::vector<facts::Fact> facts = {Module("billing", "b"), Module("shop", "s"),
                                    Importer("shop", {"billing/client", "billing/client"}),
                                    Importer("shop", {"billing/client", "billing"}, "depends_on"),
                                    Importer("shop", {"billing/other"}, "calls")};
  EXPECT_THAT(Edges(facts), ElementsAre("shop -> billing: [billing billing/client] 2 [import]"));
}

TEST(ImportSignal, SplittingHelpers) {
  EXPECT_EQ(leadingSegment("@acme//billing"), "acme");
  EXPECT_EQ(leadingSegment("//x/y"), "x");
  EXPECT_EQ(leadingSegment("@"), "");
  EXPECT_THAT(importCandidates("@@a//b/"), ElementsAre("@a", "b"));
}

}  // namespace
}  // namespace tarvo::signals::imports
