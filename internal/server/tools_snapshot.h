// Pieces of generate_snapshot's answer that need no server.
#pragma once

#include <chrono>
#include <string>

#include "internal/facts/snapshot.h"

namespace tarvo::server {

// The graph coverage warning of a snapshot (possibly null): a likely
// unresolved path alias; empty when there is nothing to warn about.
std::string UnresolvedImportWarning(const facts::Snapshot* snapshot);

// "850ms", "1.234s", "2m3.5s", "1h0m5s": a span rounded to the millisecond.
std::string CompactDuration(std::chrono::nanoseconds d);

}  // namespace tarvo::server
