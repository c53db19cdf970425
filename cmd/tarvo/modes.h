// The modes of start-up that live here rather than in pkg/bootstrap, and
// the parts whose subsystems this build does not carry yet (not_built.cpp):
// each is one function with the interface its subsystem will keep; the
// subsystem that arrives replaces the body.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/tarvo/start.h"
#include "internal/base/cancel.h"
#include "pkg/bootstrap/batch.h"
#include "pkg/bootstrap/memwatch.h"

namespace tarvo::cmd {

// The default mode (server_mode.cpp): the MCP server over standard input
// and output, after the background restore of the last graph, with the
// usage tracker counting every tool call and, unless --no-dashboard, the
// dashboard on its loopback port. Answers 0 when the input ends or ctx is
// cancelled.
int RunServerMode(const base::Context& ctx, bootstrap::StartState& state, bootstrap::MemWatch& watch,
                  const TopLevelArgs& args, const Streams& io);

// The self-upgrade to the latest release (upgrade.cpp), given the arguments
// after "upgrade": 0 when upgraded, declined or already up to date, else 1
// after "upgrade failed: %v"; a help request or any argument prints the
// usage and answers 2 without touching the program.
int RunUpgrade(const base::Context& ctx, std::string_view current_version, const std::vector<std::string>& args,
               const Streams& io);

// The status of the live server instances, or the aggregated status of all
// of them, on err (status_report.cpp).
void PrintStatus(std::FILE* err);
void PrintStatusAll(std::FILE* err);

}  // namespace tarvo::cmd
