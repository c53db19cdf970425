// The texts the freshness layer puts around an answer: the stale-graph
// banner, the queued notices in front of it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/engine/drift.h"

namespace tarvo::server {

// "59m", "23h", "1d": whole minutes below an hour, whole hours below a day,
// whole days from then on (each division truncates).
std::string HumanizeDuration(std::chrono::nanoseconds d);

// "⚠️ Snapshot may be stale: graph is 2d old; api (commit moved). Run
// generate_snapshot to refresh."; empty when the graph is fresh.
std::string FreshnessBannerText(const engine::Staleness& s);

// The block put in front of a qualifying result (followed by two line
// feeds there): the notices behind a warning sign, then the banner on a line
// of its own; the banner alone without notices; empty when both are.
std::string NoticeBlock(std::string_view notices, std::string_view banner);

}  // namespace tarvo::server
