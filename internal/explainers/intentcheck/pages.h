// What knowledge pages assert besides seams, set against the measured
// graph: claims (a seam, a count of facts), relations to other pages, and
// code anchors, with the notice for anchors into repositories the snapshot
// does not carry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "internal/explainers/intentcheck/support.h"
#include "internal/facts/store.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::intentcheck {

// Claims of live pages whose repositories the snapshot carries, in store
// order; a claim that does not hold is a verdict.
plugin::InsightList claimVerdicts(const facts::Store& store, const RepoSet& repos, const PageSet& retired);

// Relations whose target is no compiled page of the relation's repository,
// in store order; retired pages are judged too.
plugin::InsightList relationVerdicts(const facts::Store& store);

// Anchors of live pages into carried repositories that touch no measured
// file of a kind the repository has, in store order, then one notice per
// page and absent repository its anchors cite.
plugin::InsightList anchorVerdicts(const facts::Store& store, const RepoSet& repos, const PageSet& retired);

// (page, cited repository) -> how many of the page's anchors cite that
// absent repository; in page, then repository order.
using AnchorCounts = std::map<std::pair<std::string, std::string>, int64_t>;

plugin::InsightList unaskedAnchorNotices(const AnchorCounts& counts, const RepoSet& repos);

// The lower-cased extension of the path's last segment, dot included; empty
// when that segment has no dot or only a leading one.
std::string fileExt(std::string_view path);
// The lower-cased last segment of the path.
std::string fileBase(std::string_view path);

}  // namespace tarvo::explainers::intentcheck
