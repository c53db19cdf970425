/*
 * Gathers what signals report into one record per ordered pair of repositories for edges and one
 * per unordered pair for couplings, created on first request. Signals write samples, counts and
 * via names through the returned references. Each via name also goes back to the sink, which
 * remembers those used while the symmetric phase is set. DirectedPairs later relies on that memory
 * to disregard edges that have no other via, so the phase must be set before its signals run.
 */
#include "internal/linkers/crossrepo/sink.h"

#include "internal/base/str.h"

namespace tarvo::crossrepo {
namespace {

BucketData& BucketFor(Buckets& buckets, const plugin::Bucket& bucket) {
  auto it = buckets.find(bucket.name);
  if (it == buckets.end()) it = buckets.emplace(bucket.name, BucketData{bucket, {}, 0}).first;
  return it->second;
}

}  // namespace

// "verified" is final and replaces any other level; among the rest the first non-empty one stays.
// "low" then "high" leaves "low", and a following "verified" replaces it.
void Edge::Confidence(std::string_view level) {
  if (confidence_ == "verified") return;
  if (level == "verified" || confidence_.empty()) confidence_ = std::string(level);
}

void Edge::Sample(const plugin::Bucket& bucket, std::string_view value) {
  BucketData& data = BucketFor(buckets_, bucket);
  if (data.values.find(value) == data.values.end()) data.values.emplace(value);
}

void Edge::Unverified(const plugin::Bucket& bucket, int64_t count) {
  // Overwrites rather than adds: reporting 3 and then 5 leaves 5.
  BucketFor(buckets_, bucket).unverified = count;
}

void Edge::Via(std::string_view name) {
  if (via_.find(name) == via_.end()) via_.emplace(name);
  // Reported even when the edge already has the name, since the phase may have changed since it
  // was first added.
  sink_.NoteVia(name);
}

void Coupling::Sample(const plugin::Bucket& bucket, std::string_view value) {
  BucketData& data = BucketFor(buckets_, bucket);
  if (data.values.find(value) == data.values.end()) data.values.emplace(value);
}

void Coupling::Unverified(const plugin::Bucket& bucket, int64_t count) {
  BucketFor(buckets_, bucket).unverified = count;
}

void Coupling::Via(std::string_view name) {
  if (via_.find(name) == via_.end()) via_.emplace(name);
  sink_.NoteVia(name);
}

void Sink::NoteVia(std::string_view name) {
  if (phase_ == plugin::kPhaseSymmetric && symmetric_vias_.find(name) == symmetric_vias_.end()) {
    symmetric_vias_.emplace(name);
  }
}

// Asking is enough to create the edge, even if no evidence follows. The edge keeps a reference to
// this sink and must not outlive it.
plugin::EdgeEvidence& Sink::Edge(std::string_view consumer, std::string_view provider) {
  std::string key = base::pair_key(consumer, provider);
  auto it = edges_.find(key);
  if (it == edges_.end()) {
    it = edges_
             .emplace(std::move(key), std::make_unique<crossrepo::Edge>(*this, std::string(consumer),
                                                                        std::string(provider)))
             .first;
  }
  return *it->second;
}

plugin::CouplingEvidence& Sink::Coupling(std::string_view repo_a, std::string_view repo_b) {
  // Puts the pair in one order, so ("web", "api") and ("api", "web") reach the same coupling under
  // one key.
  if (repo_b < repo_a) std::swap(repo_a, repo_b);
  std::string key = base::pair_key(repo_a, repo_b);
  auto it = couplings_.find(key);
  if (it == couplings_.end()) {
    it = couplings_
             .emplace(std::move(key), std::make_unique<crossrepo::Coupling>(*this, std::string(repo_a),
                                                                            std::string(repo_b)))
             .first;
  }
  return *it->second;
}

// The counters start from their defaults and are shared by all callers naming the same repository
// and edge type. Later insertions do not move them, as both maps are node-based.
plugin::Coverage& Sink::Coverage(std::string_view repo, std::string_view edge_type) {
  auto it = coverage_.find(repo);
  if (it == coverage_.end()) it = coverage_.emplace(std::string(repo), std::map<std::string, plugin::Coverage, std::less<>>{}).first;
  auto& by_type = it->second;
  auto t = by_type.find(edge_type);
  if (t == by_type.end()) t = by_type.emplace(std::string(edge_type), plugin::Coverage{}).first;
  return t->second;
}

// One via name not seen in the symmetric phase is enough. An edge without vias has no such
// evidence.
bool Sink::HasDirectionalEvidence(const crossrepo::Edge& e) const {
  for (const std::string& v : e.vias()) {
    if (symmetric_vias_.find(v) == symmetric_vias_.end()) return true;
  }
  return false;
}

std::pair<std::vector<std::pair<std::string, std::string>>, bool> Sink::DirectedPairs(
    std::string_view repo_a, std::string_view repo_b) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [from, to] : {std::pair(repo_a, repo_b), std::pair(repo_b, repo_a)}) {
    // A plain lookup, so that asking about a pair does not create an edge.
    auto it = edges_.find(base::pair_key(from, to));
    if (it != edges_.end() && HasDirectionalEvidence(*it->second)) out.emplace_back(from, to);
  }
  // Must be read before out is moved into the result.
  const bool any = !out.empty();
  return {std::move(out), any};
}

}  // namespace tarvo::crossrepo
