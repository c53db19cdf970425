// The verdict functions of the 21 rule forms and the edge-class census the
// require_edge and protocol forms read. Every function returns the rule's
// verdict insights (an empty list when the rule holds) and fails only by
// throwing.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/explainers/common/module_graph.h"
#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/ownership.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// A repository and a lower-cased file extension.
struct edgeClass {
  std::string repo;
  std::string ext;
  friend auto operator<=>(const edgeClass&, const edgeClass&) = default;
  friend bool operator==(const edgeClass&, const edgeClass&) = default;
};
// Edge class -> the rule edge kinds facts of that class source.
using edgeCensus = std::map<edgeClass, std::set<std::string, std::less<>>>;

// The walk graphs of forbid_reach rules, one per set of walked kinds, built
// on first use from the evaluation's edge facts (reach.h).
class reachGraphs;

edgeCensus edgeClassCensus(const FactRefs& edge_facts);

// The sources of the edges a ground-skip advisory of the rule passed over
// are added to skipped_sources, so that exemptions a skipped edge could have
// matched are not reported dead.
std::vector<Insight> verdictForbid(const rule& r, resolver& res, const grounding& ground,
                                   std::set<std::string>& skipped_sources);
std::vector<Insight> verdictForbidReach(const rule& r, const FactRefs& edge_facts, resolver& res,
                                        const ByComponent<NameSet>& members, reachGraphs& graphs);
std::vector<Insight> verdictAllowOnly(const rule& r, resolver& res, const kindNames& measured_names,
                                      const grounding& ground, std::set<std::string>& skipped_sources);
std::vector<Insight> verdictProtect(const rule& r, const FactRefs& edge_facts, resolver& res);
std::vector<Insight> verdictPrivate(const rule& r, const FactRefs& edge_facts, resolver& res,
                                    const ByComponent<FactRefs>& member_facts, const fileSet& exported_files);
std::vector<Insight> verdictForbidFact(const rule& r, const ByComponent<FactRefs>& member_facts,
                                       const ByComponent<NameSet>& members);
std::vector<Insight> verdictCap(const rule& r, const ByComponent<FactRefs>& member_facts,
                                const ByComponent<NameSet>& members);
// What the require rules of one evaluation share: each component's member
// roster, and which members hold a word of a prop, read once for all the
// rules that ask (a mined declaration holds a thousand of them over one
// component).
class requireIndex;
std::shared_ptr<requireIndex> newRequireIndex(const ByComponent<FactRefs>& member_facts,
                                              const ByComponent<NameSet>& members);
std::vector<Insight> verdictRequire(const rule& r, const ByComponent<FactRefs>& member_facts,
                                    const ByComponent<NameSet>& members, requireIndex* index = nullptr);
std::vector<Insight> verdictRequireDefines(const rule& r, const ByComponent<FactRefs>& member_facts,
                                           const ByComponent<NameSet>& members, const kindNames& symbol_names,
                                           const NameSet& implementers);
// The symbol edges the module-edge rollups count, by module and imported
// module: a rollup stands for the calls behind it, which the importing
// files' own dependency facts repeat.
using moduleRollups = std::map<std::pair<std::string, std::string>, int64_t, std::less<>>;
moduleRollups rollupEdges(const facts::Store& store);

// modules: the store's module graph without association couplings, built
// once per evaluation and shared by every forbid_cycles rule; sites, when
// given, place each witness at its first import (a roll-up of calls stands
// at no line); rollups, when given, are the store's (else read from it).
std::vector<Insight> verdictForbidCycles(const rule& r, const factIndex& facts,
                                         const ByComponent<FactRefs>& member_facts,
                                         const common::ModuleGraph& modules,
                                         const common::ImportSites* sites = nullptr,
                                         const moduleRollups* rollups = nullptr);
std::vector<Insight> verdictIndependent(const rule& r, const factIndex& facts,
                                        const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<FactRefs>& source_facts);
std::vector<Insight> verdictRequireName(const rule& r, const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<NameSet>& members);
std::vector<Insight> verdictForbidName(const rule& r, const ByComponent<FactRefs>& member_facts,
                                       const ByComponent<NameSet>& members);
std::vector<Insight> verdictRequireEdge(const rule& r, const FactRefs& edge_facts,
                                        const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<FactRefs>& carriers, const ByComponent<NameSet>& members,
                                        const edgeCensus& census, resolver& res, const grounding& ground);
std::vector<Insight> verdictProtocol(const rule& r, const ByComponent<FactRefs>& member_facts,
                                     const ByComponent<FactRefs>& carriers, const ByComponent<NameSet>& members,
                                     const edgeCensus& census, resolver& res);
std::vector<Insight> verdictGuide(const rule& r);
std::vector<Insight> verdictStorageStaysHome(const rule& r, const factIndex& facts,
                                             const ByComponent<FactRefs>& member_facts,
                                             const ByComponent<NameSet>& members, resolver& res);
// captures: runtimeCaptures of the store, found once per evaluation.
std::vector<Insight> verdictCapRuntime(const rule& r, const FactRefs& captures, const factIndex& facts,
                                       const ByComponent<NameSet>& members);
// The runtime capture facts: routes first, then symbols, dependencies and
// file references, each kind in store order.
FactRefs runtimeCaptures(const factIndex& facts);
std::vector<Insight> verdictRequireConsumer(const rule& r, const factIndex& facts,
                                            const ByComponent<FactRefs>& member_facts);
std::vector<Insight> verdictUniqueAcross(const rule& r, const ByComponent<FactRefs>& member_facts);
std::vector<Insight> verdictRequireGoverned(const rule& r, const factIndex& facts,
                                            const ByComponent<FactRefs>& member_facts);

}  // namespace tarvo::explainers::constraints
