// Content identities of a snapshot: the configuration hash, the ignore-glob
// hash, the snapshot id, and the coverage summary of the linked graph. All
// "sha256:<64 lower-case hex digits>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/sha256.h"
#include "internal/config/config.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::engine {

// "sha256:" and the hex digest of the bytes.
std::string SHA256Prefixed(std::string_view bytes);

// A configured provider, as far as it enters the configuration hash.
struct ProviderHashEntry {
  std::string name;
  std::vector<std::string> command;
  std::string expected_version;
};

// The configuration values the configuration hash covers.
struct ConfigHashInputs {
  std::vector<std::string> extractors;
  std::vector<std::string> explainers;
  std::vector<std::string> renderers;
  std::vector<std::string> ignore;
  std::vector<std::string> test_globs;
  std::vector<ProviderHashEntry> providers;
  std::string output_dir;
  int64_t max_context_tokens = 0;
  std::optional<bool> incremental;  // absent counts as true
  // The linking vocabulary's fingerprint, or the error that building it gave.
  base::Result<std::string> linking_fingerprint = std::string();
  std::string clients_fingerprint;  // "" when there are no client specifications
  std::string alias_fingerprint;    // "" when there are no service aliases
};

// The canonical text the configuration hash is taken over: list sections in
// sorted order, then the output lines, the linking vocabulary, clients and
// service aliases.
std::string ConfigText(const ConfigHashInputs& in);
std::string ComputeConfigHash(const ConfigHashInputs& in);

// Over the ignore and test globs sorted together, each ended by "\n".
std::string ComputeIgnoreGlobHash(const std::vector<std::string>& ignore,
                                  const std::vector<std::string>& test_globs);

// Feeds the product version and then the configuration hash into h, which
// already holds the facts.jsonl bytes, and returns the snapshot id.
std::string FinishSnapshotID(base::Sha256& h, std::string_view version,
                             std::string_view config_hash);

// The snapshot id of a store: its facts.jsonl bytes streamed into the digest,
// then FinishSnapshotID. Fails with "serializing facts for snapshot id: ...".
base::Result<std::string> SnapshotIDOf(const facts::Store& store, std::string_view version,
                                       std::string_view config_hash);

// Counts of the linked graph's services and extraction reports; absent when
// the store has neither service nor extraction facts.
std::optional<facts::CoverageSummary> CoverageSummaryOf(const facts::Store& store);

// The sum of field over the fact's "edge_coverage" entries: integers as
// they are, floats truncated toward zero, anything else nothing.
int64_t ReadCoverageField(std::string_view field, const facts::Fact& fact);

// The configuration hash inputs of a configuration: its lists, providers,
// output block and incremental switch, and the fingerprints of its linking
// vocabulary, client specifications and service aliases.
ConfigHashInputs ConfigHashInputsOf(const config::Config& cfg);

}  // namespace tarvo::engine
