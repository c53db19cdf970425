/*
 * Compares vocabularies mostly through their fingerprints, byte for byte, so a changed spelling,
 * order or number format shows up here before it alters configuration hashes. The overlay tests
 * start from Default(), set just the fields under test and look at the Set or the error message
 * that Apply returns. Each test builds its own values, so they share no state and need no order.
 */
#include <functional>

#include <gtest/gtest.h>

#include "internal/linkers/vocab/vocab.h"

namespace tarvo::vocab {
namespace {

// The expected text lists words sorted and joined by commas, and an empty word list still gets its
// name and colon. The false flag and the empty alias map leave no line at all.
TEST(VocabFingerprint, WritesEverySectionInItsFixedForm) {
  Set s;
  s.generic_path_segments = {"v1", "api"};
  s.format_extensions = {".yaml", ".json"};
  s.topic_owner_separator = ".";
  // Filled by position in the field order of Thresholds, so 0.25 is max_vocab_repo_share and 4 is
  // min_repos_for_vocab_filter. The text has its own order: the six whole numbers first, then the
  // two fractions with four decimals.
  s.thresholds = {2, 3, 0.25, 4, 0.5, 1000, 50, 10};
  EXPECT_EQ(s.Fingerprint(),
            "generic_path_segments:api,v1\n"
            "generic_type_names:\n"
            "framework_conventions:\n"
            "generic_component_names:\n"
            "convention_suffixes:\n"
            "non_contract_paths:\n"
            "format_extensions:.json,.yaml\n"
            "topic_owner_separator:.\n"
            "thresholds:min_shared_segments=2;min_shared_symbols=3;min_repos_for_vocab_filter=4;"
            "max_compared_file_bytes=1000;max_facts_per_identity_repo=50;max_samples=10;"
            "max_vocab_repo_share=0.2500;min_file_similarity=0.5000;");

  // An optional section brings its own leading newline, so the text up to the thresholds stays the
  // same when one is switched on.
  s.match_literal_against_params = true;
  s.service_aliases = {{"pay", "payments"}, {"auth", "identity"}};
  EXPECT_TRUE(s.Fingerprint().ends_with(
      "min_file_similarity=0.5000;\nmatch_literal_against_params:true\nservice_aliases:auth=identity;pay=payments;"));
}

}  // namespace
}  // namespace tarvo::vocab

