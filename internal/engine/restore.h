// Reading a written output directory (or its previous or baseline copy)
// back as a snapshot. Restoring one as the served graph, and describing the
// working tree as a run would record it now, are Engine::RestoreFromDir and
// Engine::CurrentMeta.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::engine {

// The snapshot stored in dir: its facts, its insights when insights.json
// decodes and its metadata when snapshot.meta.json decodes (otherwise none
// and empty). No graph is built and renderer artifacts are not read. Fails
// only when facts.jsonl is missing ("no snapshot at <dir>: ...") or does not
// read ("reading facts from <file>: ...").
base::Result<std::shared_ptr<facts::Snapshot>> LoadSnapshotDir(const std::string& dir);

// The facts of a facts.jsonl read from in into a new store, in the order
// given when one is (Store::ReadJSONLInOrder), with the digest of the bytes
// read ("sha256:<hex>"); path names the file in errors ("reading facts from
// <path>: ..."). Once stop is set, the read ends at its next window and adds
// nothing ("stopped").
struct FactsRead {
  std::shared_ptr<facts::Store> store;
  std::string digest;
};
base::Result<FactsRead> ReadFactsFrom(base::ByteSource& in, const std::string& path,
                                      std::span<const uint32_t> order = {},
                                      const std::atomic<bool>* stop = nullptr);

}  // namespace tarvo::engine
