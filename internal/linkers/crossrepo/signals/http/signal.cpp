/*
 * Turns the resolution of each client call into coverage counts and, when another repository
 * serves it, into edge evidence. The route index and the declared targets are built from the full
 * fact list before the loop, because a call may come before the route that serves it. resolveCall
 * then decides the outcome, and the switch only records it.
 */
#include "internal/linkers/crossrepo/signals/http/signal.h"

#include "internal/facts/vocab.h"
#include "internal/linkers/crossrepo/signals/http/resolve.h"

namespace tarvo::signals::http {

namespace {

// The framework is tested before the source, so a gRPC call found by an HTTP client extractor is
// still reported as "grpc".
std::string_view ViaOf(const facts::Fact& call) {
  if (call.PropString("framework") == "grpc") return "grpc";
  if (facts::ClientCallSources().contains(call.PropString("source").view())) return "http-client";
  return "http";
}

}  // namespace

void Signal::Contribute(plugin::SignalInput& input, plugin::EvidenceSink& sink) {
  const plugin::FactList& all = input.Facts();
  const routeindex::RouteIndex index = m_.IndexServerRoutes(all);
  const SoleTargets sole = soleDeclaredHTTPTargets(all);
  for (const facts::Fact& call : all) {
    if (!IsClientCall(call)) continue;
    plugin::Coverage& coverage = sink.Coverage(call.repo, kHTTPClientEdge);
    ++coverage.detected;
    callResolution r = resolveCall(m_, index, sole, call);
    switch (r.outcome) {
      case outcomeResolved: {
        ++coverage.resolved;
        // A call served by its own repository counts as resolved but makes no edge.
        if (r.provider == call.repo.view()) break;
        plugin::EdgeEvidence& edge = sink.Edge(call.repo, r.provider);
        edge.Via(ViaOf(call));
        const std::string sample = r.method + " " + call.name;
        edge.Sample(kEndpointsBucket, sample);
        if (r.via_param) {
          edge.Sample(kParamSegmentBucket, sample);
          edge.Confidence("probable");
        } else {
          edge.Confidence(matchConfidence(r.matched_key, r.path, r.provider, r.candidates, r.certain));
        }
        break;
      }
      case outcomeExternal:
        ++coverage.external;
        break;
      case outcomeDeclared:
        ++coverage.declared;
        break;
      // Adds to no counter: such calls are what remains of detected after the other three counts.
      case outcomeUnresolved:
        break;
    }
  }
}

}  // namespace tarvo::signals::http
