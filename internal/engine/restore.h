// Reading a written output directory (or its previous or baseline copy)
// back as a snapshot. Restoring one as the served graph, and describing the
// working tree as a run would record it now, are Engine::RestoreFromDir and
// Engine::CurrentMeta.
#pragma once

#include <memory>
#include <string>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {

// The snapshot stored in dir: its facts, its insights when insights.json
// decodes and its metadata when snapshot.meta.json decodes (otherwise none
// and empty). No graph is built and renderer artifacts are not read. Fails
// only when facts.jsonl is missing ("no snapshot at <dir>: ...") or does not
// read ("reading facts from <file>: ...").
base::Result<std::shared_ptr<facts::Snapshot>> LoadSnapshotDir(const std::string& dir);

}  // namespace tarvo::engine