namespace tarvo::vocab {
namespace {

// An edit to a built-in word or threshold changes this text, and with it the hash of
// configurations that rest on the defaults, so alter the expectation only on purpose.
TEST(VocabDefault, FingerprintOfTheDefaultsIsStable) {
  const std::string fp = Default().Fingerprint();
  EXPECT_EQ(fp,
            "generic_path_segments:api,graphql,health,healthcheck,healthz,info,live,livez,metrics,ping,"
            "ready,readyz,status,version\n"
            "generic_type_names:base,common,config,context,data,entry,error,exception,helper,impl,info,"
            "item,logger,main,manager,model,node,options,request,response,result,settings,status,test,"
            "util,utils,value\n"
            "framework_conventions:Ability,ApplicationCable::Channel,ApplicationCable::Connection,"
            "ApplicationController,ApplicationHelper,ApplicationJob,ApplicationMailer,ApplicationRecord\n"
            "generic_component_names:avatar,badge,banner,button,card,cell,container,dialog,footer,form,"
            "header,icon,label,layout,list,menu,modal,nav,overlay,page,panel,row,section,sidebar,spinner,"
            "title,toast,tooltip,wrapper\n"
            "convention_suffixes:Props,State,Type,Types\n"
            "non_contract_paths:.gen.,.generated.,.pb.,.spec.,.stories.,.test.,/__mocks__/,/__tests__/,"
            "/db/migrate/,/factories/,/fixtures/,/mocks/,/spec/support/,_pb2.,_spec.,_test.\n"
            "format_extensions:.json,.xml\n"
            "topic_owner_separator:.\n"
            "thresholds:min_shared_segments=2;min_shared_symbols=3;min_repos_for_vocab_filter=4;"
            "max_compared_file_bytes=1048576;max_facts_per_identity_repo=3;max_samples=25;"
            "max_vocab_repo_share=0.5000;min_file_similarity=0.5000;");
  auto applied = Apply(Default(), nullptr);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied->Fingerprint(), fp);
}

TEST(VocabApply, ListChangesAddThenRemoveAndKeepOrderAndDuplicates) {
  Overlay o;
  // "both" is added and removed in one overlay; removal runs last, so the word ends up absent.
  o.generic_path_segments = {{"v2", "both"}, {"api", "both"}};
  o.convention_suffixes = {{"Dto"}, {"Props"}};
  o.non_contract_paths = {{"/x/", "/y/"}, {"/y/"}};
  // The defaults already hold .json. A list, unlike a set, keeps the second copy, and the
  // fingerprint shows it twice.
  o.format_extensions = {{".json"}, {}};
  o.topic_owner_separator = "-";
  o.match_literal_against_params = true;
  auto s = Apply(Default(), &o);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_TRUE(s->generic_path_segments.contains("v2"));
  EXPECT_FALSE(s->generic_path_segments.contains("both"));
  EXPECT_FALSE(s->generic_path_segments.contains("api"));
  // Props drops out, the other defaults stay in their built-in, unsorted order, and Dto goes to
  // the end.
  EXPECT_EQ(s->convention_suffixes, (std::vector<std::string>{"Types", "Type", "State", "Dto"}));
  EXPECT_EQ(s->non_contract_paths.back(), "/x/");
  EXPECT_EQ(s->topic_owner_separator, "-");
  EXPECT_TRUE(s->match_literal_against_params);
  EXPECT_NE(s->Fingerprint().find("\nformat_extensions:.json,.json,.xml\n"), std::string::npos);
  EXPECT_TRUE(s->Fingerprint().ends_with("\nmatch_literal_against_params:true"));
}

TEST(VocabApply, SuffixOrderDoesNotChangeTheFingerprint) {
  Set a = Default(), b = Default();
  // The same four suffixes as the built-in list, but in another order: the sorting belongs to the
  // text, not to the Set.
  b.convention_suffixes = {"State", "Type", "Types", "Props"};
  EXPECT_EQ(a.Fingerprint(), b.Fingerprint());
}

TEST(VocabApply, ThresholdsAreCheckedAndAnyInvalidOneFailsTheOverlay) {
  struct Case {
    std::function<void(ThresholdOverlay&)> set;
    std::string error;  // empty: accepted
  };
  // Shares must lie above 0 and may reach 1. The two-field rows assign in the reverse of the
  // reported order, which shows that messages follow a fixed order and not that of assignment.
  const std::vector<Case> cases = {
      {[](auto& t) { t.max_samples = 0; }, "linking.thresholds.max_samples = 0, must be >= 1"},
      {[](auto& t) { t.min_repos_for_vocab_filter = 1; },
       "linking.thresholds.min_repos_for_vocab_filter = 1, must be >= 2"},
      {[](auto& t) { t.max_vocab_repo_share = 1.0; }, ""},
      {[](auto& t) { t.max_vocab_repo_share = 0.0; },
       "linking.thresholds.max_vocab_repo_share = 0, must be within (0, 1]"},
      {[](auto& t) { t.min_file_similarity = 1.5; },
       "linking.thresholds.min_file_similarity = 1.5, must be within (0, 1]"},
      {[](auto& t) { t.min_file_similarity = 0.0, t.max_samples = 0; },
       "linking.thresholds.max_samples = 0, must be >= 1; "
       "linking.thresholds.min_file_similarity = 0, must be within (0, 1]"},
      {[](auto& t) { t.min_shared_symbols = 0, t.min_shared_segments = -3; },
       "linking.thresholds.min_shared_segments = -3, must be >= 1; "
       "linking.thresholds.min_shared_symbols = 0, must be >= 1"},
  };
  for (const Case& c : cases) {
    Overlay o;
    // A valid change rides along in each case: it must arrive when the thresholds pass, while a
    // bad threshold gives an error instead of a Set.
    o.generic_type_names.add = {"widget"};
    c.set(o.thresholds);
    auto s = Apply(Default(), &o);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.error().message();
      EXPECT_EQ(s->thresholds.max_vocab_repo_share, 1.0);
      EXPECT_TRUE(s->generic_type_names.contains("widget"));
    } else {
      ASSERT_FALSE(s.ok()) << c.error;
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
}

TEST(VocabFingerprint, EndsWithTheAliasesInKeyOrder) {
  Set s = Default();
  // The flag stays false here, so the alias line follows the thresholds directly.
  s.service_aliases = {{"b", "x"}, {"a", "y"}};
  EXPECT_TRUE(s.Fingerprint().ends_with("min_file_similarity=0.5000;\nservice_aliases:a=y;b=x;"));
}

}  // namespace
}  // namespace tarvo::vocab
