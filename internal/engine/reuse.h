// A warm run that finds nothing changed since the snapshot it would write
// again serves that snapshot's facts and insights instead of extracting,
// linking and explaining once more. "Nothing changed" is the run's inputs
// key: the program and the extractor version, the repository's path, the
// configuration, the intent in force, every walked file and test file with
// its hash, the walked names and what the walk skipped, and each extractor's
// detection and cache key. The repository's label, which git settles while
// the run walks, is compared apart, so that a run that finds its files
// changed never waits for git.
//
// What a write of the output directory produced under that key is recorded
// outside the repository, on the second line of the extractor cache's record
// (~/.tarvo/caches/<hash of the cache's path>, see cache.h):
//   run <inputs key> <label digest> <facts.jsonl> <insights.json> <snapshot.meta.json> <count>
// the three files as "sha256:<hex>" of the bytes written, followed by the
// store position of each of facts.jsonl's <count> lines (four bytes each,
// least significant first): read back in that order, the store is the one
// the renderers saw, so what they render is the same. A cache save
// rewrites the record without it, so a run that stops before its files are
// written leaves nothing to reuse, and files a repository carries are never
// taken on their own word.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/engine/restore.h"

namespace tarvo::engine {

struct ReuseRecord {
  std::string inputs_key;    // 64 hex digits
  std::string label_digest;  // 64 hex digits
  std::string facts_digest;  // "sha256:<hex>" of facts.jsonl
  std::string insights_digest;
  std::string meta_digest;
  std::vector<uint32_t> order;  // by line of facts.jsonl, the store position
};

// The digest of the repository label a run's facts carry.
std::string LabelDigest(std::string_view label);

// The record of the last write whose extractor cache is at cache_dest;
// nullopt when none is recorded or it does not read.
std::optional<ReuseRecord> ReadReuseRecord(std::string_view cache_dest);

// Records what a write produced, keeping the record's first line (the
// cache's digest); nothing is recorded without one.
base::Status WriteReuseRecord(std::string_view cache_dest, const ReuseRecord& record);

// What follows the record's first line, and its reading back (nullopt when
// it is not a record).
std::string ReuseRecordText(const ReuseRecord& record);
std::optional<ReuseRecord> ParseReuseRecordText(std::string_view text);

// The facts.jsonl of the last write, read in its record's order under a
// name of its own beside it (KeepBeside) while the run walks and plans: the
// run takes it once its inputs key is the record's. Dropped untaken, the
// read is stopped at its next window and the name removed.
struct FactsReadAhead {
  ReuseRecord record;
  std::atomic<bool> stop{false};
  std::string path;  // the name beside facts.jsonl, set by the read; "" once taken
  std::future<base::Result<FactsRead>> read;
  ~FactsReadAhead();
};

}  // namespace tarvo::engine
