// The linking vocabulary: the words and thresholds with which the
// cross-repository linker tells a real link from a shared generic name,
// built from the built-in defaults and the overlay of a configuration's
// `linking` section. Once built it is only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::vocab {

using WordSet = std::set<std::string, std::less<>>;

struct Thresholds {
  int64_t min_shared_segments = 0;
  int64_t min_shared_symbols = 0;
  double max_vocab_repo_share = 0;
  int64_t min_repos_for_vocab_filter = 0;
  double min_file_similarity = 0;
  int64_t max_compared_file_bytes = 0;
  int64_t max_facts_per_identity_repo = 0;
  int64_t max_samples = 0;
};

struct Set {
  WordSet generic_path_segments;
  WordSet generic_type_names;
  WordSet framework_conventions;
  WordSet generic_component_names;
  std::vector<std::string> convention_suffixes;
  std::vector<std::string> non_contract_paths;
  std::vector<std::string> format_extensions;
  std::string topic_owner_separator;
  Thresholds thresholds;
  // Service name -> repository label; attached only when non-empty.
  std::map<std::string, std::string> service_aliases;
  bool match_literal_against_params = false;

  // The canonical text of the vocabulary. It enters the configuration hash,
  // so its bytes are a stable format.
  std::string Fingerprint() const;
};

// A fresh built-in vocabulary.
Set Default();

// A configuration's changes to the built-in vocabulary.
struct ListOverlay {
  std::vector<std::string> add;
  std::vector<std::string> remove;
  bool Empty() const;
};

struct ThresholdOverlay {
  std::optional<int64_t> min_shared_segments;
  std::optional<int64_t> min_shared_symbols;
  std::optional<double> max_vocab_repo_share;
  std::optional<int64_t> min_repos_for_vocab_filter;
  std::optional<double> min_file_similarity;
  std::optional<int64_t> max_compared_file_bytes;
  std::optional<int64_t> max_facts_per_identity_repo;
  std::optional<int64_t> max_samples;
};

struct Overlay {
  ListOverlay generic_path_segments;
  ListOverlay generic_type_names;
  ListOverlay framework_conventions;
  ListOverlay generic_component_names;
  ListOverlay convention_suffixes;
  ListOverlay non_contract_paths;
  ListOverlay format_extensions;
  std::string topic_owner_separator;  // empty keeps the built-in one
  std::optional<bool> match_literal_against_params;
  ThresholdOverlay thresholds;
};

// base with the overlay applied (none: base unchanged): set entries added,
// then removed; ordered lists keep their entries that are not removed, then
// the added ones that are not, duplicates kept. Every given threshold is
// checked; any invalid one fails the whole overlay with all messages joined
// by "; " in a fixed order.
base::Result<Set> Apply(Set base, const Overlay* overlay);

}  // namespace tarvo::vocab
