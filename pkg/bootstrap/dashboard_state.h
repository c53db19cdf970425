// What a serving process tells the outside about the graph it holds, and
// the snapshot the standalone dashboard starts from.
#pragma once

#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "pkg/status/instances.h"

namespace tarvo::bootstrap {

// The usage tracker's view of the served graph: the active repository, the
// published snapshot's id, time and counts, and one entry per served
// repository (by label, with its fact count). It only reads the published
// bundle, so the tracker may call it from any thread; engine must outlive
// the function.
status::GraphFunc GraphStateFunc(const engine::Engine& engine);

// Restores the snapshot in the configured repository's output directory
// and publishes it. With two or more configured repositories, the first
// one's output directory is restored and each repository is labelled by
// its directory name (numbered when two names are alike). False when
// nothing could be loaded.
bool LoadDashboardSnapshot(engine::Engine& engine, const config::Config& cfg);

}  // namespace tarvo::bootstrap
