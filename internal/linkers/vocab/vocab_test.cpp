#include <gtest/gtest.h>

#include "internal/linkers/vocab/vocab.h"

namespace tarvo::vocab {
namespace {

TEST(VocabFingerprint, WritesEverySectionInItsFixedForm) {
  Set s = Default();
  s.generic_path_segments = {"v1", "api"};
  s.format_extensions = {".yaml", ".json"};
  s.topic_owner_separator = ".";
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

  s.match_literal_against_params = true;
  s.service_aliases = {{"pay", "payments"}, {"auth", "identity"}};
  EXPECT_TRUE(s.Fingerprint().ends_with(
      "min_file_similarity=0.5000;\nmatch_literal_against_params:true\nservice_aliases:auth=identity;pay=payments;"));
}

}  // namespace
}  // namespace tarvo::vocab
