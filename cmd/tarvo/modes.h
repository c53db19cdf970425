// The parts of start-up whose subsystems this build does not carry yet. Each
// is one function with the interface its subsystem will keep; the subsystem
// that arrives replaces the body.
#pragma once

#include <cstdio>
#include <string_view>

#include "cmd/tarvo/start.h"
#include "internal/base/cancel.h"
#include "pkg/bootstrap/batch.h"
#include "pkg/bootstrap/memwatch.h"

namespace tarvo::cmd {

// The default mode: the MCP server over standard input and output with the
// usage tracker and the dashboard. Not built yet: says so and answers 2.
int RunServerMode(const base::Context& ctx, bootstrap::StartState& state, bootstrap::MemWatch& watch,
                  const TopLevelArgs& args, const Streams& io);

// The self-upgrade to the latest release. Not built yet: says so and
// answers 2.
int RunUpgrade(const base::Context& ctx, std::string_view current_version, const Streams& io);

// The status of the live server instances, or the aggregated status of all
// of them, on err. No instance is ever live in this build.
void PrintStatus(std::FILE* err);
void PrintStatusAll(std::FILE* err);

}  // namespace tarvo::cmd
