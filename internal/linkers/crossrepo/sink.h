// The evidence sink of one linking run: the directed edges and undirected
// couplings that signals report, the coverage counters per repository and
// edge type, and the via names recorded during the symmetric phase. The
// materialiser turns what it gathered into facts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "pkg/plugin/signals.h"

namespace tarvo::crossrepo {

class Sink;

// Samples and the unverified count of one bucket on one edge or coupling.
struct BucketData {
  plugin::Bucket spec;  // as given with the first use of the bucket's name
  std::set<std::string, std::less<>> values;
  int64_t unverified = 0;
};

using Buckets = std::map<std::string, BucketData, std::less<>>;

class Edge : public plugin::EdgeEvidence {
 public:
  Edge(Sink& sink, std::string consumer, std::string provider)
      : sink_(sink), consumer_(std::move(consumer)), provider_(std::move(provider)) {}
  void Confidence(std::string_view level) override;
  void Sample(const plugin::Bucket& bucket, std::string_view value) override;
  void Unverified(const plugin::Bucket& bucket, int64_t count) override;
  void Via(std::string_view name) override;

  const std::string& consumer() const { return consumer_; }
  const std::string& provider() const { return provider_; }
  const plugin::StringSet& vias() const { return via_; }
  const Buckets& buckets() const { return buckets_; }
  const std::string& confidence() const { return confidence_; }

 private:
  Sink& sink_;
  std::string consumer_, provider_;
  plugin::StringSet via_;
  Buckets buckets_;
  std::string confidence_;
};

class Coupling : public plugin::CouplingEvidence {
 public:
  Coupling(Sink& sink, std::string repo_a, std::string repo_b)
      : sink_(sink), repo_a_(std::move(repo_a)), repo_b_(std::move(repo_b)) {}
  void Sample(const plugin::Bucket& bucket, std::string_view value) override;
  void Unverified(const plugin::Bucket& bucket, int64_t count) override;
  void Via(std::string_view name) override;

  const std::string& repo_a() const { return repo_a_; }
  const std::string& repo_b() const { return repo_b_; }
  const plugin::StringSet& vias() const { return via_; }
  const Buckets& buckets() const { return buckets_; }

 private:
  Sink& sink_;
  std::string repo_a_, repo_b_;  // repo_a sorts first
  plugin::StringSet via_;
  Buckets buckets_;
};

class Sink : public plugin::EvidenceSink {
 public:
  // max_samples caps the sample lists of the materialised facts.
  explicit Sink(int64_t max_samples) : max_samples_(max_samples) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  plugin::CouplingEvidence& Coupling(std::string_view repo_a, std::string_view repo_b) override;
  plugin::Coverage& Coverage(std::string_view repo, std::string_view edge_type) override;
  std::pair<std::vector<std::pair<std::string, std::string>>, bool> DirectedPairs(
      std::string_view repo_a, std::string_view repo_b) override;
  plugin::EdgeEvidence& Edge(std::string_view consumer, std::string_view provider) override;

  // The phase whose signals are running now.
  void SetPhase(plugin::SignalPhase phase) { phase_ = std::string(phase); }

  // The service facts, then the directed edges, then the couplings; repos
  // are the view's repository labels.
  std::vector<facts::Fact> Materialize(const std::vector<std::string>& repos) const;

 private:
  friend class crossrepo::Edge;
  friend class crossrepo::Coupling;
  void NoteVia(std::string_view name);
  bool HasDirectionalEvidence(const crossrepo::Edge& e) const;

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  int64_t max_samples_;
  Map<std::unique_ptr<crossrepo::Edge>> edges_;
  Map<std::unique_ptr<crossrepo::Coupling>> couplings_;
  Map<std::map<std::string, plugin::Coverage, std::less<>>> coverage_;
  std::string phase_;
  plugin::StringSet symmetric_vias_;
};

}  // namespace tarvo::crossrepo
