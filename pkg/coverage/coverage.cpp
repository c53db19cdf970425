/*
 * Turns the service facts of a store into a classified report and renders it as text, Markdown or
 * JSON. Build passes each selected fact to buildService, which reads its edge entries, sums them
 * and picks the classification; the renderers work from that result and do not go back to the
 * store. Fact properties are treated as loosely typed input: a value of the wrong type reads as
 * zero or empty, or its entry is dropped. The count and name helpers at namespace level also serve
 * the client report.
 */
#include "pkg/coverage/coverage.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/value.h"
#include "internal/facts/store.h"
#include "pkg/cli/pad.h"
#include "pkg/coverage/props.h"

namespace tarvo::coverage {
namespace {

// Seven is the length of the column title "service", so the title fits above short names.
constexpr size_t kCoverageMinNameWidth = 7;
constexpr size_t kCoverageMaxNameWidth = 40;
constexpr size_t kCoverageUnresolvedNameWidth = 28;
constexpr size_t kCoverageMaxKinds = 5;

constexpr std::string_view kCoverageNoServices =
    "No services in this graph, so there are no cross-repo edges to report on.\n\n"
    "Coverage compares repositories against each other, so it needs at least two loaded\n"
    "in one graph. Index a cluster and re-run:\n\n"
    "    tarvo --generate ci/cluster.yaml   # a config listing several repos under `repos:`\n"
    "    tarvo coverage ci/cluster.yaml\n";

constexpr std::string_view kCoverageAllResolved = "\nEvery detected outbound call site resolved to a loaded service.\n";

constexpr std::string_view kCoverageUnresolvedClosing =
    "\nEach is a call tarvo detected but could not point at a loaded service — either a\n"
    "repository you have not snapshotted, a third-party endpoint, or a blind spot in\n"
    "tarvo's extraction. Load the missing repository and re-run to tell them apart.\n";

// The service's edge kinds with unresolved call sites, "<type> ×<n>",
// sorted bytewise.
std::vector<std::string> unresolvedKinds(const Service& s) {
  std::vector<std::string> kinds;
  for (const EdgeCoverage& e : s.Edges) {
    if (e.Unresolved > 0) kinds.push_back(fmt::format("{} ×{}", e.EdgeType, e.Unresolved));
  }
  // Sorts the finished strings, so the order follows the edge type and not the size of the count.
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

// At most five kinds, then "… <n> more" for the ones left out.
std::string joinUnresolvedKinds(const std::vector<std::string>& kinds) {
  std::string out;
  // With seven kinds the first five are printed, followed by ", … 2 more".
  const size_t shown = std::min(kinds.size(), kCoverageMaxKinds);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += kinds[i];
  }
  if (kinds.size() > kCoverageMaxKinds) out += fmt::format(", … {} more", kinds.size() - kCoverageMaxKinds);
  return out;
}

// Picks services by their unresolved total and not by classification, so a connected service with
// some unresolved calls is listed beside the gaps.
void appendUnresolvedSection(std::string& out, const std::vector<Service>& services) {
  // Points into services, which stays unchanged for the whole call, so no Service is copied.
  std::vector<const Service*> listed;
  int64_t total = 0;
  for (const Service& s : services) {
    if (s.UnresolvedTotal == 0) continue;
    listed.push_back(&s);
    total = addCount(total, s.UnresolvedTotal);
  }
  // Also taken when no service has a detected call site at all.
  if (listed.empty()) {
    out += kCoverageAllResolved;
    return;
  }
  out += fmt::format("\nUnresolved outbound call sites ({} across {}):\n", total,
                     plural(static_cast<int64_t>(listed.size()), "service", "services"));
  for (const Service* s : listed) {
    out += "  ";
    cli::append_padded(out, shortenName(s->Name, kCoverageUnresolvedNameWidth), kCoverageUnresolvedNameWidth);
    out += ' ';
    out += joinUnresolvedKinds(unresolvedKinds(*s));
    out += '\n';
  }
  out += kCoverageUnresolvedClosing;
}

void writeEdgeJSON(base::JsonWriter& w, const EdgeCoverage& e) {
  w.begin_object();
  w.field("edge_type", e.EdgeType);
  w.field("detected", e.Detected);
  w.field("resolved", e.Resolved);
  w.field("unresolved", e.Unresolved);
  if (e.External != 0) w.field("external", e.External);
  w.end_object();
}

// The fields appear in the output in the order of these calls, so moving a line changes the
// document.
void writeServiceJSON(base::JsonWriter& w, const Service& s) {
  w.begin_object();
  w.field("service", s.Name);
  w.field("classification", s.Classification);
  w.field("outbound_edges", s.OutboundEdges);
  if (!s.Edges.empty()) {
    w.key("edge_coverage");
    w.begin_array();
    for (const EdgeCoverage& e : s.Edges) writeEdgeJSON(w, e);
    w.end_array();
  }
  w.field("unresolved_total", s.UnresolvedTotal);
  if (s.ExternalTotal != 0) w.field("external_total", s.ExternalTotal);
  w.end_object();
}

// The sums must be complete before the classification is chosen, because the choice reads
// UnresolvedTotal.
Service buildService(const facts::Fact& f) {
  Service s;
  s.Name = f.name.str();
  for (const facts::Relation& rel : f.Rels()) {
    // Counts relations, not distinct targets: two depends_on relations to the same service count
    // as 2.
    if (rel.kind == "depends_on") ++s.OutboundEdges;
  }
  s.Edges = readEdgeCoverage(f);
  for (const EdgeCoverage& e : s.Edges) {
    s.UnresolvedTotal = addCount(s.UnresolvedTotal, e.Unresolved);
    s.ExternalTotal = addCount(s.ExternalTotal, e.External);
  }
  // One outbound dependency is enough for "connected", however many calls stay unresolved. Without
  // one, a gap needs both counts above zero: 3 detected and 3 unresolved is a gap, while 2
  // detected with 0 unresolved, or 0 detected with 5 unresolved, is isolated.
  if (s.OutboundEdges >= 1) {
    s.Classification = "connected";
  } else if (s.Detected() > 0 && s.UnresolvedTotal > 0) {
    s.Classification = "coverage_gap";
  } else {
    s.Classification = "isolated";
  }
  return s;
}

}  // namespace

// INT64_MAX + 1 comes out as INT64_MIN.
int64_t addCount(int64_t a, int64_t b) {
  // Wraps on overflow instead of being undefined: counts come from props
  // anyone can write.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Takes integers and floats, so 3.9 reads as 3 and -1.7 as -1. A null pointer, which is how a
// missing key arrives here, and a value of another type both read as 0.
int64_t readCount(const base::Value* v) {
  if (v == nullptr) return 0;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) {
    // Truncation toward zero; what has no integer (NaN) is 0 and what lies
    // past the range stops at its end.
    if (!(*d == *d)) return 0;
    // As a double this literal is 2^63, one past INT64_MAX, so equality has to stop here too:
    // casting a double outside the range is undefined.
    if (*d >= 9223372036854775807.0) return INT64_MAX;
    if (*d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(*d);
  }
  return 0;
}

// Keeps the stored order. An element that is not a map is dropped, but a map stays even when none
// of its fields can be used; it then counts as an entry with an empty type and zeros.
std::vector<EdgeCoverage> readEdgeCoverage(const facts::Fact& f) {
  std::vector<EdgeCoverage> out;
  const base::ValueList* list = f.PropAny("edge_coverage").as_list();
  if (list == nullptr) return out;
  out.reserve(list->size());
  for (const base::Value& elem : *list) {
    const base::ValueMap* m = elem.as_map();
    if (m == nullptr) continue;
    EdgeCoverage e;
    if (const base::Value* t = m->find("edge_type")) {
      // A type that is not text leaves EdgeType empty, and the counts are still read.
      if (const base::Str* s = t->as_string()) e.EdgeType = s->str();
    }
    e.Detected = readCount(m->find("detected"));
    e.Resolved = readCount(m->find("resolved"));
    e.Unresolved = readCount(m->find("unresolved"));
    e.External = readCount(m->find("external"));
    out.push_back(std::move(e));
  }
  return out;
}

// Keeps the end of the name. The width is measured in bytes for the name, while "…" stands for one
// column: 44 bytes at width 40 become "…" and the last 39.
std::string shortenName(std::string_view name, size_t width) {
  // The zero test keeps width - 1 below from wrapping around to a huge number.
  if (name.size() <= width || width == 0) return std::string(name);
  std::string out = "…";
  out += name.substr(name.size() - (width - 1));
  return out;
}

// std::clamp requires min <= max, which callers must keep to.
size_t nameWidth(size_t longest, size_t min, size_t max) { return std::clamp(longest, min, max); }

// Added up from Edges on each call, unlike UnresolvedTotal and ExternalTotal, which buildService
// stores.
int64_t Service::Detected() const {
  int64_t sum = 0;
  for (const EdgeCoverage& e : Edges) sum = addCount(sum, e.Detected);
  return sum;
}

int64_t Service::Resolved() const {
  int64_t sum = 0;
  for (const EdgeCoverage& e : Edges) sum = addCount(sum, e.Resolved);
  return sum;
}

// Relies on the exact text that buildService assigns; a renamed classification has to change here
// as well.
int64_t Report::Gaps() const {
  return static_cast<int64_t>(
      std::count_if(Services.begin(), Services.end(), [](const Service& s) { return s.Classification == "coverage_gap"; }));
}

std::string Report::RenderText() const {
  if (Services.empty()) return std::string(kCoverageNoServices);
  std::string out = "Cross-repo edge coverage\n\n";
  size_t longest = 0;
  for (const Service& s : Services) longest = std::max(longest, s.Name.size());
  // Clamped to 7 through 40: a longest name of 1 byte still gives 7, one of 44 gives 40 and is
  // shortened in its row.
  const size_t w = nameWidth(longest, kCoverageMinNameWidth, kCoverageMaxNameWidth);

  out += "  ";
  cli::append_padded(out, "service", w);
  out += fmt::format("  {:<13} {:>9} {:>9} {:>11}\n", "classification", "detected", "resolved", "unresolved");
  for (const Service& s : Services) {
    out += "  ";
    cli::append_padded(out, shortenName(s.Name, w), w);
    out += "  ";
    cli::append_padded(out, s.Classification, 13);
    out += fmt::format(" {:>9} {:>9} {:>11}\n", s.Detected(), s.Resolved(), s.UnresolvedTotal);
  }

  appendUnresolvedSection(out, Services);
  if (const int64_t gaps = Gaps(); gaps > 0) {
    out += fmt::format(
        "\n{} classified `coverage_gap`: no resolved outbound edges, but tarvo DID\n"
        "detect outbound call sites. Do not read these as isolated — they are the case where\n"
        "\"depends on nothing\" and \"tarvo could not tell\" look identical from the graph alone.\n",
        plural(gaps, "service is", "services are"));
  }
  return out;
}

// Has no special case for an empty report: the title and the table head are written without rows.
std::string Report::RenderMarkdown() const {
  std::string out =
      "# Coverage Report\n\n"
      "Distinguishes genuinely isolated services from those whose outbound edges could not be resolved.\n\n";
  if (const int64_t gaps = Gaps(); gaps > 0) {
    out += fmt::format(
        "\u26A0\uFE0F  {} service(s) classified `coverage_gap`: they look isolated but have unresolved outbound call "
        "sites — verify against source.\n\n",
        gaps);
  }
  out += "| Service | Classification | Outbound edges | Detected | Resolved | Unresolved | External |\n";
  out += "|---|---|---|---|---|---|---|\n";
  // Gathered while the rows are written, so the explanation follows the table once and only when a
  // row needs it.
  bool any_isolated = false;
  for (const Service& s : Services) {
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", s.Name, s.Classification, s.OutboundEdges,
                       s.Detected(), s.Resolved(), s.UnresolvedTotal, s.ExternalTotal);
    any_isolated = any_isolated || s.Classification == "isolated";
  }
  if (any_isolated) {
    out +=
        "\n`isolated` means no outbound edges and no detected call sites either: a genuine leaf, not a gap in "
        "tarvo's resolution.\n";
  }
  return out;
}

std::string Report::JSON() const {
  if (Services.empty()) return "null";
  std::string doc;
  base::JsonWriter w(doc, base::JsonStyle::Indented);
  w.begin_array();
  for (const Service& s : Services) writeServiceJSON(w, s);
  w.end_array();
  return doc;
}

Report Build(const facts::Store& store, std::string_view filter) {
  Report r;
  for (const facts::Fact& f : store.ByKind("service")) {
    // Compares the whole name, so the filter "web" does not take in "webapp".
    if (!filter.empty() && f.name.view() != filter) continue;
    r.Services.push_back(buildService(f));
  }
  // Stable, so facts that share a name keep the order in which the store gave them.
  std::stable_sort(r.Services.begin(), r.Services.end(),
                   [](const Service& a, const Service& b) { return a.Name < b.Name; });
  return r;
}

}  // namespace tarvo::coverage
