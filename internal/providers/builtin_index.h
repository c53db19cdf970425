// The index cache of the built-in Ruby provider: its whole accepted output,
// kept in the run's provider cache under a key made of the digests of the
// repository's Ruby files and of its Gemfile.lock, so that an unchanged
// workspace is answered without loading the library. A second entry, the
// meta, says which workspace state the cached index describes, so that a
// miss can name its cause.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/providers/providers.h"
#include "internal/providerspec/spec.h"

namespace tarvo::providers {

// The meta entry's record, stored as compact JSON in the prop "meta" of
// its one fact.
struct rubydexIndexMeta {
  std::string version;
  std::string files_digest;
  std::string lock_digest;  // empty without a readable Gemfile.lock
  facts::ProviderCensus census;
};

struct rubydexIndexDigests {
  std::string files;  // the walked Ruby files with their content hashes
  // Gemfile.lock's content, empty when it cannot be read; with
  // "without bundle:" before it when Bundler may not run.
  std::string lock;
};

// The digests of the workspace state; reads no Ruby file, only Gemfile.lock.
rubydexIndexDigests rubydexIndexParts(const Input& input);

// The cache keys: the index of one workspace state, and the meta.
std::string rubydexIndexKey(const rubydexIndexDigests& digests);
std::string rubydexMetaKey();

// The meta JSON text, and back; nullopt for a text that does not read.
std::string encodeRubydexMeta(const rubydexIndexMeta& meta);
std::optional<rubydexIndexMeta> decodeRubydexMeta(std::string_view json);

// The meta entry without carrying it into the next run's cache.
std::optional<rubydexIndexMeta> readRubydexMeta(Cache& cache);

// Answers from the cache when the meta and the index describe the current
// workspace, filling the record's version, census and reuse; nullopt when
// it does not serve.
std::optional<std::vector<facts::Fact>> serveRubydexIndex(const providerspec::Spec& spec, const Input& input,
                                                          facts::ProviderRecord& record);

// After a computed run that passed every check: names the miss, fills the
// record's reuse, and writes the index and the meta for the next run.
void recordRubydexIndex(const std::vector<facts::Fact>& facts, const facts::ProviderCensus& census,
                        const Input& input, facts::ProviderRecord& record);

}  // namespace tarvo::providers
