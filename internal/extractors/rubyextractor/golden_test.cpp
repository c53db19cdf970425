// End-to-end runs of Extract and the test-reference pass over the small
// repositories under testdata/, as the engine drives them. Each fixture's
// whole output is compared with its expected.jsonl; run with
// TARVO_UPDATE_GOLDEN=1 to rewrite those files after an intended change, and
// review the diff.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/facts/testing.h"
#include "internal/facts/vocab.h"

namespace tarvo::rubyextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

const std::string kGoldenTestdata = TARVO_TESTDATA;

// Extract over the fixture's walked files, then ExtractTestRefs over the
// test files the extractor owns: with the engine's default globs a test file
// goes to the test pass only.
plugin::FactList goldenExtractRepo(const std::string& root) {
  std::vector<std::string> all = detectnames::Walk(root);
  std::erase(all, "expected.jsonl");
  RubyExtractor rb;
  std::vector<std::string> sources, tests;
  for (const std::string& f : all) {
    if (!facts::IsTestPath(f)) {
      sources.push_back(f);
    } else if (rb.OwnsFile(f)) {
      tests.push_back(f);
    }
  }
  // The packwerk pass logs to standard error with a time stamp; the log is
  // no part of the golden output.
  ::testing::internal::CaptureStderr();
  auto facts = rb.Extract(base::Context(), root, sources);
  auto refs = rb.ExtractTestRefs(base::Context(), root, tests, all);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  EXPECT_TRUE(refs.ok());
  plugin::FactList out;
  if (facts.ok()) out = std::move(*facts);
  if (refs.ok()) out.insert(out.end(), refs->begin(), refs->end());
  return out;
}

class GoldenFixture : public ::testing::TestWithParam<const char*> {};

// The output is also compared with a second run's: the parallel passes and
// the sets behind module facts and pending models must not leak their order.
TEST_P(GoldenFixture, OutputMatchesExpectedAndIsStable) {
  const std::string root = kGoldenTestdata + "/" + GetParam();
  const std::string got = FactLines(goldenExtractRepo(root));
  EXPECT_EQ(FactLines(goldenExtractRepo(root)), got) << "two runs over " << GetParam() << " differ";
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", got);
}

INSTANTIATE_TEST_SUITE_P(Repositories, GoldenFixture,
                         ::testing::Values("rails-app", "rails-structure", "packwerk", "ruby-lib", "rails-views", "rails-engines", "jsonapi-app", "grape-api", "ruby-clients", "rails-routes"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// The facts a user looks for first, checked by name so that a refreshed
// golden cannot quietly lose them. An empty want asks only that the prop be
// there; a want beginning with "->" names a relation target instead.
TEST(GoldenFixtures, CarryTheHeadlineFacts) {
  struct Want {
    const char* fixture;
    const char* kind;
    const char* name;
    const char* key;
    const char* want;
  };
  const Want wants[] = {
      {"rails-app", "symbol", "Billing::Invoice#total", "cyclomatic", ""},
      {"rails-app", "symbol", "Billing::Invoice#total", "loop_depth", ""},
      {"rails-app", "symbol", "Billing::Invoice#total", "calls_in_loop", ""},
      {"rails-app", "symbol", "Billing::Invoice#total", "calls", "->Rounding.clamp"},
      {"rails-app", "module", "app/controllers", "rails_component", "controller"},
      {"rails-app", "module", "app/models/concerns", "rails_component", "concern"},
      {"rails-app", "module", "db/migrate", "module_role", "tooling"},
      {"rails-app", "storage", "User", "table", "users"},
      {"rails-app", "storage", "User", "columns", "created_at email id updated_at"},
      {"rails-app", "storage", "Person", "table", "people"},
      {"rails-app", "storage", "Person", "fk_constraints", "user_id->users"},
      {"rails-app", "storage", "Billing::Invoice", "table", "billing_invoices"},
      {"rails-app", "association", "Order#line_items", "target", "LineItem"},
      {"rails-app", "association", "Post#tags", "through", "taggings"},
      {"rails-app", "association", "Admin<User", "macro", "inherits"},
      {"rails-app", "dependency", "User -> Comparable", "implements", "->Comparable"},
      {"rails-app", "dependency", "app/controllers -> app/models", "coupling_kind", "reference"},
      {"rails-app", "dependency", "render: app/views/orders/show.html.erb -> form", "depends_on",
       "->app/views/orders/_form.html.erb"},
      {"rails-app", "dependency", "render: app/views/orders/show.html.erb -> line_items/line", "depends_on",
       "->app/views/line_items/_line.html.haml"},
      {"rails-app", "test_ref", "spec/models/order_spec.rb", "calls", "->Order"},
      {"rails-app", "extraction", "ruby:calls", "edge_coverage", ""},
      {"rails-app", "extraction", "ruby:associations", "unresolved_macros", "polymorphic_association=2"},
      // Tables after a partitioned, an inherited and a WITH table still close.
      {"rails-structure", "storage", "Person", "columns", "first_name id last_name user_id"},
      {"rails-structure", "storage", "LineItem", "fk_constraints", "order_id->orders"},
      {"rails-structure", "storage", "Event", "columns", "created_at id order user_id"},
      {"packwerk", "module", "root", "depends_on", "->packs/billing"},
      {"packwerk", "module", "packs/billing", "depends_on", "->root"},
      {"packwerk", "dependency", ". -> packs/billing", "coupling_kind", "packwerk"},
      {"packwerk", "association", "Billing::Invoice#customer", "target", "Customer"},
      {"ruby-lib", "module", "bin", "module_role", "tooling"},
      {"ruby-lib", "file_ref", "bin/textkit", "calls", "->Textkit::Slugger.slugify"},
      {"ruby-lib", "file_ref", "Rakefile", "calls", "->Rake::TestTask.new"},
      {"ruby-lib", "dependency", "Textkit::HTMLParser -> Comparable", "implements", "->Comparable"},
  };
  std::map<std::string, plugin::FactList, std::less<>> runs;
  for (const Want& w : wants) {
    auto [it, fresh] = runs.try_emplace(w.fixture);
    if (fresh) it->second = goldenExtractRepo(kGoldenTestdata + "/" + w.fixture);
    const facts::Fact* f = FindFact(it->second, w.kind, w.name);
    const std::string what = std::string(w.fixture) + ": " + w.kind + " " + w.name;
    if (f == nullptr) {
      ADD_FAILURE() << what << " is missing";
      continue;
    }
    const std::string_view want = w.want;
    if (want.starts_with("->")) {
      EXPECT_TRUE(f->HasRelation(w.key, want.substr(2))) << what << " lacks " << w.key << " " << want.substr(2);
    } else if (want.empty()) {
      EXPECT_NE(f->Prop(w.key), nullptr) << what << " lacks " << w.key;
    } else {
      EXPECT_EQ(f->PropString(w.key), want) << what << " " << w.key;
    }
  }
  // packs/billing is matched by two package paths and is one package; the
  // private method of a model has a fact of its own, not exported.
  int billing = 0;
  for (const facts::Fact& f : runs["packwerk"]) billing += f.kind == "module" && f.name == "packs/billing";
  EXPECT_EQ(billing, 1);
  const facts::Fact* normalize = FindFact(runs["rails-app"], "symbol", "User#normalize_email");
  ASSERT_NE(normalize, nullptr);
  EXPECT_NE(normalize->Prop("exported"), nullptr);
  EXPECT_FALSE(normalize->PropBool("exported"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
