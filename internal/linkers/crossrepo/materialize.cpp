// Turning the gathered evidence into facts. Everything is sorted here, so
// the output never depends on the order of the hash maps.
#include <algorithm>
#include <set>

#include "internal/linkers/crossrepo/sink.h"

namespace tarvo::crossrepo {
namespace {

constexpr std::string_view kSynthetic = "crossrepo";

base::StringList SortedVias(const plugin::StringSet& vias) {
  // StringSet iterates in ascending byte order already.
  return base::StringList(vias.begin(), vias.end());
}

// Writes the count of each non-empty bucket and a limited number of its values as samples. The
// count is the full number of values, so a reader can tell when samples were cut: 12 values with a
// limit of 5 give count 12 and 5 samples.
void WriteBuckets(facts::ValueMap& props, const Buckets& buckets, int64_t max_samples) {
  for (const auto& [name, data] : buckets) {
    if (data.values.empty()) continue;
    const auto n = static_cast<int64_t>(data.values.size());
    props.set(data.spec.count_prop, n);
    base::StringList samples;
    // A negative limit counts as zero, which keeps the reserve size below from wrapping to a huge
    // number.
    const int64_t keep = std::min(n, std::max<int64_t>(max_samples, 0));
    samples.reserve(static_cast<size_t>(keep));
    for (const std::string& v : data.values) {
      if (static_cast<int64_t>(samples.size()) >= keep) break;
      samples.emplace_back(v);
    }
    props.set(data.spec.samples_prop, std::move(samples));
    // The unverified number is written only when it exceeds the count beside it; with 4 values, 4
    // is left out and 6 is written.
    if (!data.spec.unverified_prop.empty() && data.unverified > n) {
      props.set(data.spec.unverified_prop, data.unverified);
    }
  }
}

// One entry per edge type with detected calls, in ascending edge type.
base::ValueList CoverageProp(const std::map<std::string, plugin::Coverage, std::less<>>& by_type) {
  base::ValueList out;
  for (const auto& [type, c] : by_type) {
    if (c.detected <= 0) continue;
    base::ValueMap entry;
    entry.set("edge_type", base::Str(type));
    entry.set("detected", c.detected);
    entry.set("resolved", c.resolved);
    entry.set("external", c.external);
    entry.set("declared", c.declared);
    // What remains after the three known outcomes: 10 detected with 6 resolved, 1 external and 1
    // declared leaves 2.
    entry.set("unresolved", c.detected - c.resolved - c.external - c.declared);
    out.emplace_back(std::move(entry));
  }
  return out;
}

// Returns the map's values in ascending key order. The pointers and key views borrow from the map,
// which must stay unchanged while the result is in use.
template <class M>
std::vector<const typename M::mapped_type::element_type*> ByKey(const M& map) {
  std::vector<std::pair<std::string_view, const typename M::mapped_type::element_type*>> entries;
  entries.reserve(map.size());
  for (const auto& [key, value] : map) entries.emplace_back(key, value.get());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const typename M::mapped_type::element_type*> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.second);
  return out;
}

}  // namespace

// Builds three groups of facts from the collected edges, couplings and coverage. Edges go first
// because they also supply the labels and providers from which the service facts are made.
std::vector<facts::Fact> Sink::Materialize(const std::vector<std::string>& repos) const {
  std::vector<facts::Fact> edge_facts, coupling_facts, service_facts;
  std::set<std::string, std::less<>> seen;
  std::map<std::string, std::vector<std::string>, std::less<>> providers;

  for (const crossrepo::Edge* e : ByKey(edges_)) {
    seen.insert(e->consumer());
    seen.insert(e->provider());
    // Edges are visited in ascending key order, so each consumer's provider list, and later its
    // relations, comes out in a repeatable order.
    providers[e->consumer()].push_back(e->provider());
    facts::ValueMap props;
    props.set("type", "cross_repo");
    props.set("synthetic", kSynthetic);
    props.set("via", SortedVias(e->vias()));
    if (!e->confidence().empty()) props.set("confidence", e->confidence());
    WriteBuckets(props, e->buckets(), max_samples_);
    facts::Fact f;
    f.kind = "dependency";
    f.name = e->consumer() + " -> " + e->provider();
    f.repo = e->consumer();
    f.props = facts::Props(std::move(props));
    edge_facts.push_back(std::move(f));
  }

  for (const crossrepo::Coupling* c : ByKey(couplings_)) {
    facts::ValueMap props;
    props.set("type", "cross_repo_shared_code");
    props.set("synthetic", kSynthetic);
    props.set("via", SortedVias(c->vias()));
    // Both sides are named here, since the fact's own repo field can carry only the first.
    props.set("repos", base::StringList{base::Str(c->repo_a()), base::Str(c->repo_b())});
    WriteBuckets(props, c->buckets(), max_samples_);
    facts::Fact f;
    f.kind = "dependency";
    f.name = c->repo_a() + " <-> " + c->repo_b();
    f.repo = c->repo_a();
    f.props = facts::Props(std::move(props));
    coupling_facts.push_back(std::move(f));
  }

  // Repositories without an edge get a service fact too; the set drops those already seen and
  // keeps the labels ascending.
  for (const std::string& r : repos) seen.insert(r);
  for (const std::string& label : seen) {
    facts::ValueMap props;
    props.set("synthetic", kSynthetic);
    if (auto cov = coverage_.find(label); cov != coverage_.end()) {
      base::ValueList entries = CoverageProp(cov->second);
      // A label whose coverage entries all have no detected calls gets no property rather than an
      // empty list.
      if (!entries.empty()) props.set("edge_coverage", std::move(entries));
    }
    facts::Fact f;
    f.kind = "service";
    f.name = label;
    f.repo = label;
    f.props = facts::Props(std::move(props));
    if (auto p = providers.find(label); p != providers.end()) {
      facts::RelationList rels;
      rels.reserve(p->second.size());
      for (const std::string& to : p->second) rels.push_back({"depends_on", to});
      f.relations = facts::Relations(std::move(rels));
    }
    service_facts.push_back(std::move(f));
  }

  std::vector<facts::Fact> out;
  out.reserve(service_facts.size() + edge_facts.size() + coupling_facts.size());
  // The output order is fixed: services, then edges, then couplings, each group keeping the order
  // in which it was built.
  for (auto* group : {&service_facts, &edge_facts, &coupling_facts}) {
    for (auto& f : *group) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::crossrepo
