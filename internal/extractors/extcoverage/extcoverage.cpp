/*
 * Turns edge counts into `extraction` facts, for one concern or for a whole map of repositories.
 * Fact does the sums and builds the properties, while ByRepo gathers counters through For and
 * hands each label's numbers to Fact when Facts is called. The detected count is stored nowhere:
 * it is derived as resolved plus the sum of the causes, so the three numbers in a fact agree.
 */
#include "internal/extractors/extcoverage/extcoverage.h"

#include <fmt/format.h>

#include "internal/base/path.h"

namespace tarvo::extcoverage {
namespace {

std::string_view ExtractorOf(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(0, colon);
}

}  // namespace

std::optional<facts::Fact> Fact(std::string_view root, std::string_view name, std::string_view edge_type,
                                int64_t resolved, const Causes& causes) {
  int64_t unresolved = 0;
  for (const auto& [cause, n] : causes) unresolved += n;
  if (resolved == 0 && unresolved == 0) return std::nullopt;

  base::ValueMap edge;
  edge.set("edge_type", base::Str(edge_type));
  edge.set("detected", resolved + unresolved);
  edge.set("resolved", resolved);
  edge.set("unresolved", unresolved);

  facts::Fact f;
  f.kind = "extraction";
  f.name = name;
  f.file = base::path::base(root);
  base::ValueMap props;
  base::Str extractor(ExtractorOf(name));
  props.set("extractor", extractor);
  props.set("language", extractor);
  props.set("edge_coverage", base::ValueList{base::Value(std::move(edge))});
  if (!causes.empty()) {
    std::string macros;
    for (const auto& [cause, n] : causes) {
      if (!macros.empty()) macros.push_back(',');
      fmt::format_to(std::back_inserter(macros), "{}={}", cause, n);
    }
    props.set("unresolved_macros", std::move(macros));
  }
  f.props = std::move(props);
  return f;
}

Counts& ByRepo::For(std::string_view label) {
  // The map's transparent comparator allows a lookup by string_view, so a std::string is built
  // only for a new label.
  auto it = counts_.find(label);
  if (it == counts_.end()) it = counts_.emplace(std::string(label), Counts{}).first;
  return it->second;
}

std::vector<facts::Fact> ByRepo::Facts(std::string_view name, std::string_view edge_type,
                                       std::string_view cause_key, std::string_view misses_key) const {
  std::vector<facts::Fact> out;
  for (const auto& [label, c] : counts_) {
    // The cause is entered even when its count is 0, so a label with 4 resolved edges and no
    // misses still gets "cause_key=0" in `unresolved_macros`.
    Causes causes{{std::string(cause_key), c.unresolved}};
    auto f = Fact(label.empty() ? "." : label, name, edge_type, c.resolved, causes);
    if (!f) continue;
    f->repo = label;
    if (!misses_key.empty() && c.with_misses > 0) f->SetProp(misses_key, c.with_misses);
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace tarvo::extcoverage
