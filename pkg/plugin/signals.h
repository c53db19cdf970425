// Cross-repository signals and the records through which they report
// evidence. The linker implements SignalInput, EvidenceSink and the evidence
// objects; a signal reads the union through the input and reports through
// the sink. All of them live for one linking run on one thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::plugin {

using StringSet = std::set<std::string, std::less<>>;

// The linker pass in which a signal contributes.
using SignalPhase = std::string_view;
inline constexpr SignalPhase kPhaseDirectional = "directional";  // first pass
inline constexpr SignalPhase kPhaseSymmetric = "symmetric";      // second pass

// One kind of evidence sample and the props that carry it on the link the
// linker materialises. The first use of a name on an edge or coupling fixes
// the three prop names for it.
struct Bucket {
  std::string name;
  std::string count_prop;       // number of distinct samples
  std::string samples_prop;     // the samples
  std::string unverified_prop;  // the unverified count
};

// Counters of one repository and one edge type; signals increment them in
// place.
struct Coverage {
  int64_t detected = 0;
  int64_t resolved = 0;
  int64_t external = 0;
  int64_t declared = 0;
};

// What a signal reads; computed lazily, once per linking run.
class SignalInput {
 public:
  virtual ~SignalInput() = default;
  // Every fact of the union being linked.
  virtual const FactList& Facts() = 0;
  // Whether ReadSource can read files in this run.
  virtual bool HasSource() = 0;
  // Names of the repository's module facts, longest first, equal lengths in
  // ascending byte order.
  virtual std::vector<std::string> ModuleNames(std::string_view repo) = 0;
  // Package scopes the repository publishes ("@scope/name" gives "scope").
  virtual StringSet OwnScopes(std::string_view repo) = 0;
  // The most frequent "language" prop among the repository's facts; ties go
  // to the smaller value; "" when none.
  virtual std::string PrimaryLanguage(std::string_view repo) = 0;
  // The content of the fact's file; false when there is no source or it
  // cannot be read. Results and misses are remembered per file.
  virtual std::pair<std::string, bool> ReadSource(const facts::Fact& fact) = 0;
  // The repository labels on facts, one per normalised form, ascending.
  virtual std::vector<std::string> Repos() = 0;
  // The label whose normalised form equals the normalised name.
  virtual std::pair<std::string, bool> ResolveRepo(std::string_view name) = 0;
  // First path segments of the repository's module names, normalised.
  virtual StringSet TopDirs(std::string_view repo) = 0;
};

// Evidence of a directed link from a consumer to a provider repository.
class EdgeEvidence {
 public:
  virtual ~EdgeEvidence() = default;
  // "verified" is final; otherwise the first level given stays.
  virtual void Confidence(std::string_view level) = 0;
  // Adds value to the bucket's samples (duplicates collapse).
  virtual void Sample(const Bucket& bucket, std::string_view value) = 0;
  // Sets the bucket's unverified count; the last call wins.
  virtual void Unverified(const Bucket& bucket, int64_t count) = 0;
  // Records the signal or mechanism that supports the link; a via given in
  // the symmetric pass is marked symmetric for the whole run.
  virtual void Via(std::string_view name) = 0;
};

// Evidence of an undirected coupling of two repositories.
class CouplingEvidence {
 public:
  virtual ~CouplingEvidence() = default;
  virtual void Sample(const Bucket& bucket, std::string_view value) = 0;
  virtual void Unverified(const Bucket& bucket, int64_t count) = 0;
  virtual void Via(std::string_view name) = 0;
};

// Where a signal reports. Returned references stay valid for the run.
class EvidenceSink {
 public:
  virtual ~EvidenceSink() = default;
  // The same object for both argument orders.
  virtual CouplingEvidence& Coupling(std::string_view repo_a, std::string_view repo_b) = 0;
  // The counters of (repo, edge type), created zeroed on first use.
  virtual plugin::Coverage& Coverage(std::string_view repo, std::string_view edge_type) = 0;
  // The directions (a, b) and/or (b, a), in that order, with an edge that
  // has at least one via not recorded in the symmetric pass; true when any.
  virtual std::pair<std::vector<std::pair<std::string, std::string>>, bool> DirectedPairs(
      std::string_view repo_a, std::string_view repo_b) = 0;
  // The same object for the same ordered pair within one run.
  virtual EdgeEvidence& Edge(std::string_view consumer, std::string_view provider) = 0;
};

class CrossRepoSignal {
 public:
  virtual ~CrossRepoSignal() = default;
  // Reports evidence of links between repositories.
  virtual void Contribute(SignalInput& input, EvidenceSink& sink) = 0;
  virtual std::string Name() = 0;
  virtual SignalPhase Phase() = 0;
};

}  // namespace tarvo::plugin
